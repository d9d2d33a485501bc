#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace lindrel::widgets {

// Where a second window of `size` opens so that it covers as little of `anchor` (the frame of a
// window already open) as the screen's free area allows: beside it, below or above it, or in a
// corner of the screen, whichever overlaps least; on a tie, the first of that order.
QPoint placementBeside(const QRect& anchor, const QSize& size, const QRect& screen);

} // namespace lindrel::widgets
