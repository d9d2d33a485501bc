// The mirror's waits, called off through their cancel descriptor.
#include "platform/InstallLogMirror.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <future>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using lindrel::platform::Task;
using namespace std::chrono_literals;

namespace {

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

class TestInstallLogMirror : public QObject {
    Q_OBJECT

private slots:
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
