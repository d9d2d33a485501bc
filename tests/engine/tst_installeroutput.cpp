/*
 * Tests the road from the installer tool's raw bytes to progress records. LineSplitter collects
 * bytes into lines, prepareLine turns each line into text, and InstallerOutputRules turns each
 * text into one record while it keeps the progress, the mode and the failure reason for the run.
 * The rules report failure through an atomic flag owned by the test, and startRun has to come
 * before the first line because it resets that state and picks the text handling for the system
 * version. Recorded outputs check the steps together, also with the bytes cut at many places; data
 * tables then check single steps and rules.
 */
#include "InstallerFixtures.h"
#include "engine/InstallerOutput.h"
#include "engine/LineSplitter.h"

#include <QRandomGenerator>
#include <QTest>
#include <limits>

using namespace lindrel::engine;
using lindrel::test::ExpectedRecord;

namespace {

// Makes translated texts recognisable without a string table.
QString markedLookup(const QString& key) {
    // The marks prove that a text went through the lookup: a bare PHASE_WriteFiles would not equal
    // «PHASE_WriteFiles».
    return QStringLiteral("«%1»").arg(key);
}

// Holds a copy of the flag's final state, because the atomic itself ends with the call to
// interpret.
struct RunResult {
    QList<ProgressRecord> records;
    bool failed = false;
};

// The whole road from output bytes to records, the output cut into pieces of chunkSize bytes
// (0: one piece).
RunResult interpret(QByteArrayView output, int32_t osMajor, int32_t osMinor, qsizetype chunkSize = 0) {
    std::atomic<bool> failed{true}; // startRun must clear it
    InstallerOutputRules rules(failed, markedLookup);
    rules.startRun(osMajor, osMinor);
    LineSplitter splitter;
    RunResult result;
    // Prepares and applies the line inside the callback, so only the finished record outlives the
    // view of the bytes.
    const auto onLine = [&](QByteArrayView line) {
        result.records.append(rules.apply(prepareLine(line)));
    };
    // The step is at least 1 even for empty output, so the loop always advances. With chunkSize
    // 127, an output of 300 bytes is fed as 127, 127 and 46 bytes.
    const qsizetype step = chunkSize > 0 ? chunkSize : std::max<qsizetype>(output.size(), 1);
    for (qsizetype at = 0; at < output.size(); at += step)
        splitter.feed(output.sliced(at, std::min(step, output.size() - at)), onLine);
    // Must follow the last feed: output may end without a line end, and the splitter can hand over
    // that last line only once it knows that no more bytes come.
    splitter.finish(onLine);
    result.failed = failed.load();
    return result;
}

// Sends keys through the same lookup that interpret gives to the rules, so both sides carry the
// same marks; literal texts pass unchanged.
QList<ProgressRecord> toRecords(const QList<ExpectedRecord>& expected) {
    QList<ProgressRecord> records;
    for (const ExpectedRecord& e : expected)
        records.append({e.value, e.isKey ? markedLookup(e.text) : e.text});
    return records;
}

// Writes one record per line, such as 10 [«PHASE_Wait»], so that a failed comparison shows where
// the two lists part.
QString describe(const QList<ProgressRecord>& records) {
    QStringList lines;
    for (const ProgressRecord& r : records)
        lines.append(QStringLiteral("%1 [%2]").arg(r.progressValue).arg(r.progressString));
    return lines.join(u'\n');
}

// Byte strings with embedded zero bytes and invalid UTF-8 for data rows.
template <size_t N> QByteArray bytes(const char (&text)[N]) {
    // The length is given because a plain C string would end at its first zero byte. N counts the
    // closing zero, so "a\0b" has N = 4 and gives 3 bytes.
    return QByteArray(text, N - 1);
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name with _data added. A renamed test therefore needs its data slot renamed too, or it
// runs without rows.
class TestInstallerOutput : public QObject {
    Q_OBJECT

private slots:
    void recordedOutputs_data();
    void recordedOutputs();
    void sameRecordsWhateverTheChunks_data();
    void sameRecordsWhateverTheChunks();
    void splitInsideEveryCharacter();

    void preparation_data();
    void preparation();
    void strayBytesHideNothing_data();
    void strayBytesHideNothing();

    void numberReading_data();
    void numberReading();
    void truncation_data();
    void truncation();

    void progressRule_data();
    void progressRule();
    void phaseText_data();
    void phaseText();
    void failureRule_data();
    void failureRule();
    void failureFlagLastsUntilNextRun();
    void translationSwitch_data();
    void translationSwitch();
    void missingLookupYieldsKey();
    void lookupAnswersHoldForOneRun();

    void overlongLineIsOneRecord();
};

// Makes one row per shared fixture. The column names and types must match the QFETCH lines of the
// test exactly, as Qt Test checks them only at run time.
void TestInstallerOutput::recordedOutputs_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("osMajor");
    QTest::addColumn<int>("osMinor");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QList<ExpectedRecord>>("expected");
    for (const auto& f : lindrel::test::installerFixtures())
        QTest::newRow(qPrintable(f.name)) << f.file << f.osMajor << f.osMinor << f.failed << f.records;
}

void TestInstallerOutput::recordedOutputs() {
    QFETCH(QString, file);
    QFETCH(int, osMajor);
    QFETCH(int, osMinor);
    QFETCH(bool, failed);
    QFETCH(QList<ExpectedRecord>, expected);

    const QByteArray output = lindrel::test::readFixture(file);
    // readFixture returns nothing for a missing file, so this names the file instead of letting
    // the record comparison fail with a puzzling list.
    QVERIFY2(!output.isEmpty(), qPrintable(file));
    // 127-byte pieces are how the tool's output used to be read; lines must come out whole anyway.
    const RunResult run = interpret(output, osMajor, osMinor, 127);
    const QList<ProgressRecord> want = toRecords(expected);
    // Compares whole lists, so a missing or extra record fails as well as a wrong one, and prints
    // both lists in full.
    QVERIFY2(run.records == want,
             qPrintable(QStringLiteral("got:\n%1\nwanted:\n%2").arg(describe(run.records), describe(want))));
    QCOMPARE(run.failed, failed);
}

void TestInstallerOutput::sameRecordsWhateverTheChunks_data() {
    QTest::addColumn<QByteArray>("output");
    // The German file occurs twice, under two versions, so the file name alone would not make a
    // unique row name.
    for (const auto& f : lindrel::test::installerFixtures())
        QTest::newRow(qPrintable(f.file + QStringLiteral(" / ") + f.name))
            << lindrel::test::readFixture(f.file);
    // Brings together the places where a cut could do harm: between CR and LF, inside a three-byte
    // character, next to invalid bytes, and in a last line that no line end closes.
    QTest::newRow("CRLF, stray bytes, no final line end")
        << bytes("installer:%0.02\r\ninstaller:STATUS:Writing files\xE2\x80\xA6\r\n\r\n"
                 "inst\xFF\xFE"
                 "ller:%50\ninstaller:%0.5\xC3\ninstaller: The upgrade failed \xE5\xAE\x89");
}

// Takes the run in one piece as the reference and checks that cutting changes neither records nor
// flag. All rows run as version 13.0, whatever their fixture says, because only equality between
// the runs matters here.
void TestInstallerOutput::sameRecordsWhateverTheChunks() {
    QFETCH(QByteArray, output);
    const RunResult whole = interpret(output, 13, 0);
    QVERIFY(!whole.records.isEmpty());

    // Size 1 puts a cut between every two bytes; sizes above the output's length give a single
    // piece again.
    for (const qsizetype size : {1, 2, 3, 5, 7, 64, 127, 128, 4096}) {
        const RunResult cut = interpret(output, 13, 0, size);
        QVERIFY2(cut.records == whole.records, qPrintable(QStringLiteral("chunk size %1").arg(size)));
        QCOMPARE(cut.failed, whole.failed);
    }

    // Uneven pieces, as pipes deliver them.
    QRandomGenerator random(20240611);
    // The seed is fixed, so a failing round fails again with the same cuts. The generator lives
    // outside the loop, so each round goes on in the sequence and gets cuts of its own.
    for (int round = 0; round < 50; ++round) {
        // Built by hand because interpret cuts into equal pieces only. Fresh rules and a fresh
        // splitter keep one round from leaking into the next.
        std::atomic<bool> failed{false};
        InstallerOutputRules rules(failed, markedLookup);
        rules.startRun(13, 0);
        LineSplitter splitter;
        QList<ProgressRecord> records;
        const auto onLine = [&](QByteArrayView line) {
            records.append(rules.apply(prepareLine(line)));
        };
        for (qsizetype at = 0; at < output.size();) {
            // bounded excludes its upper limit, so pieces have 1 to 39 bytes; at least 1 means
            // that the loop ends. The minimum trims the last piece: with 10 bytes left, a draw of
            // 25 becomes 10.
            const qsizetype size = std::min<qsizetype>(random.bounded(1, 40), output.size() - at);
            splitter.feed(QByteArrayView(output).sliced(at, size), onLine);
            at += size;
        }
        splitter.finish(onLine);
        QVERIFY2(records == whole.records, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(failed.load(), whole.failed);
    }
}

// Covers each possible single cut, where the chunk sizes above only hit some of them. It also
// needs the failure to be recognised wherever the cut falls.
void TestInstallerOutput::splitInsideEveryCharacter() {
    // Two pieces, cut at every byte: many cuts fall inside three-byte characters.
    const QByteArray output = lindrel::test::readFixture(QStringLiteral("failure_long_chinese.txt"));
    QVERIFY(!output.isEmpty());
    const RunResult whole = interpret(output, 14, 1);
    QVERIFY(whole.failed);
    int cutsInsideCharacters = 0;
    // Runs from 1 to size − 1, so neither piece is ever empty.
    for (qsizetype cut = 1; cut < output.size(); ++cut) {
        // UTF-8 continuation bytes have the top bits 10. If the byte behind the cut is one, the
        // cut lies inside a character: in E5 AE 89, a cut before AE counts, one before E5 does
        // not.
        cutsInsideCharacters += (uchar(output[cut]) & 0xC0) == 0x80;
        std::atomic<bool> failed{false};
        InstallerOutputRules rules(failed, markedLookup);
        rules.startRun(14, 1);
        LineSplitter splitter;
        QList<ProgressRecord> records;
        const auto onLine = [&](QByteArrayView line) {
            records.append(rules.apply(prepareLine(line)));
        };
        splitter.feed(QByteArrayView(output).first(cut), onLine);
        splitter.feed(QByteArrayView(output).sliced(cut), onLine);
        splitter.finish(onLine);
        QVERIFY2(records == whole.records, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY2(failed.load(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    // Guards the test itself: with a fixture of plain ASCII the loop would pass without ever
    // cutting a character.
    QVERIFY(cutsInsideCharacters > 100);
}

// The rows fix what a prepared line is: newline characters of any kind go from both ends but stay
// inside, blanks and tabs stay everywhere, and in these rows each byte that is not valid UTF-8
// becomes one U+FFFD.
void TestInstallerOutput::preparation_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("prepared");

    QTest::newRow("plain") << bytes("installer:%50") << QStringLiteral("installer:%50");
    QTest::newRow("line feed") << bytes("installer:%50\n") << QStringLiteral("installer:%50");
    QTest::newRow("CRLF loses both") << bytes("installer:%50\r\n") << QStringLiteral("installer:%50");
    QTest::newRow("newlines in front") << bytes("\r\n\ninstaller:%50") << QStringLiteral("installer:%50");
    QTest::newRow("vertical tab and form feed")
        << bytes("\vinstaller:%50\f") << QStringLiteral("installer:%50");
    QTest::newRow("U+2028 and U+2029") << bytes("\xE2\x80\xA9x\xE2\x80\xA8") << QStringLiteral("x");
    QTest::newRow("U+0085 before CR") << bytes("x\xC2\x85\r") << QStringLiteral("x");
    // The line ends in CR, U+2028, LF. Trimming ASCII newlines first and Unicode ones afterwards
    // would leave the CR, so every kind has to be tried again after each removal.
    QTest::newRow("Unicode newline behind ASCII") << bytes("x\r\xE2\x80\xA8\n") << QStringLiteral("x");
    // The literal is split in two because a hex escape takes in all hex digits that follow, and c
    // is one: \xA8c would be a single escape. The rows with a or b behind an escape are split for
    // the same reason.
    QTest::newRow("newline inside kept") << bytes("a\rb\xE2\x80\xA8"
                                                  "c")
                                         << QString::fromUtf8("a\rb\u2028c");
    QTest::newRow("blanks and tabs kept") << bytes(" \tx\t \n") << QStringLiteral(" \tx\t ");
    // Nothing is left after trimming. QString treats null and empty as equal, so the row accepts
    // either.
    QTest::newRow("only newlines") << bytes("\r\n") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("invalid byte replaced") << bytes("inst\xFF"
                                                    "aller")
                                           << QStringLiteral("inst\uFFFDaller");
    QTest::newRow("lone continuation byte")
        << bytes("\x80installer:%50") << QStringLiteral("\uFFFDinstaller:%50");
    // The first three bytes are a whole character; E5 8A lacks its third byte. The line feed is
    // trimmed and does not count as part of the broken character.
    QTest::newRow("character cut at the end")
        << bytes("\xE5\xB8\xAE\xE5\x8A\n") << QStringLiteral("帮\uFFFD\uFFFD");
    // A lenient decoder would read C0 AF as a slash, the two-byte spelling of 2F that UTF-8
    // forbids.
    QTest::newRow("overlong solidus is no solidus") << bytes("a\xC0\xAF"
                                                             "b")
                                                    << QStringLiteral("a\uFFFD\uFFFDb");
    // ED A0 80 would be U+D800, half of a UTF-16 pair, which UTF-8 must not encode.
    QTest::newRow("encoded surrogate") << bytes("a\xED\xA0\x80"
                                                "b")
                                       << QStringLiteral("a\uFFFD\uFFFD\uFFFDb");
    // The view gets its length explicitly, as the expected text would otherwise end at the zero.
    QTest::newRow("zero byte kept") << bytes("a\0b") << QStringView(u"a\0b", 3).toString();
    // The mark stays as a character of the text, so a prefix behind it no longer stands at the
    // start of the line.
    QTest::newRow("byte-order mark kept") << bytes("\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx");
}

void TestInstallerOutput::preparation() {
    QFETCH(QByteArray, line);
    QFETCH(QString, prepared);
    QCOMPARE(prepareLine(line), prepared);

    // A buffer that held a longer line before gives the same text.
    QString reused(300, u'\u00E9');
    // The buffer starts with 300 é, longer than any row here, so a leftover character from its old
    // content would make the comparison fail.
    prepareLine(line, reused);
    QCOMPARE(reused, prepared);
}

// Broken bytes must spoil only themselves: the failure text, the number or the phase text beside
// them still counts. The value 10 in the failure rows is the start value, since no number was
// read.
void TestInstallerOutput::strayBytesHideNothing_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failed");

    QTest::newRow("failure text behind invalid bytes")
        << bytes("\xFF\xFE installer: The install failed. (\xE5\xAE)") << 10 << QString() << true;
    // A search that treats the line as a C string would stop at the zero and miss the failure.
    QTest::newRow("failure text behind a zero byte")
        << bytes("\0installer: The install failed.") << 10 << QString() << true;
    QTest::newRow("invalid byte after the number") << bytes("installer:%42\xC3") << 42 << QString() << false;
    // The phase row matches by the beginning of the text, so the damaged end does not matter.
    QTest::newRow("invalid byte in a phase text") << bytes("installer:STATUS:Writing files \xF0\x9F") << 10
                                                  << QStringLiteral("«PHASE_WriteFiles»") << false;
}

void TestInstallerOutput::strayBytesHideNothing() {
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(bool, failed);
    const RunResult run = interpret(line + '\n', 13, 0);
    // QCOMPARE leaves the test function when it fails, so the accesses below are reached only with
    // a record present.
    QCOMPARE(run.records.size(), 1);
    QCOMPARE(run.records[0].progressValue, value);
    QCOMPARE(run.records[0].progressString, text);
    QCOMPARE(run.failed, failed);
}

// The accepted form is leading white space, one sign, ASCII digits and one full stop with more
// digits. Reading stops at the first character that does not fit and keeps what came before; with
// no digits at all the result is 0.
void TestInstallerOutput::numberReading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    const double infinity = std::numeric_limits<double>::infinity();

    QTest::newRow("integer") << QStringLiteral("42") << 42.0;
    QTest::newRow("fraction") << QStringLiteral("12.500000") << 12.5;
    QTest::newRow("blank first") << QStringLiteral(" 42") << 42.0;
    QTest::newRow("tabs and newline first") << QStringLiteral("\t\n 7") << 7.0;
    QTest::newRow("plus sign") << QStringLiteral("+45.9") << 45.9;
    QTest::newRow("minus sign") << QStringLiteral("-3.25") << -3.25;
    QTest::newRow("no integer part") << QStringLiteral(".5") << 0.5;
    QTest::newRow("full stop without fraction") << QStringLiteral("5.") << 5.0;
    QTest::newRow("rest ignored") << QStringLiteral("12.5% done") << 12.5;
    QTest::newRow("second full stop ends it") << QStringLiteral("1.2.3") << 1.2;
    QTest::newRow("blank after sign ends it") << QStringLiteral("- 5") << 0.0;
    // The e ends the number, so 5e1 is 5 and not 50.
    QTest::newRow("exponent ignored") << QStringLiteral("5e1") << 5.0;
    QTest::newRow("exponent after fraction ignored") << QStringLiteral("0.5E+2") << 0.5;
    QTest::newRow("hex not read") << QStringLiteral("0x50") << 0.0;
    QTest::newRow("infinity not read") << QStringLiteral("inf") << 0.0;
    QTest::newRow("Infinity not read") << QStringLiteral("Infinity") << 0.0;
    QTest::newRow("NaN not read") << QStringLiteral("nan") << 0.0;
    // The full stop is the only separator, so reading ends after the 0, and 0,35 is 0 on every
    // system.
    QTest::newRow("comma is no separator") << QStringLiteral("0,35") << 0.0;
    QTest::newRow("Arabic-Indic digits not read") << QStringLiteral("\u0664\u0662") << 0.0;
    QTest::newRow("full-width digits not read") << QStringLiteral("\uFF14\uFF12") << 0.0;
    QTest::newRow("word") << QStringLiteral("abc") << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
    QTest::newRow("full stop alone") << QStringLiteral(".") << 0.0;
    // The choice of mode turns on this number, so a result one bit too high could put it on the
    // wrong side.
    QTest::newRow("threshold exactly") << QStringLiteral("0.08") << 0.08;
    QTest::newRow("15 digits") << QStringLiteral("123456789.012345") << 123456789.012345;
    QTest::newRow("16 digits") << QStringLiteral("1234567890.123456") << 1234567890.123456;
    // Without the full stop the digits make 9749626942080939, which is odd and above 2^53 =
    // 9007199254740992, so no double holds it exactly. Dividing the rounded integer by a power of
    // ten would round twice and may miss the last bit.
    QTest::newRow("16 digits, beyond an exact quotient")
        << QStringLiteral("97496.26942080939") << 97496.26942080939;
    QTest::newRow("20 fraction digits") << QStringLiteral("0.00000000000000000001") << 1e-20;
    QTest::newRow("leading zeros") << QStringLiteral("0000000000000000000042.5") << 42.5;
    // These are all the digits of the double nearest to 0.1, so the result must be that very
    // double; a reader that drops or adds up digits carelessly would drift from it.
    QTest::newRow("long fraction rounds correctly")
        << QStringLiteral("0.1000000000000000055511151231257827021181583404541015625") << 0.1;
    // 400 digits lie beyond the largest double, about 1.8 × 10^308. The result is infinity, which
    // truncateToInt32 then has to handle.
    QTest::newRow("beyond double range") << QString(400, u'9') << infinity;
    QTest::newRow("beyond double range, negative") << (QStringLiteral("-") + QString(400, u'9')) << -infinity;
    // The value is 10^−401, smaller than the smallest positive double, so it becomes 0.
    QTest::newRow("below double range")
        << (QStringLiteral("0.") + QString(400, u'0') + QLatin1Char('1')) << 0.0;
}

void TestInstallerOutput::numberReading() {
    QFETCH(QString, text);
    QFETCH(double, number);
    // Exact: QCOMPARE would forgive a wrongly rounded last bit.
    const double got = readDecimalNumber(text);
    // 17 significant digits tell any two doubles apart, so the message shows even a last-bit
    // difference. The input is cut to 40 characters because some rows have over 400.
    QVERIFY2(got == number, qPrintable(QStringLiteral("%1 read as %2, wanted %3")
                                           .arg(text.left(40), QString::number(got, 'g', 17),
                                                QString::number(number, 'g', 17))));
}

// Converting a double outside the range of int32_t is undefined in C++, so truncateToInt32 has to
// test the limits before the cast. The rows stand on both sides of each limit.
void TestInstallerOutput::truncation_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("truncated");
    const int max = std::numeric_limits<int32_t>::max();
    const int min = std::numeric_limits<int32_t>::min();
    const double infinity = std::numeric_limits<double>::infinity();

    QTest::newRow("toward zero") << 55.9 << 55;
    QTest::newRow("negative toward zero") << -0.9 << 0;
    // Only the whole part has to fit: 2147483647.99 truncates to the maximum, while 2147483648.0
    // has to be clamped to it.
    QTest::newRow("largest that fits") << 2147483647.99 << max;
    QTest::newRow("just beyond") << 2147483648.0 << max;
    QTest::newRow("far beyond") << 4750000005.0 << max;
    QTest::newRow("infinity") << infinity << max;
    QTest::newRow("lowest that fits") << -2147483648.99 << min;
    QTest::newRow("below") << -2147483649.0 << min;
    QTest::newRow("negative infinity") << -infinity << min;
    // NaN is neither below the lower nor above the upper limit, so range checks alone do not catch
    // it.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestInstallerOutput::truncation() {
    QFETCH(double, value);
    QFETCH(int, truncated);
    QCOMPARE(truncateToInt32(value), truncated);
}

// The first number of a run picks the mode: up to 0.08 means fractions, scaled as 5 + 95 × n, and
// more means percentages taken directly. The progress starts at 10 and only grows. Records carry
// it truncated, while finalValue is the unrounded number behind them.
void TestInstallerOutput::progressRule_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("firstPending");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<double>("finalValue");
    const int max = std::numeric_limits<int32_t>::max();

    QTest::newRow("bare prefix decides nothing")
        << QStringList{"installer:%"} << QList<int>{10} << true << false << 10.0;
    // 0.5 is above 0.08 and so means half a percent. That is below 10, so the bar waits, and the
    // mode stays direct for the 60.
    QTest::newRow("bare prefix, then the first number decides")
        << QStringList{"installer:%", "installer:%0.5", "installer:%60"} << QList<int>{10, 10, 60} << false
        << true << 60.0;
    // 5 + 95 × 0.08 = 12.6, and the record says 12.
    QTest::newRow("0.08 chooses scaled mode")
        << QStringList{"installer:%0.08"} << QList<int>{12} << false << false << 12.6;
    QTest::newRow("0.09 chooses direct mode")
        << QStringList{"installer:%0.09", "installer:%55.5", "installer:%40"} << QList<int>{10, 55, 55}
        << false << true << 55.5;
    // 0 gives 5 and stays below the start; 0.5 gives 52.5; 0.4 gives 43 and does not lower it; 1
    // gives 100 and 2 gives 195, past the end of a percentage.
    QTest::newRow("scaled mode is not capped")
        << QStringList{"installer:%0", "installer:%0.5", "installer:%0.4", "installer:%1", "installer:%2"}
        << QList<int>{10, 52, 52, 100, 195} << false << false << 195.0;
    // In direct mode 0.05 is just a very small percentage. It does not switch the mode back, so 21
    // still counts as 21.
    QTest::newRow("direct mode holds for small later numbers")
        << QStringList{"installer:%20", "installer:%0.05", "installer:%21"} << QList<int>{20, 20, 21} << false
        << true << 21.0;
    QTest::newRow("blank before the number")
        << QStringList{"installer:% 42"} << QList<int>{42} << false << true << 42.0;
    // An unreadable number reads as 0 and still uses up the first choice: 0 picks scaled mode, so
    // 0.5 becomes 52.5.
    QTest::newRow("unreadable first number scales")
        << QStringList{"installer:%abc", "installer:%0.5"} << QList<int>{10, 52} << false << false << 52.5;
    QTest::newRow("unreadable later number changes nothing")
        << QStringList{"installer:%20", "installer:%abc"} << QList<int>{20, 20} << false << true << 20.0;
    QTest::newRow("decimal comma reads as 0")
        << QStringList{"installer:%0,35", "installer:%0.35"} << QList<int>{10, 38} << false << false << 38.25;
    QTest::newRow("hex reads as 0") << QStringList{"installer:%0x50", "installer:%0.9"} << QList<int>{10, 90}
                                    << false << false << 90.5;
    // Reads as 5, which picks direct mode but lies below the start value, so the record stays at
    // 10.
    QTest::newRow("exponent ignored")
        << QStringList{"installer:%5e1"} << QList<int>{10} << false << true << 10.0;
    QTest::newRow("infinity reads as 0")
        << QStringList{"installer:%inf", "installer:%0.5"} << QList<int>{10, 52} << false << false << 52.5;
    QTest::newRow("negative number never lowers")
        << QStringList{"installer:%20", "installer:%-30"} << QList<int>{20, 20} << false << true << 20.0;
    QTest::newRow("capital I is no progress line")
        << QStringList{"Installer:%50"} << QList<int>{10} << true << false << 10.0;
    QTest::newRow("prefix not at the start")
        << QStringList{" installer:%50", "x installer:%50"} << QList<int>{10, 10} << true << false << 10.0;
    // Only the record saturates. The double behind it goes on to 3000000000, so both records show
    // the same maximum.
    QTest::newRow("direct value beyond 32 bits saturates")
        << QStringList{"installer:%2147483647.5", "installer:%3000000000"} << QList<int>{max, max} << false
        << true << 3000000000.0;
    // 5 + 95 × 50000000 = 4750000005, more than int32_t holds.
    QTest::newRow("scaled value beyond 32 bits saturates")
        << QStringList{"installer:%0", "installer:%50000000"} << QList<int>{10, max} << false << false
        << 4750000005.0;
    // Once the progress is infinite no later number can exceed it, so 50 changes nothing.
    QTest::newRow("number beyond double range saturates")
        << QStringList{QStringLiteral("installer:%") + QString(400, u'9'), "installer:%50"}
        << QList<int>{max, max} << false << true << std::numeric_limits<double>::infinity();
}

// Applies the lines in order within one run and looks at the inner state only after the last one,
// so the mode columns describe the end of each sequence.
void TestInstallerOutput::progressRule() {
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, values);
    QFETCH(bool, firstPending);
    QFETCH(bool, direct);
    QFETCH(double, finalValue);

