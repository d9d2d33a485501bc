#include "engine/LineSplitter.h"

namespace lindrel::engine {

void LineSplitter::keep(const char* bytes, qsizetype size) {
    m_hasPartial = true;
    const qsizetype room = m_maxLineBytes - m_partial.size();
    if (room > 0)
        m_partial.append(bytes, std::min(size, room));
}

void LineSplitter::resetPartial() {
    m_hasPartial = false;
    // Keep a modest buffer for the next partial line; give back what a giant line took.
    if (m_partial.capacity() > 64 * 1024)
        m_partial = QByteArray();
    else
        m_partial.resize(0);
}

} // namespace lindrel::engine
