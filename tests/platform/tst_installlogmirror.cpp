// The mirror's waits: what counts as caught up with the system install log once it has been turned
// over, and waits called off through their cancel descriptor.
#include "platform/InstallLogMirror.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using lindrel::platform::Task;
using namespace std::chrono_literals;

namespace {

enum class Turn { None, Renamed, Truncated, RenamedOnly };

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A follower that reads nothing by itself: a sleeping process holding `fd` where the test puts it,
// which is all the waits look at.
std::shared_ptr<Task> standInFollower(int fd) {
    Task::Launch launch;
    launch.program = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    launch.arguments = {QStringLiteral("600")};
    launch.output = Task::Output::Descriptor;
    launch.outputDescriptor = fd;
    return Task::launch(launch);
}

} // namespace

Q_DECLARE_METATYPE(Turn)

class TestInstallLogMirror : public QObject {
    Q_OBJECT

private slots:
    // Caught up means holding the log now at the path at its end: not the one renamed away, and not
    // a position past the end of a log emptied since.
    void caughtUpCountsTheLogAtThePath_data() {
        QTest::addColumn<qint64>("position"); // in the log it holds; -1: its end
        QTest::addColumn<Turn>("turn");       // what then happens at the path
        QTest::addColumn<bool>("caughtUp");
        QTest::newRow("at the end") << qint64(-1) << Turn::None << true;
        QTest::newRow("behind the end") << qint64(10) << Turn::None << false;
        QTest::newRow("holds the renamed log, a new one at the path") << qint64(-1) << Turn::Renamed << false;
        QTest::newRow("past the end of the emptied log") << qint64(-1) << Turn::Truncated << false;
        QTest::newRow("holds the renamed log, none at the path") << qint64(-1) << Turn::RenamedOnly << true;
    }

    void caughtUpCountsTheLogAtThePath() {
        QFETCH(qint64, position);
        QFETCH(Turn, turn);
        QFETCH(bool, caughtUp);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("install.log"));
        const QString mirror = dir.filePath(QStringLiteral("corvane_install.log"));
        writeFile(log, "09:00:01 installd: an earlier line\n09:00:02 installd: another one\n");
        writeFile(mirror, "09:00:02 installd: another one\n");
        const int fd = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(::lseek(fd, std::max<qint64>(position, 0), position < 0 ? SEEK_END : SEEK_SET) >= 0);
        const auto follower = standInFollower(fd);
        ::close(fd);
        QVERIFY(follower);
        const auto stop = qScopeGuard([&] { lindrel::platform::stopFollower(*follower); });

        if (turn == Turn::Renamed || turn == Turn::RenamedOnly)
            QVERIFY(QFile::rename(log, log + QStringLiteral(".0")));
        // A new log after the rename; the same one emptied and written again, shorter than it was.
        if (turn == Turn::Renamed || turn == Turn::Truncated)
            writeFile(log, "new\n");

        QCOMPARE(lindrel::platform::waitUntilCaughtUp(*follower, log, mirror, 1s, -1, 50ms), caughtUp);
    }

    // A wait ends as soon as its cancel descriptor is readable, long before its limit.
    void waitsEndWhenCancelled_data() {
        QTest::addColumn<bool>("forCatchUp");
        QTest::newRow("until following") << false;
        QTest::newRow("until caught up") << true;
    }

    void waitsEndWhenCancelled() {
        QFETCH(bool, forCatchUp);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("install.log"));
        const QByteArray logText = "09:00:01 installd: an earlier line\n";
        writeFile(log, logText);
        // It holds the log at its start and reads nothing: it never takes hold at its end, nor
        // catches up with it.
        const int fd = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto follower = standInFollower(fd);
        ::close(fd);
        QVERIFY(follower);
        const int cancelFd = ::eventfd(0, EFD_CLOEXEC);
        QVERIFY(cancelFd >= 0);

        constexpr auto limit = 60s;
        auto wait = std::async(std::launch::async, [&] {
            return forCatchUp ? lindrel::platform::waitUntilCaughtUp(
                                    *follower, log, dir.filePath(QStringLiteral("mirror")), limit, cancelFd)
                              : lindrel::platform::waitUntilFollowing(*follower, log, logText.size(), limit,
                                                                      cancelFd);
        });
        // Stopped first should the test fail: the wait then ends with it.
        const auto stop = qScopeGuard([&] { lindrel::platform::stopFollower(*follower); });
        std::this_thread::sleep_for(50ms); // under way by now, most likely
        const uint64_t one = 1;
        QCOMPARE(::write(cancelFd, &one, sizeof one), ssize_t(sizeof one));
        // A bound for a test that would otherwise hang until the limit, not a measure of speed.
        QVERIFY(wait.wait_for(limit / 3) == std::future_status::ready);
        QCOMPARE(wait.get(), false);
        ::close(cancelFd);
    }
};

QTEST_GUILESS_MAIN(TestInstallLogMirror)
#include "tst_installlogmirror.moc"