    std::atomic<bool> failed{false};
    InstallerOutputRules rules(failed, markedLookup);
    rules.startRun(13, 0);
    QList<int> got;
    for (const QString& line : lines) {
        const ProgressRecord record = rules.apply(line);
        // None of the lines is a phase or status line, so no record may carry a text.
        QCOMPARE(record.progressString, QString());
        got.append(record.progressValue);
    }
    QCOMPARE(got, values);
    QCOMPARE(rules.firstPercentLinePending(), firstPending);
    QCOMPARE(rules.directMode(), direct);
    // QCOMPARE compares doubles approximately, so a product like 95 × 0.08 need not match its
    // expected decimal to the last bit.
    QCOMPARE(rules.progressValue(), finalValue);
    QVERIFY(!failed.load());
}

// Each line has two expected texts, one with translation on and one with it off. With it on, the
// text behind the prefix must begin with a known English row and comes back as that row's marked
// key; without a match the record has no text. With it off, the text is passed on as written.
void TestInstallerOutput::phaseText_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("translatedText");
    QTest::addColumn<QString>("untranslatedText");

    QTest::newRow("phase prefix alone") << QStringLiteral("installer:PHASE:") << QString() << QString();
    QTest::newRow("status prefix alone") << QStringLiteral("installer:STATUS:") << QString() << QString();
    QTest::newRow("success phase") << QStringLiteral(
                                          "installer:PHASE:The software was successfully installed")
                                   << QString() << QString();
    // The success phase is recognised by its beginning, so the added full stop makes no
    // difference.
    QTest::newRow("success phase with more text")
        << QStringLiteral("installer:PHASE:The software was successfully installed.") << QString()
        << QString();
    // The success text is held back only behind the PHASE prefix. As a status it goes the usual
    // way: it matches no row, and is shown where texts are not filtered.
    QTest::newRow("success text as status is not excluded")
        << QStringLiteral("installer:STATUS:The software was successfully installed.") << QString()
        << QStringLiteral("The software was successfully installed.");
    QTest::newRow("status Writing files")
        << QStringLiteral("installer:STATUS:Writing files…") << QStringLiteral("«PHASE_WriteFiles»")
        << QStringLiteral("Writing files…");
    QTest::newRow("row 2") << QStringLiteral("installer:PHASE:Running package scripts…")
                           << QStringLiteral("«PHASE_RunScripts»")
                           << QStringLiteral("Running package scripts…");
    QTest::newRow("row 3 by its beginning")
        << QStringLiteral("installer:PHASE:Preparing for installation…")
        << QStringLiteral("«PHASE_PrepareInstall»") << QStringLiteral("Preparing for installation…");
    QTest::newRow("row 4") << QStringLiteral("installer:PHASE:Preparing the disk…")
                           << QStringLiteral("«PHASE_PrepareDisk»") << QStringLiteral("Preparing the disk…");
    QTest::newRow("row 5") << QStringLiteral("installer:PHASE:Waiting for other installations to complete…")
                           << QStringLiteral("«PHASE_Wait»")
                           << QStringLiteral("Waiting for other installations to complete…");
    QTest::newRow("row 6") << QStringLiteral("installer:PHASE:Configuring the installation…")
                           << QStringLiteral("«PHASE_Configure»")
                           << QStringLiteral("Configuring the installation…");
    QTest::newRow("row 7") << QStringLiteral("installer:PHASE:Validating packages…")
                           << QStringLiteral("«PHASE_ValidatePkgs»")
                           << QStringLiteral("Validating packages…");
    QTest::newRow("row 8") << QStringLiteral("installer:STATUS:Running installer actions…")
                           << QStringLiteral("«PHASE_RunInstallActions»")
                           << QStringLiteral("Running installer actions…");
    QTest::newRow("row 9") << QStringLiteral("installer:PHASE:Finishing the Installation…")
                           << QStringLiteral("«PHASE_FinishInstall»")
                           << QStringLiteral("Finishing the Installation…");
    QTest::newRow("row text alone") << QStringLiteral("installer:PHASE:Configuring")
                                    << QStringLiteral("«PHASE_Configure»") << QStringLiteral("Configuring");
    // The line's text must contain the whole row at its start; being the beginning of a row is not
    // enough.
    QTest::newRow("shorter than a row")
        << QStringLiteral("installer:PHASE:Writing file") << QString() << QStringLiteral("Writing file");
    QTest::newRow("no row") << QStringLiteral("installer:PHASE:Preparing Setup…") << QString()
                            << QStringLiteral("Preparing Setup…");
    QTest::newRow("rows are case-sensitive")
        << QStringLiteral("installer:PHASE:writing files…") << QString() << QStringLiteral("writing files…");
    // The text is not trimmed. The leading blank prevents the match, and untranslated systems show
    // both blanks.
    QTest::newRow("leading blank misses the row") << QStringLiteral("installer:STATUS: Writing files… ")
                                                  << QString() << QStringLiteral(" Writing files… ");
    QTest::newRow("prefixes are case-sensitive")
        << QStringLiteral("installer:Phase:Writing files…") << QString() << QString();
    QTest::newRow("progress line") << QStringLiteral("installer:%50") << QString() << QString();
    QTest::newRow("chatter") << QStringLiteral("installer: Package name is Setup") << QString() << QString();
}

