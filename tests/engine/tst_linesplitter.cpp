/*
 * Checks that the splitter hands out the same lines however its input is cut into pieces, that
 * overlong lines are cut at the cap, and which characters count as newlines. Most cases go through
 * split(), which builds a fresh splitter, feeds the pieces and calls finish() last, so an unended
 * final line is delivered too. Data rows give output and expected lines, and the test of the same
 * name repeats each row for many piece sizes.
 */
#include "engine/LineSplitter.h"

#include "engine/Newline.h"

#include <QTest>

using lindrel::engine::LineSplitter;

namespace {

// N counts the literal's terminating zero, which N - 1 drops. Taking the length from the type
// keeps embedded zeros: "a\0b\n" gives four bytes, where a plain char pointer would stop after
// "a".
template <size_t N> QByteArray bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

// Lines from output fed in pieces of chunkSize bytes (0: one piece), then finished.
QByteArrayList split(QByteArrayView output, qsizetype chunkSize,
                     qsizetype cap = LineSplitter::DefaultMaxLineBytes) {
    LineSplitter splitter(cap);
    QByteArrayList lines;
    const auto onLine = [&](QByteArrayView line) {
        lines.append(line.toByteArray());
    };
    // The step must be at least 1 or the loop below would never advance. Empty output gives step 1
    // and no feed() call, so only finish() runs.
    const qsizetype step = chunkSize > 0 ? chunkSize : std::max<qsizetype>(output.size(), 1);
    for (qsizetype at = 0; at < output.size(); at += step)
        splitter.feed(output.sliced(at, std::min(step, output.size() - at)), onLine);
    splitter.finish(onLine);
    return lines;
}

} // namespace

class TestLineSplitter : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void partialLineWaitsForItsEnd();
    void cap_data();
    void cap();
    void defaultCapIsOneMebibyte();
    void newlineSet_data();
    void newlineSet();
};

void TestLineSplitter::lines_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("nothing") << QByteArray() << QByteArrayList{};
    QTest::newRow("one line") << bytes("installer:%50\n") << QByteArrayList{"installer:%50"};
    QTest::newRow("last line without its end")
        << bytes("installer:%50\ninstaller: The install failed")
        << QByteArrayList{"installer:%50", "installer: The install failed"};
    QTest::newRow("empty lines count") << bytes("\n\nx\n") << QByteArrayList{"", "", "x"};
    QTest::newRow("CR stays for preparation") << bytes("a\r\nb\r\n") << QByteArrayList{"a\r", "b\r"};
    QTest::newRow("lone CR ends no line") << bytes("a\rb\n") << QByteArrayList{"a\rb"};
    // The literals are broken after the hex escapes because b and c are hex digits themselves and
    // would be read as part of the escape.
    QTest::newRow("Unicode separators end no line") << bytes("a\xE2\x80\xA8"
                                                             "b\xC2\x85"
                                                             "c\n")
                                                    << QByteArrayList{bytes("a\xE2\x80\xA8"
                                                                            "b\xC2\x85"
                                                                            "c")};
    QTest::newRow("zero byte inside") << bytes("a\0b\n") << QByteArrayList{bytes("a\0b")};
    QTest::newRow("multi-byte characters")
        << bytes("安装\n失败") << QByteArrayList{bytes("安装"), bytes("失败")};
    QTest::newRow("long line") << (QByteArray(5000, 'x') + "\ny")
                               << QByteArrayList{QByteArray(5000, 'x'), "y"};
}

void TestLineSplitter::lines() {
    QFETCH(QByteArray, output);
    QFETCH(QByteArrayList, lines);
    // Every piece size, down to single bytes.
    for (qsizetype size = 0; size <= std::min<qsizetype>(output.size(), 300); ++size)
        QVERIFY2(split(output, size) == lines, qPrintable(QStringLiteral("chunk size %1").arg(size)));
    // The loop above stops at 300, so this adds a large piece: the 5002 bytes of the long line row
    // arrive as 4096 and 906, with the cut inside the line.
    QVERIFY(split(output, 4096) == lines);
}

