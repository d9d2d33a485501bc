#include "engine/LineSplitter.h"

namespace lindrel::engine {

void LineSplitter::keep(const char* bytes, qsizetype size) {
    hasPartial_ = true;
    const qsizetype room = maxLineBytes_ - partial_.size();
    if (room > 0)
        partial_.append(bytes, std::min(size, room));
}

void LineSplitter::resetPartial() {
    hasPartial_ = false;
    // Keep a modest buffer for the next partial line; give back what a giant line took.
    if (partial_.capacity() > 64 * 1024)
        partial_ = QByteArray();
    else
        partial_.resize(0);
}

} // namespace lindrel::engine
