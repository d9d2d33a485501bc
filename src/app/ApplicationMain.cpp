#include "ApplicationMain.h"

#include "CVAppDelegate.h"
#include "MainInterface.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/DesktopNotification.h"
#include "platform/Preload.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

namespace lindrel {

int applicationMain(int argc, char** argv, const platform::HostConfig& host,
                    const ApplicationOptions& options) {
    // First of all, so that they run beside the rest of start-up.
    platform::Preload fonts = platform::Preload::fontConfiguration();
    QApplication application(argc, argv);
    platform::Preload imagePlugins = platform::Preload::imagePlugins();
    platform::Preload fontDatabase = platform::Preload::fontDatabase(&fonts);
    QApplication::setApplicationName(QStringLiteral("Lindrel"));
    // The delegate decides whether the last window closing ends the application.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::HostConfig config = host;
    if (config.bundlePath.isEmpty()) // the executable lies in Lindrel.app/Contents/MacOS
        config.bundlePath =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
    platform::Host::configure(config);
    platform::Bundle::main().loadLocalizations();
    // Here, on the main thread, and never later: a notice at the end of a run then needs no new
    // connection, whose handshake the program's exit would wait for.
    platform::connectSessionBusForNotices();

    MainInterface interface(&fontDatabase); // ends the program itself when its last window closes
    imagePlugins.wait();             // long done: the menu bar's icons needed the plugins

    if (!platform::terminationRequested()) {
        interface.mainWindow()->show();
        if (options.afterLaunch)
            options.afterLaunch(interface.mainWindow());
    }
    return QApplication::exec();
}

} // namespace lindrel
