#include "LogText.h"

#include <QStringMatcher>

namespace lindrel::engine {

namespace {

bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString fullLogText(const QString& applicationLog, const QString& installLog) {
    // Multi-argument arg() substitutes in one pass, so a "%1" inside a log stays as it is.
    return QStringLiteral("Lindrel Logs:\n%1\n\n\nInstaller Logs:\n%2").arg(applicationLog, installLog);
}

QStringList splitLogLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (isNewline(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QString filterLogLines(const QStringList& lines, const QString& term) {
    const QStringMatcher matcher(term, Qt::CaseSensitive);
    QString result;
    for (const QString& line : lines) {
        if (matcher.indexIn(line) >= 0) {
            result += QLatin1Char('\n');
            result += line;
        }
    }
    return result;
}

} // namespace lindrel::engine
