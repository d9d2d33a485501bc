#include "engine/InstallerOutput.h"

#include <QStringDecoder>
#include <QVarLengthArray>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace lindrel::engine {

namespace {

using namespace std::string_view_literals;

constexpr std::u16string_view ToolPrefix = u"installer:"sv;
constexpr std::u16string_view PercentPrefix = u"installer:%"sv;
constexpr std::u16string_view PhasePrefix = u"installer:PHASE:"sv;
constexpr std::u16string_view StatusPrefix = u"installer:STATUS:"sv;
// The tool's own success phase: the panel keeps its text instead.
constexpr std::u16string_view SuccessPhase = u"installer:PHASE:The software was successfully installed"sv;
// Both failure texts begin alike; one search finds either.
constexpr std::u16string_view FailureLead = u"installer: The "sv;
constexpr std::u16string_view InstallFailedTail = u"install failed"sv;
constexpr std::u16string_view UpgradeFailedTail = u"upgrade failed"sv;

// Below this, a first progress number is taken for a fraction of one and scaled.
constexpr double DirectModeThreshold = 0.08;

struct PhaseRow {
    std::u16string_view prefix;
    QString key;
};

// Order matters: the first row whose text begins the phase text wins.
const std::array<PhaseRow, InstallerOutputRules::PhaseRowCount>& phaseTable() {
    static const std::array<PhaseRow, InstallerOutputRules::PhaseRowCount> table{{
        {u"Writing files"sv, QStringLiteral("PHASE_WriteFiles")},
        {u"Running package scripts"sv, QStringLiteral("PHASE_RunScripts")},
        {u"Preparing for install"sv, QStringLiteral("PHASE_PrepareInstall")},
        {u"Preparing the disk"sv, QStringLiteral("PHASE_PrepareDisk")},
        {u"Waiting for other"sv, QStringLiteral("PHASE_Wait")},
        {u"Configuring"sv, QStringLiteral("PHASE_Configure")},
        {u"Validating"sv, QStringLiteral("PHASE_ValidatePkgs")},
        {u"Running installer"sv, QStringLiteral("PHASE_RunInstallActions")},
        {u"Finishing the Install"sv, QStringLiteral("PHASE_FinishInstall")},
    }};
    return table;
}

std::u16string_view toStd(QStringView text) {
    return {text.utf16(), size_t(text.size())};
}

// Line-end bytes; in UTF-8 they never occur inside a multi-byte character.
bool isNewlineByte(char c) {
    return c >= '\n' && c <= '\r';
}

const char16_t* skipDigits(const char16_t* p, const char16_t* end) {
    while (p != end && *p >= u'0' && *p <= u'9')
        ++p;
    return p;
}

bool isAscii(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    uint64_t any = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; p != end; ++p)
        any |= uchar(*p);
    return (any & 0x8080808080808080u) == 0;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size() * 2) == 0;
}

// Looks for the capital T of "The" with Qt's vectorised character search, then checks around it.
// Where the failure text ends, or -1 without one.
qsizetype failureTextEnd(QStringView line) {
    const std::u16string_view text(line.utf16(), size_t(line.size()));
    const qsizetype shortest = qsizetype(FailureLead.size() + InstallFailedTail.size());
    constexpr qsizetype leadToT = qsizetype(FailureLead.size()) - 4;
    for (qsizetype t = line.indexOf(u'T', leadToT); t >= 0 && line.size() - (t - leadToT) >= shortest;
         t = line.indexOf(u'T', t + 1)) {
        const std::u16string_view candidate = text.substr(size_t(t - leadToT));
        if (startsWith(candidate, FailureLead)) {
            const std::u16string_view tail = candidate.substr(FailureLead.size());
            if (startsWith(tail, InstallFailedTail) || startsWith(tail, UpgradeFailedTail))
                return t - leadToT + qsizetype(FailureLead.size() + InstallFailedTail.size());
        }
    }
    return -1;
}

bool containsFailureText(QStringView line) {
    return failureTextEnd(line) >= 0;
}

