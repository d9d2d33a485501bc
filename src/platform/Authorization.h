#pragma once

#include "Host.h"
#include "Task.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace lindrel::platform {

// Administrator rights ("system.privilege.admin") and running a tool as root with them. One way per
// kind of machine, each in a file of its own:
//  - a simulated host: the host's `rights` answers, also when the program runs as root, and the tool
//    runs with the program's own rights; with `rights = system` it takes one of the two ways below,
//    with the host folder as the root;
//  - already root: granted at once, without a prompt;
//  - otherwise pkexec starts our root helper, which asks the user once and later starts the tool.
class Authorization {
public:
    enum class Way { Simulated, AlreadyRoot, Pkexec };

    virtual ~Authorization() = default;

    virtual Way way() const = 0;

    // AuthorizationCopyRights: asks for the right, showing the system's prompt where there is one,
    // and waits for the answer. Granted rights are held from then on, for the life of this object;
    // asking again while they are held grants at once. `reason` says more when not granted.
    virtual Rights copyRights(QString* reason = nullptr) = 0;
    virtual bool holdsRights() const = 0;

    // AuthorizationExecuteWithPrivileges: starts the tool as root with exactly this argument vector,
    // standard input from /dev/null, beside a relay of ours that outlives the program: the task's
    // output is the tool's standard output, and its exit status the tool's. nullptr and the reason when
    // rights are not held or it cannot be started.
    virtual std::shared_ptr<Task> executeWithPrivileges(const QString& tool, const QStringList& arguments,
                                                        QString* error = nullptr) = 0;

    // AuthorizationCreate: the way that fits Host::config() and this process. nullptr and the
    // reason when that way cannot be set up (pkexec or the root helper missing).
    static std::unique_ptr<Authorization> create(QString* error = nullptr);
};

std::unique_ptr<Authorization> makeSimulatedAuthorization();
std::unique_ptr<Authorization> makeRootAuthorization();

struct PkexecSetup {
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
    QString helper;                     // the root helper in the bundle
    QString root = QStringLiteral("/"); // the one root whose installer the helper will start
};
// The helper's and the relay's places in the application bundle: Contents/MacOS, beside the program.
QString rootHelperPath(const QString& bundlePath);
QString relayPath(const QString& bundlePath);
std::unique_ptr<Authorization> makePkexecAuthorization(const PkexecSetup& setup, QString* error = nullptr);

namespace detail {
// Starts the tool with the program's own rights (which are root's, or simulated ones) through the
// bundle's relay, so that the installation completes even when the program goes away mid-run. The
// task is the relay's: its output is the tool's, and it ends as the tool ended.
std::shared_ptr<Task> launchTool(const QString& tool, const QStringList& arguments, QString* error);
// One line of our own helpers' protocols, read a byte at a time so that nothing after it (the
// tool's output) is taken; empty when the output ended first.
QByteArray readProtocolLine(Task& task, qsizetype limit);
} // namespace detail

} // namespace lindrel::platform
