#include "Authorization.h"

#include <unistd.h>

namespace lindrel::platform {

std::unique_ptr<Authorization> Authorization::create(QString* error) {
    const HostConfig& config = Host::config();
    if (config.simulated)
        return makeSimulatedAuthorization();
    if (::geteuid() == 0)
        return makeRootAuthorization();
    PkexecSetup setup;
    setup.helper = rootHelperPath(config.bundlePath);
    setup.root = config.root;
    return makePkexecAuthorization(setup, error);
}

QString rootHelperPath(const QString& bundlePath) {
    return bundlePath + QStringLiteral("/Contents/MacOS/lindrel-root-helper");
}

namespace detail {

std::shared_ptr<Task> launchTool(const QString& tool, const QStringList& arguments, QString* error) {
    Task::Launch launch;
    launch.program = tool;
    launch.arguments = arguments;
    launch.output = Task::Output::Pipe;
    launch.ownSession = true;
    return Task::launch(launch, error);
}

} // namespace detail

} // namespace lindrel::platform
