#include "LogText.h"

#include "Newline.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace lindrel::engine {

namespace {

// Eight UTF-16 units at a time; GCC and Clang lower this to SSE2 or NEON, or to plain code.
using Units = char16_t __attribute__((vector_size(16)));
constexpr qsizetype UnitsPerStep = 8;

Units broadcast(char16_t u) {
    return Units{u, u, u, u, u, u, u, u};
}

} // namespace

QString fullLogText(const QString& applicationLog, const QString& installLog) {
    // Multi-argument arg() substitutes in one pass, so a "%1" inside a log stays as it is.
    return QStringLiteral("Lindrel Logs:\n%1\n\n\nInstaller Logs:\n%2").arg(applicationLog, installLog);
}

namespace {

// How many bytes the character that starts with this byte takes; 1 for anything that cannot start a
// longer one, which the decoder then judges on its own.
qsizetype utf8Length(char byte) {
    const auto b = static_cast<unsigned char>(byte);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

FullLogTextBuilder::FullLogTextBuilder(const QString& applicationLog, qsizetype expectedBytes,
                                       void (*prepare)(void*, qsizetype)) {
    // The install log comes last, so the text is the head with nothing after it, then the log.
    const QString head = fullLogText(applicationLog, QString());
    const QStringDecoder sizer(QStringConverter::Utf8);
    text_.resize(head.size() + sizer.requiredSpace(std::max<qsizetype>(expectedBytes, 0))); // not filled in
    if (prepare)
        prepare(text_.data(), text_.size() * qsizetype(sizeof(QChar)));
    std::copy(head.cbegin(), head.cend(), text_.begin());
    end_ = head.size();
}

void FullLogTextBuilder::append(QByteArrayView piece) {
    if (invalid_)
        return;
    if (cutSize_ > 0) {
        // Complete the character the last piece cut off, as far as this piece goes.
        const qsizetype wanted = utf8Length(cut_[0]);
        while (cutSize_ < wanted && !piece.isEmpty() && isContinuation(piece.front())) {
            cut_[cutSize_++] = piece.front();
            piece = piece.sliced(1);
        }
        if (cutSize_ < wanted && piece.isEmpty())
            return; // still cut off
        decode(QByteArrayView(cut_, cutSize_));
        cutSize_ = 0;
    }
    // Keep back a character this piece ends inside of; the next piece completes it.
    qsizetype whole = piece.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, piece.size()); ++back) {
        const char byte = piece[piece.size() - back];
        if (isContinuation(byte))
            continue;
        if (utf8Length(byte) > back)
            whole = piece.size() - back;
        break;
    }
    decode(piece.first(whole));
    std::copy(piece.begin() + whole, piece.end(), cut_);
    cutSize_ = piece.size() - whole;
}

void FullLogTextBuilder::decode(QByteArrayView bytes) {
    if (bytes.isEmpty() || invalid_)
        return;
    // Each call stands alone, so a sequence left incomplete counts as an error, and after the first a
    // byte order mark is kept as the character it is.
    QStringDecoder decoder(QStringConverter::Utf8,
                           atStart_ ? QStringConverter::Flag::Stateless
                                    : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    atStart_ = false;
    const qsizetype needed = end_ + decoder.requiredSpace(bytes.size());
    if (needed > text_.size())
        text_.resize(std::max(needed, text_.size() + text_.size() / 2)); // the file grew while read
    const QChar* end = decoder.appendToBuffer(text_.data() + end_, bytes);
    invalid_ = decoder.hasError();
    end_ = end - text_.constData();
}

std::optional<QString> FullLogTextBuilder::finish() && {
    // A character still cut off goes to the decoder alone, which finds it incomplete.
    decode(QByteArrayView(cut_, cutSize_));
    cutSize_ = 0;
    if (invalid_)
        return std::nullopt;
    text_.truncate(end_);
    return std::move(text_);
}

QStringList splitLogLines(const QString& text) {
    LogLineSplitter splitter(text);
    splitter.splitSome(text.size());
    return splitter.takeLines();
}

bool LogLineSplitter::splitSome(qsizetype units) {
    if (done_)
        return true;
    const qsizetype size = text_.size();
    // Past the bound only to the end of the line under way, which a very long line may stretch.
    const qsizetype stop = units >= size - start_ ? size : start_ + std::max<qsizetype>(units, 1);
    const QChar* const data = text_.constData();
    qsizetype i = start_;
    for (; i < size; ++i) {
        if (isNewlineCharacter(data[i])) {
            lines_.append(text_.mid(start_, i - start_));
            start_ = i + 1;
            if (start_ >= stop && start_ < size)
                break; // a text that ends with a line end still has its empty last line to come
        }
    }
    if (i >= size) {
        lines_.append(text_.mid(start_));
        start_ = size;
        done_ = true;
        text_ = QString(); // the lines hold what is needed; the caller keeps the whole text
    }
    return done_;
}

// QStringView::contains hashes every unit of a short line; comparing eight starting places at once
// against the term's first and last units, and the rest only where both agree, is several times
// faster and keeps a keystroke in a million-line log quick.
bool lineContains(QStringView line, QStringView term) {
    const qsizetype m = term.size();
    if (m == 0 || m > line.size())
        return false;
    const char16_t* s = line.utf16();
    const char16_t* t = term.utf16();
    const qsizetype starts = line.size() - m + 1; // places where the term may begin
    const Units first = broadcast(t[0]);
    const Units last = broadcast(t[m - 1]);
    qsizetype i = 0;
    for (; i + UnitsPerStep <= starts; i += UnitsPerStep) {
        Units head;
        Units tail;
        std::memcpy(&head, s + i, sizeof head);
        std::memcpy(&tail, s + i + m - 1, sizeof tail);
        const auto both = (head == first) & (tail == last); // all ones where both agree
        uint64_t any[2];
        std::memcpy(any, &both, sizeof any);
        if ((any[0] | any[1]) == 0)
            continue;
        for (qsizetype k = 0; k < UnitsPerStep; ++k)
            if (both[k] && std::memcmp(s + i + k, t, size_t(m) * sizeof(char16_t)) == 0)
                return true;
    }
    for (; i < starts; ++i)
        if (s[i] == t[0] && std::memcmp(s + i, t, size_t(m) * sizeof(char16_t)) == 0)
            return true;
    return false;
}

QString LogFilter::next(qsizetype size, qsizetype maxLines) {
    QString part;
    const qsizetype stop = lines_.size() - line_ > maxLines ? line_ + maxLines : lines_.size();
    while (line_ < stop && part.size() < size) {
        const QString& line = lines_.at(line_++);
        if (lineContains(line, term_)) {
            part += QLatin1Char('\n');
            part += line;
            if (keepMatches_)
                matches_.append(line);
        }
    }
    return part;
}

QString filterLogLines(const QStringList& lines, const QString& term) {
    return LogFilter(lines, term).next(std::numeric_limits<qsizetype>::max());
}

} // namespace lindrel::engine
