#pragma once

#include "CVGlobalConstants.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "platform/Application.h"
#include "platform/Bundle.h"

#include <QMainWindow>
#include <memory>

// Starts the whole interface on a test host, as the application does: the string table, the
// windows and the controller's start-up; the main window shows unless start-up ended the program.
inline std::unique_ptr<lindrel::MainInterface> startInterface(TestHost& host) {
    host.activate();
    lindrel::platform::Bundle::main().loadLocalizations();
    isInitializationComplete = false;
    isTermsAndConditionsAccepted = false;
    installationInProgress = false;
    auto ui = std::make_unique<lindrel::MainInterface>();
    if (!lindrel::platform::terminationRequested())
        ui->mainWindow()->show();
    return ui;
}
