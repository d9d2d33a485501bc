/*
 * Picks the way to administrator rights and starts tools through the bundle's relay. create()
 * looks at the host configuration first and at the effective user id second. launchTool() runs the
 * relay with the tool as its first argument and reads one status line through readProtocolLine()
 * before it returns the task, so the caller's first read gets the tool's own output.
 */
#include "Authorization.h"

#include "root/Relay.h"

#include <unistd.h>

namespace lindrel::platform {

std::unique_ptr<Authorization> Authorization::create(QString* error) {
    const HostConfig& config = Host::config();
    // "rights = system" takes a simulated host the real machine's way, with the host as the root.
    if (config.simulated && !config.rightsFromSystem)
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

QString relayPath(const QString& bundlePath) {
    return bundlePath + QStringLiteral("/Contents/MacOS/lindrel-relay");
}

namespace detail {

// The line feed is kept in the result. End of output or a read error drops a partial line, while a
// line that reaches the limit is returned cut: with limit 4, "abcdef\n" gives "abcd" and leaves
// "ef\n" unread.
QByteArray readProtocolLine(Task& task, qsizetype limit) {
    QByteArray line;
    char c = 0;
    while (line.size() < limit) {
        const qint64 got = task.readOutput(&c, 1);
        if (got <= 0)
            return {};
        line += c;
        if (c == '\n')
            return line;
    }
    return line;
}

std::shared_ptr<Task> launchTool(const QString& tool, const QStringList& arguments, QString* error) {
    auto fail = [error](const QString& reason) -> std::shared_ptr<Task> {
        if (error)
            *error = reason;
        return nullptr;
    };
    const QString relay = relayPath(Host::config().bundlePath);
    Task::Launch launch;
    launch.program = relay;
    launch.arguments = QStringList{tool} + arguments;
    launch.output = Task::Output::Pipe;
    QString reason;
    std::shared_ptr<Task> task = Task::launch(launch, &reason);
    if (!task)
        return fail(QStringLiteral("cannot start the relay %1: %2").arg(relay, reason));

    // The relay says whether the tool started before any of the tool's output.
    const QByteArray line = readProtocolLine(*task, 4096);
    if (line == QByteArrayView(relay::StartedLine.data(), qsizetype(relay::StartedLine.size())))
        return task;
    // Closed before the wait, so that a relay still writing to a full pipe cannot block there
    // until the five seconds run out.
    task->closeOutput();
    const auto status = task->waitForExit(std::chrono::seconds(5));
    const QByteArray prefix(relay::CannotStartPrefix.data(), qsizetype(relay::CannotStartPrefix.size()));
    if (line.startsWith(prefix))
        return fail(QString::fromLocal8Bit(line.mid(prefix.size()).trimmed()));
    // An empty line also ends here, so the exit status is the only reason left to give.
    return fail(
        QStringLiteral("the relay %1").arg(status ? status->describe() : QStringLiteral("did not answer")));
}

} // namespace detail

} // namespace lindrel::platform
