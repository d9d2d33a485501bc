// Arbitrary bytes, cut into arbitrary pieces, through line splitting, preparation and the installer
// output rules. Checks that every line gives one record, that the value never goes down, that each
// record carries the truncated value, that the cut does not matter, and that the failure flag and
// the numbers agree with plain reference readings.

#include "engine/InstallerOutput.h"
#include "engine/LineSplitter.h"

#include "FuzzCheck.h"

#include <QString>
#include <cmath>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <random>
#include <string>
#include <vector>

using namespace lindrel::engine;

namespace {

using fuzzcheck::check;
using fuzzcheck::fail;

// Wraps the key in angle brackets, so that interpret can tell looked-up text by its leading '<':
// the key "a" gives "<a>".
QString lookup(const QString& key) {
    return QStringLiteral("<") + key + QStringLiteral(">");
}

// The number after the progress prefix read the plain way: the longest leading
// [blanks][sign]digits[.digits] handed to strtod, which in the C locale reads exactly that.
double referenceNumber(QStringView text) {
    // Each character is compared with an ASCII sign or digit before it is narrowed to char, so the
    // narrowing loses nothing. An exponent is not copied: " -12.5e3" hands "-12.5" to strtod and
    // reads as -12.5.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number += char(text[i++].unicode());
    bool anyDigit = false;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        number += char(text[i++].unicode());
        anyDigit = true;
    }
    // Digits may be missing on either side of the point: ".5" reads as 0.5 and "5." as 5. A lone
    // sign or point leaves anyDigit false and reads as 0.
    if (i < text.size() && text[i] == u'.') {
        number += '.';
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            number += char(text[i++].unicode());
            anyDigit = true;
        }
    }
    return anyDigit ? std::strtod(number.c_str(), nullptr) : 0.0;
}

// What one pass over the input yields, kept so that the pass in pieces can be compared with the
// pass in one piece.
struct Run {
    std::vector<ProgressRecord> records;
    bool failed = false;
    bool failureTextSeen = false;
};

