/*
 * Checks the file helpers against real files, folders, links and pipes, each test in a temporary
 * folder of its own that init makes. The fixtures are built and inspected with plain Qt and POSIX
 * calls, so a wrong answer from one helper under test is not hidden by another. Links are the
 * recurring case: a test plants one, calls the helper, then looks at both the link's path and what
 * it points to. The last test leaves the temporary folder and reads a file under /proc, whose
 * reported size is not its real length.
 */
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace lindrel::platform;

namespace {

// Uses lstat, so a link would give its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes 0644. A path that
// can't be examined gives 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (lstat(path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Replaces what the file held. A failed check in here records the failure but returns only from
// this function, so the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Follows links, and gives an empty array both for an empty file and for one that can't be opened.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file as readFileNoFollowInPieces hands it over, joined; nullopt when it refuses. The size it
// reports must come first, and no piece may be empty.
std::optional<QByteArray> readInPieces(const QString& path) {
    // Stays unset until the size is reported, which keeps "not reported" apart from a reported 0.
    std::optional<qint64> size;
    QByteArray bytes;
    bool emptyPiece = false;
    const bool read = readFileNoFollowInPieces(
        path, [&](qint64 reported) { size = reported; },
        [&](QByteArrayView piece) {
            // The marker stays at the front of the result, so the comparison in the test fails and
            // shows why.
            if (!size)
                bytes = "(a piece before the size)";
            emptyPiece = emptyPiece || piece.isEmpty();
            bytes.append(piece);
        });
    if (!read)
        return std::nullopt;
    // An unset size differs from every number, so a size that never came ends here too. The answer
    // is text and not nullopt, so a broken read can't pass for a refusal.
    if (emptyPiece || size != QFileInfo(path).size())
        return QByteArray("(an empty piece or a wrong size)");
    return bytes;
}

// The target is stored as text and need not exist, which is how the dangling links are made.
bool makeLink(const QString& target, const QString& link) {
    return symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0;
}

bool makeFifo(const QString& path) {
    return mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data fills the table for its namesake,
// which then runs once per row.
class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void kindsOfPaths();
    void existenceFollowsLinks();
    void createsOneFolder();
    void setsModeBelowFolderWithoutFollowingLinks();
    void setsModeOnPlainFileAtTop();
    void leavesLinkedTopFolderAlone();
    void sizeIsTheItemsOwn();
    void removesLinkNotTarget();
    void appendsCreatingFile();
    void appendRefusesAnythingButRegularFile_data();
    void appendRefusesAnythingButRegularFile();
    void readsRegularFile_data();
    void readsRegularFile();
    void readRefusesAnythingButRegularFile_data();
    void readRefusesAnythingButRegularFile();
    void readsBeyondReportedSize_data();
    void readsBeyondReportedSize();

private:
    // Replaced by init before each test function and each data row; the folder it held is deleted
    // with its contents.
    std::unique_ptr<QTemporaryDir> dir_;
    QString at(const QString& name) const { return dir_->filePath(name); }
};

void TestFiles::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestFiles::kindsOfPaths() {
    writeFile(at("file"), "x");
    QVERIFY(QDir().mkdir(at("folder")));
    QVERIFY(makeLink(at("folder"), at("link-to-folder")));
    QVERIFY(makeLink(at("nowhere"), at("dangling")));
    QVERIFY(makeFifo(at("fifo")));

    QCOMPARE(pathKind(at("file")), PathKind::RegularFile);
    QCOMPARE(pathKind(at("folder")), PathKind::Directory);
    QCOMPARE(pathKind(at("link-to-folder")), PathKind::SymbolicLink);
    QCOMPARE(pathKind(at("dangling")), PathKind::SymbolicLink);
    QCOMPARE(pathKind(at("fifo")), PathKind::Other);
    QCOMPARE(pathKind(at("missing")), PathKind::None);
    QCOMPARE(pathKind(QString()), PathKind::None);
}

void TestFiles::existenceFollowsLinks() {
    writeFile(at("file"), "x");
    QVERIFY(makeLink(at("file"), at("link")));
    QVERIFY(makeLink(at("nowhere"), at("dangling")));

    QVERIFY(existsAtPath(at("file")));
    QVERIFY(existsAtPath(dir_->path()));
    QVERIFY(existsAtPath(at("link")));
    // The link itself is there, and pathKind would call it SymbolicLink, but existence is asked of
    // its target.
    QVERIFY(!existsAtPath(at("dangling")));
    QVERIFY(!existsAtPath(at("missing")));
    QVERIFY(!existsAtPath(QString()));
}

void TestFiles::createsOneFolder() {
    QVERIFY(createFolder(at("new")));
    QCOMPARE(pathKind(at("new")), PathKind::Directory);
    QVERIFY(!createFolder(at("new")));          // already there
    QVERIFY(!createFolder(at("absent/child"))); // no intermediate folders
    writeFile(at("plain"), "x");
    QVERIFY(!createFolder(at("plain"))); // a file in the way
    QCOMPARE(pathKind(at("plain")), PathKind::RegularFile);
}

void TestFiles::setsModeBelowFolderWithoutFollowingLinks() {
    // Outside the folder: what planted links point at, which must keep their modes.
    QVERIFY(QDir().mkdir(at("outside")));
    writeFile(at("outside/secret"), "s");
    // Modes are set explicitly because the umask would otherwise decide them, and they differ from
    // 0777 so that any change shows.
    QVERIFY(chmod(at("outside").toLocal8Bit().constData(), 0700) == 0);
    QVERIFY(chmod(at("outside/secret").toLocal8Bit().constData(), 0600) == 0);

    QVERIFY(QDir().mkpath(at("log/sub/deeper")));
    writeFile(at("log/a.log"), "a");
    writeFile(at("log/sub/deeper/b.log"), "b");
    QVERIFY(makeFifo(at("log/sub/fifo")));
    QVERIFY(makeLink(at("outside/secret"), at("log/file-link")));
    QVERIFY(makeLink(at("outside"), at("log/sub/folder-link")));
    for (const char* path : {"log", "log/sub", "log/sub/deeper", "log/a.log", "log/sub/deeper/b.log"})
        QVERIFY(chmod(at(path).toLocal8Bit().constData(), 0700) == 0);

    setModeRecursivelyNoFollow(at("log"), 0777);

    // The pipe counts as well: the mode reaches every item that is not a link, at each depth.
    for (const char* path :
         {"log", "log/sub", "log/sub/deeper", "log/a.log", "log/sub/deeper/b.log", "log/sub/fifo"})
        QCOMPARE(modeOf(at(path)), mode_t(0777));
    // Following file-link would have turned the secret to 0777, and following folder-link the
    // folder around it.
    QCOMPARE(modeOf(at("outside")), mode_t(0700));
    QCOMPARE(modeOf(at("outside/secret")), mode_t(0600));
}

void TestFiles::setsModeOnPlainFileAtTop() {
    writeFile(at("log"), "x");
    QVERIFY(chmod(at("log").toLocal8Bit().constData(), 0600) == 0);
    setModeRecursivelyNoFollow(at("log"), 0777);
    QCOMPARE(modeOf(at("log")), mode_t(0777));
    setModeRecursivelyNoFollow(at("missing"), 0777); // nothing there: nothing happens
    QCOMPARE(pathKind(at("missing")), PathKind::None);
}

void TestFiles::leavesLinkedTopFolderAlone() {
    QVERIFY(QDir().mkdir(at("target")));
    writeFile(at("target/inside"), "x");
    QVERIFY(chmod(at("target").toLocal8Bit().constData(), 0700) == 0);
    QVERIFY(chmod(at("target/inside").toLocal8Bit().constData(), 0600) == 0);
    QVERIFY(makeLink(at("target"), at("log")));

    setModeRecursivelyNoFollow(at("log"), 0777);

    // A link given as the top path is neither changed through nor descended into, unlike the plain
    // file in the test before.
    QCOMPARE(modeOf(at("target")), mode_t(0700));
    QCOMPARE(modeOf(at("target/inside")), mode_t(0600));
}

void TestFiles::sizeIsTheItemsOwn() {
    writeFile(at("file"), QByteArray(1234, 'x'));
    writeFile(at("empty"), QByteArray());
    const QString target = at("file");
    QVERIFY(makeLink(target, at("link")));

    QCOMPARE(itemSize(at("file")), std::optional<uint64_t>(1234));
    QCOMPARE(itemSize(at("empty")), std::optional<uint64_t>(0));
    // A link's size is the byte length of the target path it stores, not the 1234 bytes of the
    // file behind it.
    QCOMPARE(itemSize(at("link")), std::optional<uint64_t>(target.toLocal8Bit().size()));
    QCOMPARE(itemSize(at("missing")), std::nullopt);
}

void TestFiles::removesLinkNotTarget() {
    writeFile(at("file"), "keep");
    QVERIFY(makeLink(at("file"), at("link")));

    QVERIFY(removeItem(at("link")));
    QCOMPARE(pathKind(at("link")), PathKind::None);
    QCOMPARE(contents(at("file")), QByteArray("keep"));

    QVERIFY(removeItem(at("file")));
    QCOMPARE(pathKind(at("file")), PathKind::None);
    QVERIFY(!removeItem(at("file")));
}

void TestFiles::appendsCreatingFile() {
    // The umask belongs to the whole process; the call returns the earlier one, which is put back
    // below.
    const mode_t mask = umask(022);
    const QString path = at("app.log");

    QVERIFY(appendToFileNoFollow(path, "first\n"));
    // Appending nothing succeeds and leaves the content as it was.
    QVERIFY(appendToFileNoFollow(path, QByteArray()));
    QVERIFY(appendToFileNoFollow(path, "second\n"));
    umask(mask);

    QCOMPARE(contents(path), QByteArray("first\nsecond\n"));
    QCOMPARE(modeOf(path), mode_t(0644)); // 0666 less the umask
    QVERIFY(!appendToFileNoFollow(at("absent/app.log"), "x"));
}

void TestFiles::appendRefusesAnythingButRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << "file-link";
    QTest::newRow("dangling link") << "dangling-link";
    QTest::newRow("folder") << "folder";
    QTest::newRow("fifo without reader") << "fifo";
    QTest::newRow("fifo with reader") << "fifo-read";
}