// Runs the same line through one rules object twice, so the second half also shows that startRun
// replaces the earlier version's text handling.
void TestInstallerOutput::phaseText() {
    QFETCH(QString, line);
    QFETCH(QString, translatedText);
    QFETCH(QString, untranslatedText);

    std::atomic<bool> failed{false};
    InstallerOutputRules rules(failed, markedLookup);
    rules.startRun(13, 0);
    QCOMPARE(rules.apply(line).progressString, translatedText);
    rules.startRun(10, 7);
    QCOMPARE(rules.apply(line).progressString, untranslatedText);
    QVERIFY(!failed.load());
}

// The flag depends on the exact English failure text, which may stand anywhere in the line. The
// reason is found separately, in the parentheses behind the outcome, so a localized line can give
// a reason and still leave the flag clear.
void TestInstallerOutput::failureRule_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("untranslatedText");
    QTest::addColumn<QString>("reason"); // what the tool says in parentheses, as it wrote it

    QTest::newRow("install failed") << QStringLiteral("installer: The install failed. (An error occurred.)")
                                    << true << QString() << QStringLiteral("An error occurred.");
    QTest::newRow("upgrade failed") << QStringLiteral("installer: The upgrade failed. (An error occurred.)")
                                    << true << QString() << QStringLiteral("An error occurred.");
    QTest::newRow("the tool's sentences")
        << QStringLiteral("installer: The install failed. (The Installer encountered an error. An error "
                          "occurred while running scripts from the package “Setup.pkg”.)")
        << true << QString()
        << QStringLiteral(
               "The Installer encountered an error. An error occurred while running scripts from the "
               "package “Setup.pkg”.");
    QTest::newRow("no full stop before the reason")
        << QStringLiteral("installer: The install failed (no space left)") << true << QString()
        << QStringLiteral("no space left");
    // The reason runs to the last closing parenthesis; ending at the first one would cut it after
    // postinstall.
    QTest::newRow("parentheses inside the reason")
        << QStringLiteral("installer: The install failed. (The script (postinstall) failed.)") << true
        << QString() << QStringLiteral("The script (postinstall) failed.");
    // Without a closing parenthesis the reason is the rest of the line.
    QTest::newRow("reason never closed") << QStringLiteral("installer: The install failed. (Disk full")
                                         << true << QString() << QStringLiteral("Disk full");
    QTest::newRow("nothing but the text")
        << QStringLiteral("installer: The install failed") << true << QString() << QString();
    // Only parentheses behind the failure text hold a reason, so the note in front is not taken
    // for one.
    QTest::newRow("parentheses only before the text")
        << QStringLiteral("(note) installer: The install failed.") << true << QString() << QString();
    // The line has a near match, installer: The Installer, before the real one, so the search must
    // go on after a beginning that fails.
    QTest::newRow("behind other capital Ts")
        << QStringLiteral("The Tool: installer: The Installer: installer: The upgrade failed") << true
        << QString() << QString();
    QTest::newRow("anywhere in a line")
        << QStringLiteral("2024-06-11 installer: The install failed") << true << QString() << QString();
    // One line can do two things: its text is shown as a status, and it sets the flag as well.
    QTest::newRow("inside a status line")
        << QStringLiteral("installer:STATUS:installer: The upgrade failed") << true
        << QStringLiteral("installer: The upgrade failed") << QString();
    // The blank is part of the failure text. Without it there is no failure, and the parentheses
    // give no reason either.
    QTest::newRow("no blank after the colon")
        << QStringLiteral("installer:The install failed (x)") << false << QString() << QString();
    QTest::newRow("lower-case the") << QStringLiteral("installer: the install failed") << false << QString()
                                    << QString();
    QTest::newRow("capital I") << QStringLiteral("Installer: The install failed") << false << QString()
                               << QString();
    QTest::newRow("text cut short") << QStringLiteral("installer: The install fail") << false << QString()
                                    << QString();
    QTest::newRow("success") << QStringLiteral("installer: The install was successful.") << false << QString()
                             << QString();
    // A localized tool's outcome line gives its reason but leaves the flag to the English text.
    QTest::newRow("German failure line")
        << QStringLiteral("installer: Die Installation ist fehlgeschlagen. (Beim Ausführen der Skripte ist "
                          "ein Fehler aufgetreten.)")
        << false << QString() << QStringLiteral("Beim Ausführen der Skripte ist ein Fehler aufgetreten.");
    QTest::newRow("Chinese failure line")
        << QStringLiteral("installer: 安装失败。(运行软件包“Setup.pkg”中的脚本时出错。)") << false
        << QString() << QStringLiteral("运行软件包“Setup.pkg”中的脚本时出错。");
    QTest::newRow("German failure line without words")
        << QStringLiteral("installer: Die Installation ist fehlgeschlagen.") << false << QString()
        << QString();
    // Parentheses alone are not enough: with no word of failure in front of them, ok is not a
    // reason.
    QTest::newRow("German success line")
        << QStringLiteral("installer: Die Installation war erfolgreich. (ok)") << false << QString()
        << QString();
    // The failure word has to come before the parentheses; inside them it does not make the line
    // an outcome.
    QTest::newRow("failure word only inside the parentheses")
        << QStringLiteral("installer: Paketname ist Setup (fehlgeschlagen)") << false << QString()
        << QString();
    // Status lines are phase text for the panel, so a localized failure text in one gives no
    // reason.
    QTest::newRow("German failure text in a status line")
        << QStringLiteral("installer:STATUS:Die Installation ist fehlgeschlagen. (x)") << false
        << QStringLiteral("Die Installation ist fehlgeschlagen. (x)") << QString();
}

