#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstring>

namespace lindrel::engine {

// Cuts a byte stream that arrives in pieces of any size into lines ended by a line feed. A line is
// handed out once its end has arrived, without the line feed; bytes of an unfinished line are kept
// until then. A line longer than the cap keeps its first maxLineBytes bytes, the rest up to its end
// is dropped, so a tool that never writes a line end cannot make us hold all its output.
class LineSplitter {
public:
    static constexpr qsizetype DefaultMaxLineBytes = qsizetype(1) << 20;

    explicit LineSplitter(qsizetype maxLineBytes = DefaultMaxLineBytes)
        : maxLineBytes_(std::max<qsizetype>(maxLineBytes, 1)) {}

    qsizetype maxLineBytes() const { return maxLineBytes_; }

    // Calls onLine(QByteArrayView) for every line that ends inside bytes. The view is valid only
    // during the call, and onLine must not feed this splitter.
    template <typename OnLine> void feed(QByteArrayView bytes, OnLine&& onLine) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p != end) {
            const auto* lineFeed = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = lineFeed ? lineFeed : end;
            if (lineFeed && !hasPartial_) {
                // The whole line lies in this piece: hand it out without copying.
                onLine(QByteArrayView(p, std::min<qsizetype>(stop - p, maxLineBytes_)));
            } else {
                keep(p, stop - p);
                if (lineFeed) {
                    onLine(QByteArrayView(partial_));
                    resetPartial();
                }
            }
            p = lineFeed ? lineFeed + 1 : end;
        }
    }

    // The output has ended: a last line without a line end is handed out too.
    template <typename OnLine> void finish(OnLine&& onLine) {
        if (hasPartial_) {
            onLine(QByteArrayView(partial_));
            resetPartial();
        }
    }

    bool hasPartialLine() const { return hasPartial_; }

private:
    void keep(const char* bytes, qsizetype size);
    void resetPartial();

    qsizetype maxLineBytes_;
    QByteArray partial_;
    bool hasPartial_ = false;
};

} // namespace lindrel::engine