void TestFiles::appendRefusesAnythingButRegularFile() {
    QFETCH(QString, kind);
    const QString path = at("app.log");
    writeFile(at("victim"), "untouched");
    if (kind == "file-link")
        QVERIFY(makeLink(at("victim"), path));
    else if (kind == "dangling-link")
        QVERIFY(makeLink(at("would-be-created"), path));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(makeFifo(path));
    int reader = -1;
    // O_NONBLOCK lets this open return without a writer. With a reader present, even a
    // non-blocking open for writing would succeed, so the refusal can't come from the open failing
    // for want of one.
    if (kind == "fifo-read")
        QVERIFY((reader = open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK)) >= 0);

    QVERIFY(!appendToFileNoFollow(path, "planted\n"));
    if (reader >= 0) {
        char byte = 0;
        // 0 means the pipe is empty and no writer has it open; a planted byte would give 1.
        QCOMPARE(read(reader, &byte, 1), ssize_t(0)); // nothing was written into the pipe
        close(reader);
    }
    QCOMPARE(contents(at("victim")), QByteArray("untouched"));
    // An open that creates files through a dangling link would have made this one.
    QCOMPARE(pathKind(at("would-be-created")), PathKind::None);
}

void TestFiles::readsRegularFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("10/06/2026 14:02 : Lindrel\n");
    // The explicit length keeps all four bytes; without it the array would end at the zero byte
    // after "a".
    QTest::newRow("binary with zero bytes") << QByteArray("a\0b\xff", 4);
    QTest::newRow("larger than one read") << QByteArray(300000, 'x');
}