void TestInstallerOutput::failureRule() {
    QFETCH(QString, line);
    QFETCH(bool, failed);
    QFETCH(QString, untranslatedText);
    QFETCH(QString, reason);

    std::atomic<bool> flag{false};
    InstallerOutputRules rules(flag, markedLookup);
    // Version 10.7 leaves texts untranslated, so the expected status texts are the tool's own
    // words.
    rules.startRun(10, 7);
    // Moves the progress off its start value, so the check for 30 below shows that the line under
    // test neither changed nor reset it.
    rules.apply(QStringLiteral("installer:%30"));
    const ProgressRecord record = rules.apply(line);
    QCOMPARE(flag.load(), failed);
    QCOMPARE(record.progressValue, 30);
    QCOMPARE(record.progressString, untranslatedText);
    QCOMPARE(rules.failureReason(), reason);
    // The free function, given the line alone, must agree with what the rules object kept from the
    // run.
    QCOMPARE(failureReason(line), reason);
}

// Follows one rules object through three runs. Within a run the flag, once set, stays set and the
// first reason is kept; startRun is what clears both.
void TestInstallerOutput::failureFlagLastsUntilNextRun() {
    std::atomic<bool> flag{false};
    InstallerOutputRules rules(flag, markedLookup);
    rules.startRun(13, 0);
    rules.apply(QStringLiteral("installer: The install failed. (The first reason.)"));
    rules.apply(QStringLiteral("installer: The install failed. (A later reason.)"));
    // Neither this success line nor the next one may take back the failure already reported.
    rules.apply(QStringLiteral("installer:PHASE:The software was successfully installed."));
    rules.apply(QStringLiteral("installer: The install was successful."));
    QVERIFY(flag.load());
    QCOMPARE(rules.failureReason(), QStringLiteral("The first reason.")); // the failure that decided

    // A reason comes from the first line that gives one: the English failure line decides the
    // outcome, a localized one before it may already have said why.
    rules.startRun(13, 0);
    rules.apply(QStringLiteral("installer: Die Installation ist fehlgeschlagen. (Kein Platz.)"));
    // This line sets the flag but has no parentheses, so it must not replace the reason kept from
    // the line before.
    rules.apply(QStringLiteral("installer: The install failed."));
    QVERIFY(flag.load());
    QCOMPARE(rules.failureReason(), QStringLiteral("Kein Platz."));

    // A new run starts from scratch, flag included.
    QCOMPARE(rules.apply(QStringLiteral("installer:%30")).progressValue, 30);
    // Confirms that there is a direct mode for the next startRun to undo; otherwise the checks
    // after it would prove nothing.
    QVERIFY(rules.directMode());
    rules.startRun(10, 7);
    QVERIFY(!flag.load());
    QVERIFY(rules.failureReason().isEmpty());
    QCOMPARE(rules.progressValue(), 10.0);
    QVERIFY(rules.firstPercentLinePending());
    QVERIFY(!rules.directMode());
    QVERIFY(!rules.translationEnabled());
    // 0 picks scaled mode afresh, so 0.5 then gives 5 + 47.5 = 52.5. Had direct mode survived the
    // restart, 0.5 would leave the bar at 10.
    QCOMPARE(rules.apply(QStringLiteral("installer:%0")).progressValue, 10);
    QCOMPARE(rules.apply(QStringLiteral("installer:%0.5")).progressValue, 52);
}

