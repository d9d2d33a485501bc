#pragma once

#include "platform/Host.h"

#include <functional>

class QMainWindow;

namespace lindrel {

struct ApplicationOptions {
    // Runs once the main window is up and the loop is about to start (the sandbox uses it to
    // take a screenshot). Not called when start-up already ended the application.
    std::function<void(QMainWindow* mainWindow)> afterLaunch;
};

// The application loop over the main interface, on the given host: loads the string table,
// builds the windows and the controller (whose start-up runs), shows the main window unless
// start-up already ended the application, and runs until it ends. Returns the exit code.
int applicationMain(int argc, char** argv, const platform::HostConfig& host,
                    const ApplicationOptions& options = {});

} // namespace lindrel
