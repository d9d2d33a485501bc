#pragma once

#include <memory>

class CVAppDelegate;
class CVViewController;
class QDialog;
class QMainWindow;

namespace lindrel {

namespace platform {
class Preload;
}

// What the main interface file creates: the main window with its panels and menus, the log window,
// the quit warning sheet, the application delegate and the controller, whose fields are connected
// to their widgets. Construction ends with the controller's awakeFromNib. Fonts being loaded ahead
// are waited for before the first panel that lays out text is built.
class MainInterface {
public:
    explicit MainInterface(platform::Preload* fonts = nullptr);
    ~MainInterface();

    MainInterface(const MainInterface&) = delete;
    MainInterface& operator=(const MainInterface&) = delete;

    CVViewController* controller() const;
    CVAppDelegate* delegate() const;
    QMainWindow* mainWindow() const;
    QMainWindow* logWindow() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace lindrel
