#pragma once

#include "platform/Image.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class QToolBar;
class QWidget;
class CVSourceView;

namespace lindrel::platform {
class Authorization;
class Task;
} // namespace lindrel::platform

namespace lindrel::engine {
struct ProgressRecord;
} // namespace lindrel::engine

namespace lindrel::widgets {
class Box;
class RunAnnouncer;
class Button;
class ImageView;
} // namespace lindrel::widgets

// The one controller: it holds the program's state and carries the operations of the whole wizard.
// One class kept in several files by concern: start-up, prerequisites, application log, log window,
// installation run, installation screen.
class CVViewController : public QObject {
    Q_OBJECT
public:
    explicit CVViewController(QObject* parent = nullptr);
    ~CVViewController() override;

    // --- Interface fields, connected by the interface loader -------------------------------
    QLabel* packageNameLabel = nullptr;                                     // 1
    QLabel* destinationNameLabel = nullptr;                                 // 2
    QLabel* progressInfoLabel = nullptr;                                    // 3
    QLabel* topInfoLabel = nullptr;                                         // 4 (declared only)
    QLabel* installProgressViewBoldLabel = nullptr;                         // 5
    QLabel* installationResultLabel = nullptr;                              // 6
    QLabel* installationSubResultLabel = nullptr;                           // 7
    QLabel* infoLabel = nullptr;                                            // 8
    QLabel* validationErrorLongLabel = nullptr;                             // 9
    QLabel* validationErrorShortLabel = nullptr;                            // 10
    QLabel* initInProgressLabel = nullptr;                                  // 11
    QLabel* agreeTermsOfCorvane = nullptr;                                  // 12
    QLabel* titleDragandDropMessage = nullptr;                              // 13
    QLabel* licenseAgrement = nullptr;                                      // 14
    QLabel* installError = nullptr;                                         // 15 (declared only)
    QAction* showLogMenuItem = nullptr;                                     // 16
    QAction* aboutMenuItem = nullptr;                                       // 17
    QAction* installerLog = nullptr;                                        // 18
    QAction* hideMenuItem = nullptr;                                        // 19
    QAction* hideOthers = nullptr;                                          // 20
    QAction* showAll = nullptr;                                             // 21
    QAction* quitMenuItem = nullptr;                                        // 22
    QPlainTextEdit* logTextView = nullptr;                                  // 23
    QTextEdit* licenseTextView = nullptr;                                   // 24
    QProgressBar* installProgressIndicator = nullptr;                       // 25
    QProgressBar* validationIndicator = nullptr;                            // 26
    lindrel::widgets::Button* multipleActionsButton = nullptr;              // 27
    lindrel::widgets::Button* cancelButton = nullptr;                       // 28
    QCheckBox* checkBoxButton = nullptr;                                    // 29
    lindrel::widgets::Button* termsOfServiceButton = nullptr;               // 30
    lindrel::widgets::Button* closeButton = nullptr;                        // 31
    lindrel::widgets::Button* installButton = nullptr;                      // 32
    CVSourceView* sourceIconView = nullptr;                                 // 33
    lindrel::widgets::Box* installationBox = nullptr;                       // 34
    lindrel::widgets::Box* termsAndConditionsViewBox = nullptr;             // 35
    QDialog* quitAppWarningSheet = nullptr;                                 // 36
    QMainWindow* parentWindow = nullptr;                                    // 37
    QMainWindow* logWindow = nullptr;                                       // 38
    QWidget* installationView = nullptr;                                    // 39
    QWidget* validationView = nullptr;                                      // 40
    QWidget* installationProgressView = nullptr;                            // 41
    QWidget* installationResultView = nullptr;                              // 42
    QWidget* termsAndConditionsView = nullptr;                              // 43 (declared only)
    QWidget* licenseView = nullptr;                                         // 44
    lindrel::widgets::ImageView* installationResultImageView = nullptr;     // 45
    lindrel::widgets::ImageView* installationInProgressImageView = nullptr; // 46
    lindrel::widgets::ImageView* arrowImageView = nullptr;                  // 47
    lindrel::widgets::ImageView* warningSheetImageView = nullptr;           // 48 (declared only)
    lindrel::widgets::ImageView* validationFailedImageView = nullptr;       // 49
    QToolBar* logToolBar = nullptr;                                         // 50
    QAction* searchItem = nullptr;                                          // 51
    QAction* saveButtonItem = nullptr;                                      // 52

    // --- Run-time state ------------------------------------------------------------------
    std::shared_ptr<lindrel::platform::Authorization> myAuthorization; // 53
    std::atomic<bool> installFailed{false};                            // 54: written by the run thread
    std::shared_ptr<lindrel::platform::Task> fileMonitoringtask;       // 55
    QString logFileData;                                               // 56
    QStringList allLinesOfLogFileData;                                 // 57
    QString packageName;                                               // 58 (declared only)
    QString packagePath;                                               // 59
    bool isPackagePresent = false;                                     // 60 (declared only)
    lindrel::platform::ImagePtr appIconImage;                          // 61 (declared only)
    QString appDisplayName;                                            // 62
    QString warningMsg;                                                // 63
    int32_t osVersionMajor = 0;                                        // 64
    int32_t osVersionMinor = 0;                                        // 65
    int32_t requirementsCheckStatus = 0;                               // 66
    double freeSpace = 0.0;                                            // 67
    QString internalLog;                                               // 68: guarded by logMutex_

