#pragma once

#include <QChar>

namespace lindrel::engine {

// The newline set: U+000A to U+000D, U+0085, U+2028 and U+2029.
inline bool isNewlineCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace lindrel::engine
