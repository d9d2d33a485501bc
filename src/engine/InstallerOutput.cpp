#include "engine/InstallerOutput.h"

#include <QStringDecoder>
#include <QVarLengthArray>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace lindrel::engine {

namespace {

constexpr QLatin1StringView PercentPrefix("installer:%");
constexpr QLatin1StringView PhasePrefix("installer:PHASE:");
constexpr QLatin1StringView StatusPrefix("installer:STATUS:");
// The tool's own success phase: the panel keeps its text instead.
constexpr QLatin1StringView SuccessPhase("installer:PHASE:The software was successfully installed");
constexpr QLatin1StringView InstallFailed("installer: The install failed");
constexpr QLatin1StringView UpgradeFailed("installer: The upgrade failed");

// Below this, a first progress number is taken for a fraction of one and scaled.
constexpr double DirectModeThreshold = 0.08;

struct PhaseRow {
    QLatin1StringView prefix;
    QLatin1StringView key;
};

// Order matters: the first row whose text begins the phase text wins.
constexpr std::array<PhaseRow, 9> PhaseTable{{
    {QLatin1StringView("Writing files"), QLatin1StringView("PHASE_WriteFiles")},
    {QLatin1StringView("Running package scripts"), QLatin1StringView("PHASE_RunScripts")},
    {QLatin1StringView("Preparing for install"), QLatin1StringView("PHASE_PrepareInstall")},
    {QLatin1StringView("Preparing the disk"), QLatin1StringView("PHASE_PrepareDisk")},
    {QLatin1StringView("Waiting for other"), QLatin1StringView("PHASE_Wait")},
    {QLatin1StringView("Configuring"), QLatin1StringView("PHASE_Configure")},
    {QLatin1StringView("Validating"), QLatin1StringView("PHASE_ValidatePkgs")},
    {QLatin1StringView("Running installer"), QLatin1StringView("PHASE_RunInstallActions")},
    {QLatin1StringView("Finishing the Install"), QLatin1StringView("PHASE_FinishInstall")},
}};

// Line-end bytes; in UTF-8 they never occur inside a multi-byte character.
bool isNewlineByte(char c) {
    return c >= '\n' && c <= '\r';
}

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

qsizetype skipDigits(QStringView text, qsizetype i) {
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    return i;
}

} // namespace

bool isNewlineCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString prepareLine(QByteArrayView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isNewlineByte(line[begin]))
        ++begin;
    while (end > begin && isNewlineByte(line[end - 1]))
        --end;

    // Stateless: an incomplete character at the end becomes U+FFFD. A byte-order mark is kept as a
    // character like any other, so decoding never drops bytes.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(line.sliced(begin, end - begin));

    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isNewlineCharacter(text[first]))
        ++first;
    while (last > first && isNewlineCharacter(text[last - 1]))
        --last;
    if (first == 0) {
        text.truncate(last);
        return text;
    }
    return text.sliced(first, last - first);
}

double readDecimalNumber(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype integerBegin = i;
    const qsizetype integerEnd = skipDigits(text, i);
    qsizetype fractionBegin = integerEnd;
    qsizetype fractionEnd = integerEnd;
    if (integerEnd < text.size() && text[integerEnd] == u'.') {
        fractionBegin = integerEnd + 1;
        fractionEnd = skipDigits(text, fractionBegin);
    }
    if (integerBegin == integerEnd && fractionBegin == fractionEnd)
        return 0.0;

    // Only ASCII digits and one full stop reach from_chars, so its exponent, "inf" and "nan" forms
    // can never be taken; it gives the correctly rounded value.
    QVarLengthArray<char, 64> ascii;
    bool nonZeroInteger = false;
    if (integerBegin == integerEnd)
        ascii.append('0');
    for (qsizetype k = integerBegin; k < integerEnd; ++k) {
        ascii.append(char(text[k].unicode()));
        nonZeroInteger = nonZeroInteger || text[k] != u'0';
    }
    if (fractionBegin != fractionEnd) {
        ascii.append('.');
        for (qsizetype k = fractionBegin; k < fractionEnd; ++k)
            ascii.append(char(text[k].unicode()));
    }

    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // A number of one or more can only overflow, a smaller one only underflow.
        value = nonZeroInteger ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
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

InstallerOutputRules::InstallerOutputRules(std::atomic<bool>& installFailed, LocalizedLookup lookup)
    : m_installFailed(installFailed), m_lookup(std::move(lookup)) {}

void InstallerOutputRules::startRun(int32_t osVersionMajor, int32_t osVersionMinor) {
    m_progressValue = StartProgressValue;
    m_firstPercentLine = true;
    m_directMode = false;
    m_translate = !(osVersionMajor == 10 && osVersionMinor <= 7);
    m_installFailed.store(false);
}

ProgressRecord InstallerOutputRules::apply(const QString& preparedLine) {
    const QStringView line(preparedLine);

    if (line.size() > PercentPrefix.size() && line.startsWith(PercentPrefix)) {
        const double number = readDecimalNumber(line.sliced(PercentPrefix.size()));
        if (m_firstPercentLine && number > DirectModeThreshold)
            m_directMode = true;
        // Scaled mode maps 0..1 onto 5..100.
        const double candidate = m_directMode ? number : number * 95.0 + 5.0;
        if (candidate >= m_progressValue)
            m_progressValue = candidate;
        m_firstPercentLine = false;
    }

    QStringView phaseText;
    if (line.size() > PhasePrefix.size() && line.startsWith(PhasePrefix) && !line.startsWith(SuccessPhase))
        phaseText = line.sliced(PhasePrefix.size());
    if (line.size() > StatusPrefix.size() && line.startsWith(StatusPrefix))
        phaseText = line.sliced(StatusPrefix.size());

    if (line.contains(InstallFailed) || line.contains(UpgradeFailed))
        m_installFailed.store(true);

    ProgressRecord record;
    record.progressValue = truncateToInt32(m_progressValue);
    if (!phaseText.isEmpty())
        record.progressString = m_translate ? translatePhase(phaseText) : phaseText.toString();
    return record;
}

QString InstallerOutputRules::translatePhase(QStringView phaseText) const {
    for (const PhaseRow& row : PhaseTable) {
        if (phaseText.startsWith(row.prefix)) {
            const QString key(row.key);
            return m_lookup ? m_lookup(key) : key;
        }
    }
    return {};
}

} // namespace lindrel::engine