// Feeds the bytes piece by piece and checks the rules' state around every line. The cuts must be
// ascending offsets within the bytes, since each piece's length is the difference of two
// neighbours; without cuts everything goes in at once.
Run interpret(const std::string& bytes, const std::vector<size_t>& cuts, qsizetype cap, bool translate) {
    // Starts out true, so that the check after startRun shows that the flag really is reset.
    std::atomic<bool> failed{true};
    InstallerOutputRules rules(failed, lookup);
    rules.startRun(10, translate ? 8 : 7);
    check(!failed.load(), "startRun clears the failure flag");

    Run run;
    LineSplitter splitter(cap);
    QString prepared;
    // Read after startRun, so that the first line too is compared with the value the run starts
    // from.
    double previous = rules.progressValue();
    bool wasFirstPending = true;
    bool wasDirect = false;
    const auto onLine = [&](QByteArrayView line) {
        check(line.size() <= cap, "a line keeps at most the cap");
        check(!line.contains('\n'), "a line holds no line feed");

        // The same buffer serves all lines of a pass; text left over from a longer earlier line
        // would show up against the freshly prepared copy.
        prepareLine(line, prepared);
        check(prepared == prepareLine(line), "buffer reuse changes nothing");
        if (!prepared.isEmpty()) {
            check(!isNewlineCharacter(prepared.front()), "no newline at the start");
            check(!isNewlineCharacter(prepared.back()), "no newline at the end");
        }
        run.failureTextSeen = run.failureTextSeen ||
                              prepared.contains(QLatin1StringView("installer: The install failed")) ||
                              prepared.contains(QLatin1StringView("installer: The upgrade failed"));
        // The prefix has 11 characters and something must follow it: "installer:%" alone is no
        // progress line, while "installer:%42" leaves "42" for both number readers.
        const bool progressLine =
            prepared.size() > 11 && prepared.startsWith(QLatin1StringView("installer:%"));
        if (progressLine) {
            const QStringView numberText = QStringView(prepared).sliced(11);
            const double number = readDecimalNumber(numberText);
            const double reference = referenceNumber(numberText);
            // Results that strtod leaves subnormal may read as 0; both are below any progress.
            check(number == reference || (std::fabs(number) < 1e-300 && std::fabs(reference) < 1e-300),
                  "number reading agrees with strtod on the same digits");
        }

        const ProgressRecord record = rules.apply(prepared);
        run.records.push_back(record);

        // Comes before the comparisons: those are false for NaN too and would report it as a
        // falling value.
        check(!std::isnan(rules.progressValue()), "progress value is a number");
        check(rules.progressValue() >= previous, "progress value never goes down");
        check(rules.progressValue() >= InstallerOutputRules::StartProgressValue, "never below the start");
        check(record.progressValue == truncateToInt32(rules.progressValue()),
              "record carries the truncated value");
        // The current record is already stored, so the one before it sits at size() - 2.
        if (run.records.size() > 1)
            check(record.progressValue >= run.records[run.records.size() - 2].progressValue,
                  "record values never go down");
        check(wasFirstPending || !rules.firstPercentLinePending(), "first-line flag never comes back");
        check(rules.firstPercentLinePending() == (wasFirstPending && !progressLine),
              "first-line flag clears at the first progress line only");
        check(wasFirstPending || rules.directMode() == wasDirect,
              "mode is fixed after the first progress line");
        check(progressLine || rules.directMode() == wasDirect, "only a progress line chooses the mode");
        if (!translate && !record.progressString.isEmpty())
            check(prepared.endsWith(record.progressString), "untranslated text is the end of the line");
        if (translate && !record.progressString.isEmpty())
            check(record.progressString.startsWith(u'<'), "translated text comes from the lookup");
        // Updated last, because the checks above compare the state before this line with the state
        // after it.
        previous = rules.progressValue();
        wasFirstPending = rules.firstPercentLinePending();
        wasDirect = rules.directMode();
    };

    size_t at = 0;
    for (const size_t cut : cuts) {
        splitter.feed(QByteArrayView(bytes.data() + at, qsizetype(cut - at)), onLine);
        at = cut;
    }
    // The rest after the last cut. finish then ends the input, and only after it is the failure
    // flag read, as the last line may lack its line feed and still set it.
    splitter.feed(QByteArrayView(bytes.data() + at, qsizetype(bytes.size() - at)), onLine);
    splitter.finish(onLine);
    run.failed = failed.load();
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool translate = provider.ConsumeBool();
    // A small cap lets even short inputs contain lines longer than it. Both passes get the same
    // cap, so their records must still agree.
    const qsizetype cap = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<qsizetype>(1, 64)
                                                 : LineSplitter::DefaultMaxLineBytes;
    const uint32_t seed = provider.ConsumeIntegral<uint32_t>();
    const std::string bytes = provider.ConsumeRemainingBytesAsString();

    std::vector<size_t> cuts;
    std::minstd_rand random(seed);
    // Steps of 1 to 48 bytes, so no piece is empty. For 100 bytes, steps of 30, 40 and 35 give
    // cuts at 30 and 70; 105 lies past the end and stops the loop.
    for (size_t at = 0; !bytes.empty();) {
        at += 1 + random() % 48;
        if (at >= bytes.size())
            break;
        cuts.push_back(at);
    }

    const Run cut = interpret(bytes, cuts, cap, translate);
    const Run whole = interpret(bytes, {}, cap, translate);

    // Counts line feeds, plus one for an unterminated last line: "a\nb" is two lines, "a\n" one,
    // "\n\n" two empty ones and no input none.
    size_t lines = 0;
    for (const char c : bytes)
        lines += c == '\n';
    if (!bytes.empty() && bytes.back() != '\n')
        ++lines;
    check(cut.records.size() == lines, "one record per line");
    check(whole.records.size() == lines, "one record per line, output in one piece");
    check(cut.records == whole.records, "the cut does not change the records");
    check(cut.failed == whole.failed, "the cut does not change the outcome");
    // Checking one pass is enough here, as both flags were just found equal.
    check(cut.failed == cut.failureTextSeen, "failure flag set exactly when a failure text was seen");
    return 0;
}