void TestLineSplitter::partialLineWaitsForItsEnd() {
    LineSplitter splitter;
    QByteArrayList lines;
    const auto onLine = [&](QByteArrayView line) {
        lines.append(line.toByteArray());
    };
    splitter.feed("installer:%4", onLine);
    QVERIFY(lines.isEmpty());
    QVERIFY(splitter.hasPartialLine());
    // One piece ends the waiting line, giving %42.5, and starts the next, which must stay back
    // until its own end arrives.
    splitter.feed("2.5\ninstaller:PHA", onLine);
    QCOMPARE(lines, QByteArrayList{"installer:%42.5"});
    splitter.feed("SE:Writing files\n", onLine);
    QCOMPARE(lines, (QByteArrayList{"installer:%42.5", "installer:PHASE:Writing files"}));
    QVERIFY(!splitter.hasPartialLine());
    // With nothing waiting, finish() must not add an empty line, so the count stays at 2.
    splitter.finish(onLine);
    QCOMPARE(lines.size(), 2);
}

void TestLineSplitter::cap_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("at the cap") << bytes("abcd\nef\n") << QByteArrayList{"abcd", "ef"};
    QTest::newRow("over the cap") << bytes("abcdefgh\nef\n") << QByteArrayList{"abcd", "ef"};
    // The first line end closes only the cut line; the second must still yield an empty line of
    // its own.
    QTest::newRow("over the cap, then empty line") << bytes("abcdefgh\n\n") << QByteArrayList{"abcd", ""};
    QTest::newRow("over the cap without an end") << bytes("abcdefgh") << QByteArrayList{"abcd"};
    QTest::newRow("several long lines")
        << bytes("abcdefgh\n12345\nxyzzy") << QByteArrayList{"abcd", "1234", "xyzz"};
}

void TestLineSplitter::cap() {
    QFETCH(QByteArray, output);
    QFETCH(QByteArrayList, lines);
    // The cap of 4 is met at different places in a piece. With size 3, "abcdefgh" arrives as
    // "abc", "def", "gh\n", so only "d" of the second piece may be kept.
    for (qsizetype size = 0; size <= output.size(); ++size)
        QVERIFY2(split(output, size, 4) == lines, qPrintable(QStringLiteral("chunk size %1").arg(size)));
}

void TestLineSplitter::defaultCapIsOneMebibyte() {
    const qsizetype mebibyte = 1024 * 1024;
    QCOMPARE(LineSplitter().maxLineBytes(), mebibyte);

    QByteArray head(mebibyte, 'a');
    // Marking the first and last kept bytes makes a cut that is off by one, or a shifted line,
    // visible in the comparison.
    head[0] = 'S';
    head[mebibyte - 1] = 'E';
    const QByteArray output = head + QByteArray(mebibyte / 2, 'z') + "\nnext\n" + head;
    // The cap is 16 pieces of 65536 bytes exactly, but falls 576 bytes into a piece of 1000, so
    // both a cut between pieces and one inside a piece are covered.
    for (const qsizetype size : {0, 1000, 65536}) {
        const QByteArrayList lines = split(output, size);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].size(), mebibyte);
        QVERIFY(lines[0] == head);
        QCOMPARE(lines[1], QByteArray("next"));
        QVERIFY(lines[2] == head);
    }
}

void TestLineSplitter::newlineSet_data() {
    QTest::addColumn<QChar>("c");
    QTest::addColumn<bool>("expected");

    for (char16_t u : {0x000A, 0x000B, 0x000C, 0x000D, 0x0085, 0x2028, 0x2029})
        QTest::addRow("U+%04X", unsigned(u)) << QChar(u) << true;
    // Direct neighbours of the accepted values, such as 0x0084 and 0x0086 around 0x0085, catch a
    // range that is one too wide.
    for (char16_t u : {0x0009, 0x0020, 0x0041, 0x0084, 0x0086, 0x2027, 0x202A, 0x00A0})
        QTest::addRow("U+%04X", unsigned(u)) << QChar(u) << false;
}

void TestLineSplitter::newlineSet() {
    QFETCH(QChar, c);
    QFETCH(bool, expected);
    QCOMPARE(lindrel::engine::isNewlineCharacter(c), expected);
}

QTEST_APPLESS_MAIN(TestLineSplitter)
#include "tst_linesplitter.moc"
