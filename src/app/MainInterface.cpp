#include "MainInterface.h"

#include "Box.h"
#include "Button.h"
#include "CVAppDelegate.h"
#include "CVBackgroundView.h"
#include "CVDestinationView.h"
#include "CVSourceView.h"
#include "CVViewController.h"
#include "ImageView.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Preload.h"

#include "ui_InstallationPanel.h"
#include "ui_LicensePanel.h"
#include "ui_LogWindow.h"
#include "ui_MainWindow.h"
#include "ui_ProgressPanel.h"
#include "ui_QuitWarningSheet.h"
#include "ui_ResultPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <functional>

namespace lindrel {

namespace {

// A window of the program. The main window asks its delegate before it closes; every window tells
// when it has closed, so that the program can end with its last one.
class CVMainWindow : public QMainWindow {
public:
    explicit CVMainWindow(CVAppDelegate* delegate = nullptr) : delegate_(delegate) {}

    std::function<void(QMainWindow* closing)> closed;
    std::function<void()> refusedToClose;
    // Runs a key that the window binds; true when it did something with it.
    std::function<bool(const QKeyEvent& key)> boundKeyPressed;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (boundKeyPressed && boundKeyPressed(*event)) {
            event->accept();
            return;
        }
        QMainWindow::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        if (delegate_ && !delegate_->windowShouldClose(this)) {
            event->ignore();
            if (refusedToClose)
                refusedToClose();
            return;
        }
        QMainWindow::closeEvent(event);
        if (event->isAccepted() && closed)
            closed(this);
    }

private:
    CVAppDelegate* delegate_;
};

// What a key press on a button does: nothing unless the user could press it.
bool pressIfAvailable(QPushButton* button) {
    if (!button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// The key as a shortcut would name it: the keypad's Enter is Enter, wherever it sits.
QKeySequence sequenceOf(const QKeyEvent& key) {
    return QKeySequence(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
}

// The enabled, visible action of the window (its own, its menus' and its toolbars') with this
// shortcut.
QAction* actionFor(QWidget* window, const QKeySequence& sequence) {
    QList<QAction*> actions = window->actions() + window->findChildren<QAction*>();
    for (QToolBar* toolBar : window->findChildren<QToolBar*>())
        actions += toolBar->actions();
    for (QAction* action : actions)
        if (action->isEnabled() && action->isVisible() && action->shortcuts().contains(sequence))
            return action;
    return nullptr;
}

// The keys that the wizard's windows bind go past Qt's shortcut map: the map would take a press
// before the accessibility bridge shows it to the screen reader, so a key that the screen reader
// keeps for itself (Orca's keypad Enter, any key in its learn mode) would act on the wizard too.
// Accepting their ShortcutOverride lets the press be delivered as usual: the bridge sees it first,
// then the focused control, and the window's keyPressEvent runs what is left.
class BoundKeys : public QObject {
public:
    BoundKeys(QObject* parent, QList<QPointer<QWidget>> windows)
        : QObject(parent), windows_(std::move(windows)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (!windows_.contains(window))
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool bound = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter ||
                           key.key() == Qt::Key_Escape || actionFor(window, sequenceOf(key));
        if (!bound)
            return false;
        event->accept();
        return true;
    }

private:
    QList<QPointer<QWidget>> windows_;
};

// Calls `changed` whenever one of the watched widgets is shown, hidden, enabled or disabled.
class StateWatch : public QObject {
public:
    StateWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ActionAdded:
            // After the change has been handled: a toolbar makes the item's button only then.
            QMetaObject::invokeMethod(
                this, [this] { changed_(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> changed_;
};

// Texts on labels are never read as markup: a log line or a path may contain '<'.
void usePlainText(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace

struct MainInterface::Parts {
    std::unique_ptr<CVAppDelegate> delegate = std::make_unique<CVAppDelegate>();
    std::unique_ptr<CVViewController> controller = std::make_unique<CVViewController>();
    std::unique_ptr<CVMainWindow> mainWindow;
    std::unique_ptr<CVMainWindow> logWindow = std::make_unique<CVMainWindow>();
    Ui::MainWindow main;
    Ui::InstallationPanel installation;
    Ui::LicensePanel license;
    Ui::ProgressPanel progress;
    Ui::ResultPanel result;
    Ui::LogWindow log;
    Ui::QuitWarningSheet sheet;
};

MainInterface::MainInterface(platform::Preload* fonts) : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    p.mainWindow = std::make_unique<CVMainWindow>(p.delegate.get());
    QMainWindow* window = p.mainWindow.get();
    p.main.setupUi(window);
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The main window's set-up lays out no text; the panels do.
    if (fonts)
        fonts->wait();

    // The panels that wait outside the box belong to the window until they are swapped in.
    auto* installationView = new QWidget(window);
    p.installation.setupUi(installationView);
    auto* licenseView = new QWidget(window);
    p.license.setupUi(licenseView);
    auto* progressView = new QWidget(window);
    p.progress.setupUi(progressView);
    auto* resultView = new QWidget(window);
    p.result.setupUi(resultView);
    for (QWidget* panel : {installationView, licenseView, progressView, resultView})
        panel->hide();

    p.log.setupUi(p.logWindow.get());
    auto* sheet = new QDialog(window);
    p.sheet.setupUi(sheet);
    sheet->setWindowModality(Qt::WindowModal);

    for (QWidget* root : std::initializer_list<QWidget*>{window, p.logWindow.get(), sheet})
        usePlainText(root);

    // Views set themselves up at their frame.
    p.main.backgroundView->initWithFrame();
    p.installation.sourceIconView->initWithFrame();
    p.installation.destinationView->initWithFrame();
    p.main.installationBox->setFillColor(QColor(255, 255, 255, 215));
    p.main.installationBox->setBorderColor(QColor(0, 0, 0, 40));
    p.main.installationBox->setBorderWidth(1.0);
    p.main.installationBox->setCornerRadius(10.0);
    p.installation.termsAndConditionsViewBox->setBorderWidth(2.0);
    p.installation.termsAndConditionsViewBox->setFillColor(QColor(0, 0, 0, 12));
    p.sheet.warningSheetImageView->setImage(platform::Bundle::main().imageNamed(QStringLiteral("Alert.png")));

    // The log toolbar starts with one item, a flexible space, so the search and Save items that
    // a retrieval inserts at indexes 1 and 2 sit at its right end.
    auto* flexibleSpace = new QWidget(p.log.logToolBar);
    flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    p.log.logToolBar->addWidget(flexibleSpace);
    auto* searchField = new QLineEdit(p.logWindow.get());
    searchField->setObjectName(QStringLiteral("logSearchField"));
    searchField->setClearButtonEnabled(true);
    searchField->setPlaceholderText(QApplication::translate("LogWindow", "Search"));
    searchField->setAccessibleName(QApplication::translate("LogWindow", "Search the log"));
    searchField->setMinimumWidth(220);
    auto* searchItem = new QWidgetAction(p.logWindow.get());
    searchItem->setObjectName(QStringLiteral("searchItem"));
    searchItem->setDefaultWidget(searchField);

    CVViewController* c = p.controller.get();
    c->packageNameLabel = p.installation.packageNameLabel;
    c->destinationNameLabel = p.installation.destinationNameLabel;
    c->progressInfoLabel = p.progress.progressInfoLabel;
    c->topInfoLabel = p.main.topInfoLabel;
    c->installProgressViewBoldLabel = p.progress.installProgressViewBoldLabel;
    c->installationResultLabel = p.result.installationResultLabel;
    c->installationSubResultLabel = p.result.installationSubResultLabel;
    c->infoLabel = p.installation.infoLabel;
    c->validationErrorLongLabel = p.main.validationErrorLongLabel;
    c->validationErrorShortLabel = p.main.validationErrorShortLabel;
    c->initInProgressLabel = p.main.initInProgressLabel;
    c->agreeTermsOfCorvane = p.installation.agreeTermsOfCorvane;
    c->titleDragandDropMessage = p.installation.titleDragandDropMessage;
    c->licenseAgrement = p.license.licenseAgrement;
    c->installError = p.result.installError;
    c->showLogMenuItem = p.main.showLogMenuItem;
    c->aboutMenuItem = p.main.aboutMenuItem;
    c->installerLog = p.main.installerLogMenu->menuAction();
    c->hideMenuItem = p.main.hideMenuItem;
    c->hideOthers = p.main.hideOthers;
    c->showAll = p.main.showAll;
    c->quitMenuItem = p.main.quitMenuItem;
    c->logTextView = p.log.logTextView;
    c->licenseTextView = p.license.licenseTextView;
    c->installProgressIndicator = p.progress.installProgressIndicator;
    c->validationIndicator = p.main.validationIndicator;
    c->multipleActionsButton = p.main.multipleActionsButton;
    c->cancelButton = p.main.cancelButton;
    c->checkBoxButton = p.installation.checkBoxButton;
    c->termsOfServiceButton = p.installation.termsOfServiceButton;
    c->closeButton = p.main.closeButton;
    c->installButton = p.main.installButton;
    c->sourceIconView = p.installation.sourceIconView;
    c->installationBox = p.main.installationBox;
    c->termsAndConditionsViewBox = p.installation.termsAndConditionsViewBox;
    c->quitAppWarningSheet = sheet;
    c->parentWindow = window;
    c->logWindow = p.logWindow.get();
    c->installationView = installationView;
    c->validationView = p.main.validationView;
    c->installationProgressView = progressView;
    c->installationResultView = resultView;
    c->termsAndConditionsView = p.installation.termsAndConditionsView;
    c->licenseView = licenseView;
    c->installationResultImageView = p.result.installationResultImageView;
    c->installationInProgressImageView = p.progress.installationInProgressImageView;
    c->arrowImageView = p.installation.arrowImageView;
    c->warningSheetImageView = p.sheet.warningSheetImageView;
    c->validationFailedImageView = p.main.validationFailedImageView;
    c->logToolBar = p.log.logToolBar;
    c->searchItem = searchItem;
    c->saveButtonItem = p.log.saveButtonItem;
    c->progressStatusLabel = p.progress.progressStatusLabel;
    c->timeRemainingLabel = p.progress.timeRemainingLabel;
    c->failureReasonLabel = p.result.failureReasonLabel;
    c->showLogButton = p.result.showLogButton;
    c->logSearchStatusLabel = p.log.logSearchStatusLabel;

    // Actions.
    // The search field sends its action once the keystrokes already queued have reached it, so a
    // burst of typing filters once, for the newest text.
    auto* searchPause = new QTimer(searchField);
    searchPause->setSingleShot(true);
    searchPause->setInterval(0);
    QObject::connect(searchField, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
    QObject::connect(searchPause, &QTimer::timeout, c, [c, searchField] { c->filterLog(searchField); });
    QObject::connect(p.log.saveButtonItem, &QAction::triggered, c, [c] { c->showLogFileSavePanel(); });
    QObject::connect(p.main.showLogMenuItem, &QAction::triggered, c, [c] { c->showInstallationLog(); });
    QObject::connect(p.result.showLogButton, &QPushButton::clicked, c,
                     [c] { c->showInstallationLog(c->showLogButton); });
    // toggled, not clicked: a screen reader's Toggle action changes the box without a click.
    QObject::connect(p.installation.checkBoxButton, &QCheckBox::toggled, c,
                     [c] { c->acceptTermsCheckBoxClicked(c->checkBoxButton); });
    QObject::connect(p.installation.termsOfServiceButton, &QPushButton::clicked, c,
                     [c] { c->displayLicenseView(c->termsOfServiceButton); });
    QObject::connect(p.main.multipleActionsButton, &QPushButton::clicked, c,
                     [c] { c->installOrBackOrFinishButtonAction(c->multipleActionsButton); });
    QObject::connect(p.main.quitMenuItem, &QAction::triggered, c,
                     [c] { c->displayWarningSheetWhenQuittingApplication(c->quitMenuItem); });
    QObject::connect(p.main.cancelButton, &QPushButton::clicked, c,
                     [c] { c->displayWarningSheetWhenQuittingApplication(c->cancelButton); });
    QObject::connect(p.main.closeButton, &QPushButton::clicked, c,
                     [c] { c->exitApplication(c->closeButton); });
    QObject::connect(p.sheet.sheetOKButton, &QPushButton::clicked, c,
                     [c, ok = p.sheet.sheetOKButton] { c->quitAppWarningSheetOKPressed(ok); });
    // Closing the main window during an installation is a quit like any other: the sheet says why
    // the window stays.
    p.mainWindow->refusedToClose = [c, window] {
        c->displayWarningSheetWhenQuittingApplication(window);
    };

    // There is no menu bar shared by all windows here: the log window carries the menu's actions
    // too, so their shortcuts work from it, also once the main window is closed.
    for (QAction* action : {p.main.aboutMenuItem, p.main.hideMenuItem, p.main.hideOthers, p.main.showAll,
                            p.main.quitMenuItem, p.main.showLogMenuItem})
        p.logWindow->addAction(action);

    // Tab starts on the panel's controls and then reaches the window's buttons, in reading order;
    // created first, the buttons would otherwise come first.
    QWidget::setTabOrder(p.installation.checkBoxButton, p.installation.termsOfServiceButton);
    QWidget::setTabOrder(p.installation.termsOfServiceButton, p.result.showLogButton);
    QWidget::setTabOrder(p.result.showLogButton, p.main.cancelButton);
    QWidget::setTabOrder(p.main.cancelButton, p.main.installButton);
    QWidget::setTabOrder(p.main.installButton, p.main.closeButton);
    QWidget::setTabOrder(p.main.closeButton, p.main.multipleActionsButton);

    // A focused button takes Return itself (outside a dialog a push button leaves Return to the
    // window unless it is an auto-default one); otherwise Return presses the window's default
    // button: the action button, or on the result panel Close, the only way on. Its default flag
    // shows which one that is, on screen and to a screen reader.
    for (QWidget* root : std::initializer_list<QWidget*>{window, p.logWindow.get()})
        for (QPushButton* button : root->findChildren<QPushButton*>())
            button->setAutoDefault(true);
    auto available = [](QPushButton* button) {
        return button->isEnabled() && !button->isHidden();
    };
    auto defaultButton = [c, available]() -> QPushButton* {
        if (available(c->multipleActionsButton))
            return c->multipleActionsButton;
        return available(c->closeButton) ? c->closeButton : nullptr;
    };
    auto* defaults = new StateWatch(window, [c, defaultButton] {
        QPushButton* chosen = defaultButton();
        for (QPushButton* button :
             {static_cast<QPushButton*>(c->multipleActionsButton), static_cast<QPushButton*>(c->closeButton)})
            button->setDefault(button == chosen);
    });
    for (QWidget* button :
         {static_cast<QWidget*>(c->multipleActionsButton), static_cast<QWidget*>(c->closeButton)})
        button->installEventFilter(defaults);
    p.mainWindow->boundKeyPressed = [c, defaultButton](const QKeyEvent& key) {
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            QPushButton* button = defaultButton();
            return button && pressIfAvailable(button);
        }
        if (key.key() == Qt::Key_Escape) // on the terms panel the action button reads Back
            return pressIfAvailable(c->licenseView->isVisible() ? c->multipleActionsButton : c->cancelButton);
        return false;
    };
    for (CVMainWindow* w : {p.mainWindow.get(), p.logWindow.get()}) {
        auto menuKeys = [w](const QKeyEvent& key) {
            QAction* action = actionFor(w, sequenceOf(key));
            if (action)
                action->trigger();
            return action != nullptr;
        };
        w->boundKeyPressed = [menuKeys, own = w->boundKeyPressed](const QKeyEvent& key) {
            return (own && own(key)) || menuKeys(key);
        };
    }
    qApp->installEventFilter(new BoundKeys(window, {window, p.logWindow.get()}));

    // Save… is reached by Tab like the search field: a toolbar's buttons otherwise take no focus.
    auto* toolBarItems = new StateWatch(p.log.logToolBar, [toolBar = p.log.logToolBar] {
        for (QToolButton* button : toolBar->findChildren<QToolButton*>())
            button->setFocusPolicy(Qt::TabFocus);
    });
    p.log.logToolBar->installEventFilter(toolBarItems);
    QObject::connect(p.main.hideMenuItem, &QAction::triggered, window, [this] {
        for (QMainWindow* w : {mainWindow(), logWindow()})
            if (w->isVisible())
                w->showMinimized();
    });
    p.main.hideOthers->setEnabled(false); // there are no other applications' windows to hide here
    QObject::connect(p.main.showAll, &QAction::triggered, window, [this] {
        for (QMainWindow* w : {mainWindow(), logWindow()})
            if (w->isMinimized())
                w->showNormal();
    });
    QObject::connect(p.main.aboutMenuItem, &QAction::triggered, window, [window] {
        const QString version =
            platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
        QMessageBox::about(window, window->windowTitle(), QStringLiteral("Lindrel %1").arg(version));
    });

    // The program ends when its last window closes, if the delegate agrees: the window system's own
    // signal for that fires only inside the application loop, so the windows report it themselves.
    auto lastWindowCheck = [this](QMainWindow* closing) {
        for (QMainWindow* w : {mainWindow(), logWindow()})
            if (w != closing && w->isVisible())
                return;
        if (delegate()->applicationShouldTerminateAfterLastWindowClosed(qApp))
            platform::terminateApplication();
    };
    p.mainWindow->closed = lastWindowCheck;
    p.logWindow->closed = lastWindowCheck;

    c->initializeRunStatusTexts();
    c->awakeFromNib();
}

MainInterface::~MainInterface() = default;

CVViewController* MainInterface::controller() const {
    return parts_->controller.get();
}

CVAppDelegate* MainInterface::delegate() const {
    return parts_->delegate.get();
}

QMainWindow* MainInterface::mainWindow() const {
    return parts_->mainWindow.get();
}

QMainWindow* MainInterface::logWindow() const {
    return parts_->logWindow.get();
}

} // namespace lindrel
