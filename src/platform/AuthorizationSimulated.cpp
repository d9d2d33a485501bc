// A simulated host: its `rights` key answers every request, whoever runs the program, so that the
// refused and cancelled roads can be walked as root too. The tool runs with the program's rights.
#include "Authorization.h"

namespace lindrel::platform {

namespace {

class SimulatedAuthorization final : public Authorization {
public:
    Way way() const override { return Way::Simulated; }

    Rights copyRights(QString* reason) override {
        if (held_)
            return Rights::Granted;
        const Rights answer = Host::config().rights;
        held_ = answer == Rights::Granted;
        if (reason && !held_)
            *reason = answer == Rights::Cancelled ? QStringLiteral("the simulated user cancelled")
                                                  : QStringLiteral("the simulated host refuses the right");
        return answer;
    }

    bool holdsRights() const override { return held_; }

    std::shared_ptr<Task> executeWithPrivileges(const QString& tool, const QStringList& arguments,
                                                QString* error) override {
        if (!held_) {
            if (error)
                *error = QStringLiteral("administrator rights are not held");
            return nullptr;
        }
        return detail::launchTool(tool, arguments, error);
    }

private:
    bool held_ = false;
};

} // namespace

std::unique_ptr<Authorization> makeSimulatedAuthorization() {
    return std::make_unique<SimulatedAuthorization>();
}

} // namespace lindrel::platform
