#include "WindowPlacement.h"

#include <algorithm>

namespace lindrel::widgets {

namespace {

constexpr int kGap = 16;

qint64 area(const QRect& r) {
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// Moved into the screen as far as it will go; a window larger than the screen keeps its top-left.
QPoint keptOnScreen(QPoint at, const QSize& size, const QRect& screen) {
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
    at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - size.height())));
    return at;
}

} // namespace

QPoint placementBeside(const QRect& anchor, const QSize& size, const QRect& screen) {
    const QPoint candidates[] = {
        {anchor.right() + 1 + kGap, anchor.top()},                                // right of it
        {anchor.left() - kGap - size.width(), anchor.top()},                      // left of it
        {anchor.left(), anchor.bottom() + 1 + kGap},                              // below
        {anchor.left(), anchor.top() - kGap - size.height()},                     // above
        {screen.right() + 1 - size.width(), screen.bottom() + 1 - size.height()}, // the corners
        {screen.left(), screen.bottom() + 1 - size.height()},
        {screen.right() + 1 - size.width(), screen.top()},
        {screen.left(), screen.top()},
    };
    QPoint best;
    qint64 bestOverlap = -1;
    for (const QPoint& candidate : candidates) {
        const QPoint at = keptOnScreen(candidate, size, screen);
        const qint64 overlap = area(QRect(at, size).intersected(anchor));
        if (bestOverlap < 0 || overlap < bestOverlap) {
            best = at;
            bestOverlap = overlap;
        }
    }
    return best;
}

} // namespace lindrel::widgets
