#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <limits>
#include <optional>
#include <utility>

namespace lindrel::engine {

// The full text of the log window: the application log, then the mirrored install log.
QString fullLogText(const QString& applicationLog, const QString& installLog);

// The same, with the install log given as UTF-8 bytes a piece at a time, each decoded straight into
// its place: a long log needs no buffer of its bytes, and is copied once. A piece may end inside a
// character; a byte order mark counts as one only at the very start.
class FullLogTextBuilder {
public:
    // `expectedBytes`, the install log's size as far as it is known, sizes the text once. `prepare`,
    // when given, is called on that fresh storage (its address and size in bytes) before anything is
    // written there.
    FullLogTextBuilder(const QString& applicationLog, qsizetype expectedBytes,
                       void (*prepare)(void*, qsizetype) = nullptr);

    void append(QByteArrayView piece);
    // The text; nullopt when the bytes were not valid UTF-8 (a character cut off at the end included).
    std::optional<QString> finish() &&;

private:
    void decode(QByteArrayView bytes);

    QString text_;
    qsizetype end_ = 0;  // where the text written so far ends
    char cut_[4] = {};   // the start of a character that the last piece cut off
    qsizetype cutSize_ = 0;
    bool atStart_ = true; // nothing decoded yet: a byte order mark here is dropped
    bool invalid_ = false;
};

// Splits at every character of the newline set (U+000A..U+000D, U+0085, U+2028, U+2029); each
// one ends a line, so "\r\n" leaves an empty line between and a final line feed an empty last line.
QStringList splitLogLines(const QString& text);

// Whether the line holds the term as a run of the same UTF-16 units: case-sensitive, no folding.
// An empty term is found nowhere.
bool lineContains(QStringView line, QStringView term);

// Splits a text as splitLogLines does, a bounded amount at a time, so that a window can go on
// answering while a long log is split.
class LogLineSplitter {
public:
    explicit LogLineSplitter(QString text) : text_(std::move(text)) {}

    // Splits at most about `units` more UTF-16 units of the text. True once the whole text is split.
    bool splitSome(qsizetype units);
    bool atEnd() const { return done_; }
    // The lines split so far; all of them once atEnd().
    const QStringList& lines() const { return lines_; }
    QStringList takeLines() { return std::exchange(lines_, QStringList()); }

private:
    QString text_;
    QStringList lines_;
    qsizetype start_ = 0; // where the line being split begins
    bool done_ = false;
};

// The lines that contain the term, each preceded by a line feed, given a part at a time so that a
// window can show the first ones while the rest are still being looked for.
class LogFilter {
public:
    // With keepMatches, the matching lines are kept as well (matches()).
    LogFilter(QStringList lines, QString term, bool keepMatches = false)
        : lines_(std::move(lines)), term_(std::move(term)), keepMatches_(keepMatches) {}

    // The next matching lines: at least `size` UTF-16 units of them unless the lines run out, or
    // fewer (even none) once `maxLines` lines have been looked at. Empty once every line has been
    // looked at.
    QString next(qsizetype size, qsizetype maxLines = std::numeric_limits<qsizetype>::max());
    bool atEnd() const { return line_ >= lines_.size(); }

    const QString& term() const { return term_; }
    // With keepMatches, the lines that matched so far, in order; all of them once atEnd(). A longer
    // term that contains this one matches only among these.
    const QStringList& matches() const { return matches_; }

private:
    QStringList lines_;
    QString term_;
    QStringList matches_;
    bool keepMatches_;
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
