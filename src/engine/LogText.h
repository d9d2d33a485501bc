#pragma once

#include <QString>
#include <QStringList>

namespace lindrel::engine {

// The full text of the log window: the application log, then the mirrored install log.
QString fullLogText(const QString& applicationLog, const QString& installLog);

// Splits at every character of the newline set (U+000A..U+000D, U+0085, U+2028, U+2029); each
// one ends a line, so "\r\n" leaves an empty line between and a final line feed an empty last line.
QStringList splitLogLines(const QString& text);

// The lines that contain the term (case-sensitive plain substring), each preceded by a line feed.
// A term shorter than 2 UTF-16 units is no filter: the caller shows the full text. Linear in the
// size of the log.
QString filterLogLines(const QStringList& lines, const QString& term);

// Terms this short show the full text.
inline bool isFilterTerm(const QString& term) {
    return term.size() >= 2;
}

} // namespace lindrel::engine