// The tool's outcome line in the user's language, as localized tools write it ("installer: Die
// Installation ist fehlgeschlagen. (…)"): it begins like the English one, and says "failed" in its
// own words before any reason. It gives a reason only; the flag stays with the English text.
constexpr std::u16string_view OutcomeLead = u"installer: "sv;
constexpr std::array<std::u16string_view, 2> LocalizedFailedWords{u"fehlgeschlagen"sv, u"\u5931\u8d25"sv};

qsizetype localizedFailureTextEnd(QStringView line) {
    if (!startsWith(toStd(line), OutcomeLead))
        return -1;
    const qsizetype open = line.indexOf(u'(');
    const QStringView said = open < 0 ? line : line.first(open);
    for (const std::u16string_view word : LocalizedFailedWords) {
        const qsizetype at = said.indexOf(QStringView(word.data(), qsizetype(word.size())));
        if (at >= 0)
            return at + qsizetype(word.size());
    }
    return -1;
}

// Exact powers of ten: with at most 15 digits the quotient below is the correctly rounded value.
constexpr std::array<double, 16> PowersOfTen{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

} // namespace

void prepareLine(QByteArrayView line, QString& text) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isNewlineByte(line[begin]))
        ++begin;
    while (end > begin && isNewlineByte(line[end - 1]))
        --end;
    const QByteArrayView bytes = line.sliced(begin, end - begin);

    // The buffer of text is reused from line to line, sparing an allocation per line.
    if (isAscii(bytes)) {
        text = QLatin1StringView(bytes.data(), bytes.size());
        return; // an ASCII line has no newline characters left at its ends
    }

    // Invalid sequences and an incomplete character at the end become U+FFFD. A byte-order mark is
    // kept as a character like any other.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    text.resize(decoder.requiredSpace(bytes.size()));
    const QChar* decodedEnd = decoder.appendToBuffer(text.data(), bytes);
    qsizetype last = decodedEnd - text.constData();
    qsizetype first = 0;
    while (first < last && isNewlineCharacter(text[first]))
        ++first;
    while (last > first && isNewlineCharacter(text[last - 1]))
        --last;
    text.truncate(last);
    if (first > 0)
        text.remove(0, first);
}

QString prepareLine(QByteArrayView line) {
    QString text;
    prepareLine(line, text);
    return text;
}

namespace {

// Numbers too long for the exact fast path. Only ASCII digits and one full stop reach from_chars,
// so its exponent, "inf" and "nan" forms can never be taken; it gives the correctly rounded value.
Q_NEVER_INLINE double readLongNumber(QStringView integerDigits, QStringView fractionDigits) {
    QVarLengthArray<char, 64> ascii;
    bool nonZeroInteger = false;
    if (integerDigits.isEmpty())
        ascii.append('0');
    for (const QChar c : integerDigits) {
        ascii.append(char(c.unicode()));
        nonZeroInteger = nonZeroInteger || c != u'0';
    }
    if (!fractionDigits.isEmpty()) {
        ascii.append('.');
        for (const QChar c : fractionDigits)
            ascii.append(char(c.unicode()));
    }
    double value = 0.0;
    const auto result =
        std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // A number of one or more can only overflow, a smaller one only underflow.
        return nonZeroInteger ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return result.ec == std::errc() ? value : 0.0;
}

} // namespace

double readDecimalNumber(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end && QChar::isSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    const char16_t* const integerBegin = p;
    p = skipDigits(p, end);
    const char16_t* const integerEnd = p;
    const char16_t* fractionBegin = p;
    if (p != end && *p == u'.') {
        fractionBegin = ++p;
        p = skipDigits(p, end);
    }
    const char16_t* const fractionEnd = p;
    const qsizetype integerDigits = integerEnd - integerBegin;
    const qsizetype fractionDigits = fractionEnd - fractionBegin;
    if (integerDigits == 0 && fractionDigits == 0)
        return 0.0;

    double value = 0.0;
    if (integerDigits + fractionDigits < qsizetype(PowersOfTen.size())) {
        // The usual "12.500000": exact in a 64-bit integer, then one correctly rounded division.
        uint64_t digits = 0;
        for (const char16_t* d = integerBegin; d != integerEnd; ++d)
            digits = digits * 10 + uint64_t(*d - u'0');
        for (const char16_t* d = fractionBegin; d != fractionEnd; ++d)
            digits = digits * 10 + uint64_t(*d - u'0');
        value = double(digits) / PowersOfTen[size_t(fractionDigits)];
    } else {
        value =
            readLongNumber(QStringView(integerBegin, integerEnd), QStringView(fractionBegin, fractionEnd));
    }
    return negative ? -value : value;
}