// Translation is off only for major version 10 with a minor version below 8. It is not a general
// test for old systems: 9.5 has it on.
void TestInstallerOutput::translationSwitch_data() {
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("translated");
    const int min = std::numeric_limits<int32_t>::min();
    const int max = std::numeric_limits<int32_t>::max();

    QTest::newRow("10.0") << 10 << 0 << false;
    QTest::newRow("10.7") << 10 << 7 << false;
    QTest::newRow("10.8") << 10 << 8 << true;
    QTest::newRow("10.15") << 10 << 15 << true;
    // The minor version is compared as a signed number, so every negative one lies below 8; read
    // as unsigned, −1 would be huge and turn translation on.
    QTest::newRow("10 with negative minor") << 10 << -1 << false;
    QTest::newRow("10 with lowest minor") << 10 << min << false;
    QTest::newRow("10 with highest minor") << 10 << max << true;
    QTest::newRow("9.5") << 9 << 5 << true;
    QTest::newRow("11.0") << 11 << 0 << true;
    QTest::newRow("-10.5") << -10 << 5 << true;
    QTest::newRow("0.0") << 0 << 0 << true;
}

void TestInstallerOutput::translationSwitch() {
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, translated);

    std::atomic<bool> failed{false};
    InstallerOutputRules rules(failed, markedLookup);
    rules.startRun(major, minor);
    QCOMPARE(rules.translationEnabled(), translated);
    // Checks the effect as well as the switch, so the two cannot disagree unnoticed.
    QCOMPARE(rules.apply(QStringLiteral("installer:STATUS:Validating packages…")).progressString,
             translated ? QStringLiteral("«PHASE_ValidatePkgs»") : QStringLiteral("Validating packages…"));
}

