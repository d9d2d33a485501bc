// The program already runs as root on a real machine: the right is granted without a prompt.
#include "Authorization.h"

namespace lindrel::platform {

namespace {

class RootAuthorization final : public Authorization {
public:
    Way way() const override { return Way::AlreadyRoot; }
    Rights copyRights(QString*) override { return Rights::Granted; }
    bool holdsRights() const override { return true; }

    std::shared_ptr<Task> executeWithPrivileges(const QString& tool, const QStringList& arguments,
                                                QString* error) override {
        return detail::launchTool(tool, arguments, error);
    }
};

} // namespace

std::unique_ptr<Authorization> makeRootAuthorization() {
    return std::make_unique<RootAuthorization>();
}

} // namespace lindrel::platform