void TestFiles::readsRegularFile() {
    QFETCH(QByteArray, bytes);
    writeFile(at("install.log"), bytes);
    // For the empty row this expects an empty array, not nullopt: a size of 0 and no pieces is
    // still a successful read.
    QCOMPARE(readInPieces(at("install.log")), std::optional<QByteArray>(bytes));
}

void TestFiles::readRefusesAnythingButRegularFile_data() {
    QTest::addColumn<QString>("kind");
    // No branch of the test matches this kind, so nothing is created at the path.
    QTest::newRow("missing") << "missing";
    QTest::newRow("link to a file") << "file-link";
    QTest::newRow("folder") << "folder";
    QTest::newRow("fifo") << "fifo";
}

void TestFiles::readRefusesAnythingButRegularFile() {
    QFETCH(QString, kind);
    const QString path = at("install.log");
    writeFile(at("secret"), "not for the log window");
    if (kind == "file-link")
        QVERIFY(makeLink(at("secret"), path));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "fifo")
        QVERIFY(makeFifo(path)); // no writer: a blocking open would hang here
    QCOMPARE(readInPieces(path), std::nullopt);
}

// A file of the kernel's reports itself empty and still holds its text: the read goes on to its end,
// and the cap counts what was read, not what the size said.
void TestFiles::readsBeyondReportedSize_data() {
    // Subtracted from the real length to give the cap: for 1500 bytes, 0 gives 1500, 1 gives 1499
    // and 100 gives 1400.
    QTest::addColumn<int>("capBelowSize"); // -1: no cap
    QTest::addColumn<bool>("read");
    QTest::newRow("no cap") << -1 << true;
    QTest::newRow("cap at the size") << 0 << true;
    QTest::newRow("cap one byte short") << 1 << false;
    QTest::newRow("cap far short") << 100 << false;
}

void TestFiles::readsBeyondReportedSize() {
    QFETCH(int, capBelowSize);
    QFETCH(bool, read);
    const QString path = QStringLiteral("/proc/self/environ"); // the same text for as long as the test runs
    QCOMPARE(itemSize(path), std::optional<uint64_t>(0));
    const QByteArray expected = contents(path);
    // Also keeps the smallest cap positive: 201 bytes less 100 leaves 101.
    QVERIFY(expected.size() > 200); // more than one doubling of a buffer sized from the report
    const qsizetype cap =
        capBelowSize < 0 ? std::numeric_limits<qsizetype>::max() : expected.size() - capBelowSize;
    // Over the cap the whole read is refused, not cut short; a length equal to the cap still
    // passes.
    QCOMPARE(readRegularFileFollowingLinks(path, cap),
             read ? std::optional<QByteArray>(expected) : std::nullopt);
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