// Without a lookup function the key itself becomes the text, so the rules must test for one before
// calling it.
void TestInstallerOutput::missingLookupYieldsKey() {
    std::atomic<bool> failed{false};
    InstallerOutputRules rules(failed, nullptr);
    rules.startRun(13, 0);
    QCOMPARE(rules.apply(QStringLiteral("installer:PHASE:Writing files…")).progressString,
             QStringLiteral("PHASE_WriteFiles"));
}

// The rules remember an answer for the length of a run. The lambda captures the language and the
// counter by reference, so the test can change the table and count the calls from outside.
void TestInstallerOutput::lookupAnswersHoldForOneRun() {
    QString language = QStringLiteral("en");
    int lookups = 0;
    std::atomic<bool> failed{false};
    InstallerOutputRules rules(failed, [&](const QString& key) {
        ++lookups;
        return language + u':' + key;
    });
    const QString line = QStringLiteral("installer:PHASE:Writing files…");
    rules.startRun(13, 0);
    QCOMPARE(rules.apply(line).progressString, QStringLiteral("en:PHASE_WriteFiles"));
    QCOMPARE(rules.apply(line).progressString, QStringLiteral("en:PHASE_WriteFiles"));
    // Two lines but one call: the second text came from memory. It also shows that the other keys
    // were not looked up in advance.
    QCOMPARE(lookups, 1);

    // A table changed between runs is seen by the next run.
    language = QStringLiteral("de");
    rules.startRun(13, 0);
    QCOMPARE(rules.apply(line).progressString, QStringLiteral("de:PHASE_WriteFiles"));
    // Exactly one more call: startRun dropped the remembered answer, and the key was asked for
    // again.
    QCOMPARE(lookups, 2);
}

