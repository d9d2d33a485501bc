#pragma once

namespace lindrel::platform {

// The application object's terminate:. Ends the event loop, also when it is asked before the
// loop has started (the request then holds until the loop runs).
void terminateApplication();
bool terminationRequested();
void clearTerminationRequest(); // for tests that run several start-ups in one process

} // namespace lindrel::platform