int32_t truncateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

QString failureReason(QStringView line) {
    qsizetype end = failureTextEnd(line);
    if (end < 0)
        end = localizedFailureTextEnd(line);
    if (end < 0)
        return {};
    const qsizetype open = line.indexOf(u'(', end);
    if (open < 0)
        return {};
    const qsizetype close = line.lastIndexOf(u')');
    const QStringView inside = close > open ? line.sliced(open + 1, close - open - 1) : line.sliced(open + 1);
    return inside.trimmed().toString();
}

InstallerOutputRules::InstallerOutputRules(std::atomic<bool>& installFailed, LocalizedLookup lookup)
    : installFailed_(installFailed), lookup_(std::move(lookup)) {}

void InstallerOutputRules::startRun(int32_t osVersionMajor, int32_t osVersionMinor) {
    progressValue_ = StartProgressValue;
    firstPercentLine_ = true;
    directMode_ = false;
    translate_ = !(osVersionMajor == 10 && osVersionMinor <= 7);
    translatedPhases_ = {};
    failureReason_.clear();
    installFailed_.store(false);
}

ProgressRecord InstallerOutputRules::apply(const QString& preparedLine) {
    const std::u16string_view line = toStd(preparedLine);
    std::u16string_view phaseText;

    if (startsWith(line, ToolPrefix)) {
        if (line.size() > PercentPrefix.size() && startsWith(line, PercentPrefix)) {
            const double number =
                readDecimalNumber(QStringView(preparedLine).sliced(qsizetype(PercentPrefix.size())));
            if (firstPercentLine_ && number > DirectModeThreshold)
                directMode_ = true;
            // Scaled mode maps 0..1 onto 5..100.
            const double candidate = directMode_ ? number : number * 95.0 + 5.0;
            if (candidate >= progressValue_)
                progressValue_ = candidate;
            firstPercentLine_ = false;
        } else if (line.size() > PhasePrefix.size() && startsWith(line, PhasePrefix) &&
                   !startsWith(line, SuccessPhase)) {
            phaseText = line.substr(PhasePrefix.size());
        } else if (line.size() > StatusPrefix.size() && startsWith(line, StatusPrefix)) {
            phaseText = line.substr(StatusPrefix.size());
        }
    }

    if (containsFailureText(preparedLine)) {
        // The first failure decides the outcome, and so gives its reason, unless it gives none.
        if (!installFailed_.exchange(true) || failureReason_.isEmpty()) {
            QString reason = engine::failureReason(preparedLine);
            if (!reason.isEmpty())
                failureReason_ = std::move(reason);
        }
    } else if (failureReason_.isEmpty() && startsWith(line, OutcomeLead)) {
        // A failure line in the user's language: its reason, for a run that fails by its status.
        failureReason_ = engine::failureReason(preparedLine);
    }

    ProgressRecord record;
    record.progressValue = truncateToInt32(progressValue_);
    if (!phaseText.empty()) {
        record.progressString = translate_ ? translatePhase(phaseText)
                                           : QString(reinterpret_cast<const QChar*>(phaseText.data()),
                                                     qsizetype(phaseText.size()));
    }
    return record;
}

QString InstallerOutputRules::translatePhase(std::u16string_view phaseText) {
    const auto& table = phaseTable();
    for (size_t row = 0; row < table.size(); ++row) {
        if (startsWith(phaseText, table[row].prefix)) {
            // The table does not change during a run: look each key up once.
            std::optional<QString>& text = translatedPhases_[row];
            if (!text)
                text = lookup_ ? lookup_(table[row].key) : table[row].key;
            return *text;
        }
    }
    return {};
}

} // namespace lindrel::engine
