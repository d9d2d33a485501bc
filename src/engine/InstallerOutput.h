#pragma once

#include "Newline.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace lindrel::engine {

// What the progress panel is given for one line of installer output. An empty progressString
// leaves the shown phase text unchanged.
struct ProgressRecord {
    int32_t progressValue = 0;
    QString progressString;

    friend bool operator==(const ProgressRecord&, const ProgressRecord&) = default;
};

// Looks up the localized text of a key; a key missing from the table yields the key itself.
using LocalizedLookup = std::function<QString(const QString& key)>;

// One line of installer output as text: UTF-8 with each invalid sequence replaced by U+FFFD, so that
// a stray byte never hides the rest of the line; newline characters (U+000A..U+000D, U+0085, U+2028,
// U+2029) removed at both ends, blanks and tabs kept.
QString prepareLine(QByteArrayView line);
// The same into text, whose buffer is reused from line to line.
void prepareLine(QByteArrayView line, QString& text);

// Reads a decimal number at the start of text: white space skipped, optional sign, digits with an
// optional fraction after a full stop (whatever the locale). No exponent, hex, infinity or NaN; the
// rest of the text is ignored, and text that does not begin with a number reads as 0. A value too
// large for a double reads as an infinity of its sign.
double readDecimalNumber(QStringView text);

// Truncates toward zero; values beyond the signed 32-bit range saturate, NaN gives 0.
int32_t truncateToInt32(double value);

// What the tool says in parentheses after its failure text ("The install failed. (An error occurred
// while running scripts.)"), as it wrote it; empty when the line has no failure text or says no more.
// A localized tool's outcome line counts as well ("installer: Die Installation ist fehlgeschlagen.
// (…)"), though only the English text marks the installation as failed.
QString failureReason(QStringView line);

// The rules that turn prepared lines of the installer's machine-readable output ("-verboseR") into
// progress records, and that notice a failed installation. One object serves one run at a time;
// lines are applied one after the other on a single thread.
class InstallerOutputRules {
public:
    static constexpr double StartProgressValue = 10.0;
    static constexpr size_t PhaseRowCount = 9;

    // installFailed is the caller's failure flag: cleared by startRun, set by a failure line, read
    // by another thread once the run is over.
    InstallerOutputRules(std::atomic<bool>& installFailed, LocalizedLookup lookup);

    // Puts the run state to its start values before the tool is launched. Old systems (10.0 to
    // 10.7) write phase texts the panel shows as they stand; later ones are translated.
    void startRun(int32_t osVersionMajor, int32_t osVersionMinor);

    // Exactly one record per line, whatever the line holds.
    ProgressRecord apply(const QString& preparedLine);

    double progressValue() const { return progressValue_; }
    bool firstPercentLinePending() const { return firstPercentLine_; }
    bool directMode() const { return directMode_; }
    bool translationEnabled() const { return translate_; }
    // The reason the run's first failure line gave, or the first that gave one, in English or in the
    // user's language.
    const QString& failureReason() const { return failureReason_; }

private:
    QString translatePhase(std::u16string_view phaseText);

    std::atomic<bool>& installFailed_;
    LocalizedLookup lookup_;
    std::array<std::optional<QString>, PhaseRowCount> translatedPhases_;
    double progressValue_ = StartProgressValue;
    bool firstPercentLine_ = true;
    bool directMode_ = false;
    bool translate_ = true;
    QString failureReason_;
};

} // namespace lindrel::engine
