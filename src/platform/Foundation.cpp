/*
 * Builds text from a format and string arguments, reads an integer from text and words the current
 * time. The functions share no state, and the first two report no failure: what they cannot use is
 * copied through or ends the reading.
 */
#include "Foundation.h"

#include <QDateTime>
#include <QLocale>

#include <limits>

namespace lindrel::platform {

QString stringWithFormat(const QString& format, const QStringList& args) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A "%" that ends the format has no conversion after it and is copied as it stands.
        if (c == u'%' && i + 1 < format.size()) {
            const QChar conversion = format[i + 1];
            if (conversion == u'%') {
                result += u'%';
                ++i;
                continue;
            }
            if (conversion == u'@' && next < args.size()) {
                // Inserted text is not scanned again: an argument "%%" stays two percent signs.
                result += args[next++];
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

int32_t integerValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulated as a negative number, whose range is the larger, then saturated.
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 - (text[i].unicode() - u'0');
        if (value < lowest)
            value = lowest - 1; // keeps it out of range without overflowing
    }
    if (negative)
        return value < lowest ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(value);
    // "2147483648" is held as -2147483648, which fits with a minus sign; negated it is one past
    // the maximum and becomes 2147483647.
    return -value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : static_cast<int32_t>(-value);
}

QString shortDateTimeNow() {
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

} // namespace lindrel::platform