    // --- Beyond the wizard's original controls: what the run tells the user as it goes -------
    QLabel* progressStatusLabel = nullptr; // a sign of life while the bar and the phase stand still
    QLabel* timeRemainingLabel = nullptr;
    QLabel* failureReasonLabel = nullptr; // on the result panel, under the outcome
    QPushButton* showLogButton = nullptr; // on the result panel: the Show Log menu item's twin
    QLabel* logSearchStatusLabel = nullptr; // under the log text: a search under way, or found nothing

    // Why a run failed, as far as the run itself knows.
    struct FailureReason {
        enum class Kind {
            None,
            ToolSaid,   // its own words, from its failure line
            Reported,   // a failure line without words
            ExitStatus, // how it ended
            Signal,
            UnknownEnd, // it ended, but how could not be learned
            ReadError,  // its output could not be read
            Launch,     // it could not be started
            Rights,     // administrator rights were missing when it was to start
        };
        Kind kind = Kind::None;
        QString text;   // what the tool said, or the system's words
        int number = 0; // the exit status or the signal
    };

    // --- Start-up ---------------------------------------------------------------------------
    void awakeFromNib();
    void initializeNIB();
    void initSelectedOstrelApp();
    void displayInstallationViewFromValidationView();
    Q_SLOT void exitApplication(QObject* sender = nullptr);

    // --- Application log -----------------------------------------------------------------
    void initLogFile();
    void WriteLog(const QString& message); // from any thread
    QString internalLogSnapshot() const;

    // --- Prerequisites -------------------------------------------------------------------
    void getSystemVersionDetails();
    bool checkProcessorRequirement();
    void setDestinationDiskDetails();
    bool isTSNInstalled();
    QVariant getValueForKeyInPackageVersionPlist(const QString& packageKey, const QString& attributeName);
    void checkInstallationPrerequisites();
    void processPrerequisitesCheckResult();
    void displayWarningMessageForHardwareNotSupported();

    // --- Log window ----------------------------------------------------------------------
    void retrieveInstallationLogsToView(); // starts its own background thread
    Q_INVOKABLE void retrieveInstallationLogFromSystemLogs();
    Q_INVOKABLE void enableShowLogMenuItem();
    Q_SLOT void showInstallationLog(QObject* sender = nullptr);
    Q_SLOT void filterLog(QObject* sender);
    Q_SLOT void showLogFileSavePanel(QObject* sender = nullptr);
    // True while the log view is still being filled, or the log split into lines, on later turns of
    // the event loop.
    bool isLogWindowBusy() const;

    // --- Installation screen, terms and quitting ------------------------------------------
    Q_SLOT void acceptTermsCheckBoxClicked(QObject* sender = nullptr);
    void showBorderOnTermsAndConditionsView(); // observer of TermsNotAcceptedNotification
    Q_SLOT void displayLicenseView(QObject* sender = nullptr);
    void showLicenseText();
    Q_SLOT void displayInstallationViewFromLicenseView(QObject* sender = nullptr);
    Q_SLOT void installOrBackOrFinishButtonAction(QObject* sender = nullptr);
    Q_SLOT void displayWarningSheetWhenQuittingApplication(QObject* sender = nullptr);
    Q_SLOT void quitAppWarningSheetOKPressed(QObject* sender = nullptr);

    // --- Installation run ----------------------------------------------------------------
    void proceedWithInstallation(); // also the observer of PerformDragOperationNotification

    int registerUser(); // 1 when administrator rights are held, 0 when not
    void displayInstallationInProgressView();
    void startMonitoringLogFile(); // on the mirror thread
    int installPackage();          // on the run thread
    void updatesTheInstallationProgressbar();
    void displayProgressInfo(const lindrel::engine::ProgressRecord& record);
    void displayInstallFinishedView();
    void showOutcomeDetails(const FailureReason& reason); // right after the result panel
    void postInstallFinishedNoticeInBackground();         // only while no window of the wizard is active

    // --- The run's status lines ------------------------------------------------------------
    void initializeRunStatusTexts(); // the added controls' texts and names, before awakeFromNib
    void startRunStatus();
    void noteRunOutput(int progressValue, const QString& phaseText); // after each record drawn
    void refreshRunStatus();
    void stopRunStatus();
    // The moments of the run's status, each in one place: a new phase text on the panel, the start
    // of a sign of life (nothing has changed for a while), and the time remaining appearing.
    void runPhaseChanged(const QString& phaseText);
    void signOfLifeBegan();
    void timeRemainingAppeared(const QString& text);
    bool installerStillRuns() const; // from its process, not its output
    QString failureReasonText(const FailureReason& reason) const;

Q_SIGNALS:
    // Emitted by the log retrieval's thread; queued to the main thread in the order emitted. A
    // signal lets Qt make the queued call inside its own code, where its locking is complete.
    void logRetrievalTextReady();
    void logRetrievalMenuItemReady();

private:
    std::vector<std::thread> logRetrievalThreads_; // joined when the controller goes
    struct InstallRun;
    // The current run's threads and what they share. Set on the main thread before they start and
    // replaced only once they have ended, so they may read it.
    std::shared_ptr<InstallRun> installRun_;
    // Set by the last run's mirror thread when something else lay at the mirrored log's path and was
    // left alone: that file is not the run's install log, and the log window must not show it as one.
    std::atomic<bool> installLogMirrorRefused_{false};
    void showProgressRecordSoon(lindrel::engine::ProgressRecord record); // run thread
    struct RunStatus;
    std::shared_ptr<RunStatus> runStatus_; // main thread
    lindrel::widgets::RunAnnouncer* runAnnouncer(); // what a screen reader hears of the run
    lindrel::widgets::RunAnnouncer* runAnnouncer_ = nullptr;
    void endInstallRunForExit();

    mutable QMutex logMutex_; // WriteLog is called from the run thread as well as the main thread
    QList<int> observerTokens_;
};
