// A real machine and a program without root's rights: pkexec asks the user once and starts our root
// helper as root. The helper reports that it is ready and waits; the installation hands it the
// installer's argument vector, and it starts the installer beside itself, forwards its output on the
// socket that is the helper's standard output, and ends with its exit status, which pkexec hands on.
#include "Authorization.h"

#include "root/RootHelper.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace lindrel::platform {

namespace {

using namespace std::chrono_literals;

// pkexec's own exit statuses when it did not run the program.
constexpr int PkexecDismissed = 126;
constexpr int PkexecNotAuthorized = 127;

QByteArray readHelperLine(Task& helper) {
    return detail::readProtocolLine(helper, qsizetype(roothelper::MaxLineBytes));
}

// The helper may have gone: a write to its socket must not raise SIGPIPE in the program.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

bool is(const QByteArray& line, std::string_view expected) {
    return line == QByteArrayView(expected.data(), qsizetype(expected.size()));
}

// A helper that said something other than what was expected: says why, and collects its end.
QString reasonHelperEnded(Task& helper, const QByteArray& line) {
    helper.closeOutput();
    const auto status = helper.waitForExit(5s);
    const QByteArray refused(roothelper::RefusedPrefix.data(), qsizetype(roothelper::RefusedPrefix.size()));
    if (line.startsWith(refused))
        return QStringLiteral("the root helper refused: %1")
            .arg(QString::fromUtf8(line.mid(refused.size()).trimmed()));
    return status ? QStringLiteral("the root helper %1").arg(status->describe())
                  : QStringLiteral("the root helper did not answer");
}

class PkexecAuthorization final : public Authorization {
public:
    explicit PkexecAuthorization(PkexecSetup setup) : setup_(std::move(setup)) {}

    ~PkexecAuthorization() override {
        // A waiting helper sees its socket close and ends.
        if (helper_) {
            helper_->closeOutput();
            helper_->waitForExit(1s);
        }
    }

    Way way() const override { return Way::Pkexec; }

    Rights copyRights(QString* reason) override {
        if (helper_)
            return Rights::Granted;
        Task::Launch launch;
        launch.program = setup_.pkexec;
        launch.arguments = {QStringLiteral("--disable-internal-agent"), setup_.helper, setup_.root};
        launch.output = Task::Output::Socket;
        QString error;
        auto helper = Task::launch(launch, &error);
        if (!helper) {
            if (reason)
                *reason = QStringLiteral("cannot start %1: %2").arg(setup_.pkexec, error);
            return Rights::Refused;
        }
        const QByteArray line = readHelperLine(*helper);
        if (is(line, roothelper::ReadyLine)) {
            helper_ = std::move(helper);
            granted_ = true;
            return Rights::Granted;
        }
        if (line.isEmpty()) {
            // pkexec ended without running the helper, or the helper ended at once.
            helper->closeOutput();
            const auto status = helper->waitForExit(5s);
            if (status && status->kind == ExitStatus::Kind::Exited && status->value == PkexecDismissed) {
                if (reason)
                    *reason = QStringLiteral("the request was dismissed");
                return Rights::Cancelled;
            }
            if (reason)
                *reason =
                    status && status->kind == ExitStatus::Kind::Exited && status->value == PkexecNotAuthorized
                        ? QStringLiteral("not authorized, or no authentication agent")
                        : QStringLiteral("pkexec %1")
                              .arg(status ? status->describe() : QStringLiteral("did not end"));
            return Rights::Refused;
        }
        const QString why = reasonHelperEnded(*helper, line);
        if (reason)
            *reason = why;
        return Rights::Refused;
    }

    bool holdsRights() const override { return granted_; }

    std::shared_ptr<Task> executeWithPrivileges(const QString& tool, const QStringList& arguments,
                                                QString* error) override {
        auto fail = [error](const QString& reason) -> std::shared_ptr<Task> {
            if (error)
                *error = reason;
            return nullptr;
        };
        if (!granted_)
            return fail(QStringLiteral("administrator rights are not held"));
        // Each helper starts one tool; a later run needs a new one, which pkexec may ask for again.
        if (!helper_) {
            QString reason;
            if (copyRights(&reason) != Rights::Granted) {
                granted_ = false; // asked again and not given: the rights are no longer held
                return fail(reason);
            }
        }
        std::shared_ptr<Task> helper = std::exchange(helper_, nullptr);

        std::vector<std::string> argv{QFile::encodeName(tool).toStdString()};
        for (const QString& argument : arguments)
            argv.push_back(argument.toUtf8().toStdString());
        const std::string request = roothelper::encodeRequest(argv);
        if (!sendAll(helper->outputDescriptor(), request))
            return fail(reasonHelperEnded(*helper, {}));
        const QByteArray line = readHelperLine(*helper);
        if (is(line, roothelper::StartedLine))
            return helper; // from here on the helper relays the tool
        return fail(reasonHelperEnded(*helper, line));
    }

private:
    PkexecSetup setup_;
    std::shared_ptr<Task> helper_; // ready and waiting for a request
    bool granted_ = false;
};

QString missingProgram(const QString& path) {
    if (::access(QFile::encodeName(path).constData(), X_OK) == 0)
        return {};
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

std::unique_ptr<Authorization> makePkexecAuthorization(const PkexecSetup& setup, QString* error) {
    for (const QString& program : {setup.pkexec, setup.helper}) {
        if (const QString reason = missingProgram(program); !reason.isEmpty()) {
            if (error)
                *error = reason;
            return nullptr;
        }
    }
    return std::make_unique<PkexecAuthorization>(setup);
}

} // namespace lindrel::platform
