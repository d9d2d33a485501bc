#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>

namespace lindrel::engine {

// The full text of the log window: the application log, then the mirrored install log.
QString fullLogText(const QString& applicationLog, const QString& installLog);

// Splits at every character of the newline set (U+000A..U+000D, U+0085, U+2028, U+2029); each
// one ends a line, so "\r\n" leaves an empty line between and a final line feed an empty last line.
QStringList splitLogLines(const QString& text);

// Whether the line holds the term as a run of the same UTF-16 units: case-sensitive, no folding.
// An empty term is found nowhere.
bool lineContains(QStringView line, QStringView term);

// The lines that contain the term, each preceded by a line feed, given a part at a time so that a
// window can show the first ones while the rest are still being looked for.
class LogFilter {
public:
    LogFilter(QStringList lines, QString term) : lines_(std::move(lines)), term_(std::move(term)) {}

    // The next matching lines: at least `size` UTF-16 units of them unless the lines run out. Empty
    // once every line has been looked at.
    QString next(qsizetype size);

private:
    QStringList lines_;
    QString term_;
    qsizetype line_ = 0; // the first line not looked at yet
};

// All of the filtered text at once. A term shorter than 2 UTF-16 units is no filter: the caller shows
// the full text. Linear in the size of the log.
QString filterLogLines(const QStringList& lines, const QString& term);

// Terms this short show the full text.
inline bool isFilterTerm(QStringView term) {
    return term.size() >= 2;
}

} // namespace lindrel::engine