// The splitter keeps at most DefaultMaxLineBytes of a line and drops the rest up to the line end,
// so an endless line costs bounded memory and still gives just one record.
void TestInstallerOutput::overlongLineIsOneRecord() {
    // A failure line far over the cap still counts, and the line after it is read as usual.
    const qsizetype cap = LineSplitter::DefaultMaxLineBytes;
    QByteArray output = "installer:%20\ninstaller: The install failed. (";
    // E5 opens a three-byte character, and here no byte completes it, so the filler is invalid
    // UTF-8 throughout as well as twice as long as the cap.
    output.append(QByteArray(cap * 2, '\xE5'));
    output.append(")\ninstaller:%25\n");
    // Feeds pieces of 64 KiB, so the state of the line has to hold across calls to feed.
    const RunResult run = interpret(output, 13, 0, 64 * 1024);
    QCOMPARE(run.records.size(), 3);
    // The dropped part neither became a record of its own nor swallowed the next line.
    QCOMPARE(run.records[2].progressValue, 25);
    QVERIFY(run.failed);

    // The part beyond the cap is dropped: a failure text there is not seen.
    QByteArray late(cap, 'x');
    // The filler has exactly cap bytes, so the failure text begins with the first byte that is
    // dropped.
    late.append("installer: The install failed.\n");
    const RunResult lateRun = interpret(late, 13, 0);
    QCOMPARE(lateRun.records.size(), 1);
    QVERIFY(!lateRun.failed);
}

// Creates a main function without an application object, so tests added here cannot rely on an
// event loop. The moc include below it is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_APPLESS_MAIN(TestInstallerOutput)
#include "tst_installeroutput.moc"
