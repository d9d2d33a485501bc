#pragma once

class QWidget;

namespace lindrel::sandbox {

// The start-up measurement hook, for the start-up benchmark: when the environment variable
// LINDREL_REPORT_FIRST_PAINT is "1", once the window has been painted for the first time this
// prints one line on standard output,
//
//   first-paint monotonic-ns=<CLOCK_MONOTONIC in nanoseconds> peak-rss-kb=<VmHWM in kB>
//
// and ends the application loop. Does nothing otherwise. Returns whether the hook is active.
bool reportFirstPaintIfAsked(QWidget* window);

} // namespace lindrel::sandbox
