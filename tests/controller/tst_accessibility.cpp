// What a screen reader finds on each panel of the main window, in the log window and on the quit
// sheet: every control that can be seen and used, and every picture, carries a name or a
// description.
#include "Box.h"
#include "Button.h"
#include "CVViewController.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using lindrel::MainInterface;

namespace {

// The roles a user reads, presses or types into.
bool needsName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::MenuItem:
    case QAccessible::EditableText:
    case QAccessible::Graphic:
    case QAccessible::ProgressBar:
        return true;
    default:
        return false;
    }
}

// A menu's items are there for the user while their action is, though the menu is closed.
bool isShown(QAccessibleInterface* node) {
    if (node->role() == QAccessible::MenuItem) {
        auto* action = qobject_cast<QAction*>(node->object());
        return action && action->isVisible() && !action->isSeparator();
    }
    return !node->state().invisible;
}

QString describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    const QString name = object ? object->objectName() : QString();
    return QStringLiteral("%1 (role 0x%2)")
        .arg(name.isEmpty() && object ? QString::fromLatin1(object->metaObject()->className()) : name)
        .arg(int(node->role()), 0, 16);
}

// Walks the tree under `node` and lists the shown controls and pictures without a name and
// without a description; `seen` counts those that have one.
void collectUnnamed(QAccessibleInterface* node, QStringList& unnamed, int& seen, int depth = 0) {
    if (!node || depth > 40)
        return;
    // Nothing under a hidden widget is on screen; a closed menu's items open with it.
    if (!isShown(node) && node->role() != QAccessible::MenuItem && node->role() != QAccessible::PopupMenu)
        return;
    if (needsName(node->role()) && isShown(node)) {
        if (node->text(QAccessible::Name).trimmed().isEmpty() &&
            node->text(QAccessible::Description).trimmed().isEmpty())
            unnamed << describe(node);
        else
            ++seen;
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), unnamed, seen, depth + 1);
}

void showPanel(CVViewController* c, QWidget* panel) {
    auto* box = c->installationBox;
    for (QWidget* shown : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (shown != panel)
            lindrel::widgets::removeFromSuperview(shown);
    box->addSubview(panel);
    panel->show();
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QAccessible::setActive(true); }

    void everythingShownIsNamed_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>(
            "atLeast"); // named ones expected (menu items included): a walk that misses them fails
        QTest::newRow("validation warning") << QStringLiteral("validation") << 8;
        QTest::newRow("installation panel") << QStringLiteral("installation") << 14;
        QTest::newRow("installation panel, red mark") << QStringLiteral("red mark") << 14;
        QTest::newRow("terms panel") << QStringLiteral("terms") << 9;
        QTest::newRow("progress panel") << QStringLiteral("progress") << 10;
        QTest::newRow("result panel") << QStringLiteral("result") << 8;
        QTest::newRow("log window") << QStringLiteral("log window") << 3;
        QTest::newRow("quit sheet") << QStringLiteral("quit sheet") << 2;
    }

    void everythingShownIsNamed() {
        QFETCH(QString, state);
        QFETCH(int, atLeast);
        TestHost host;
        if (state == u"validation")
            host.setHostApplicationInstalled(false);
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QWidget* root = ui->mainWindow();

        if (state == u"validation") {
            QVERIFY(c->validationView->isVisible());
        } else if (state == u"red mark") {
            c->showBorderOnTermsAndConditionsView();
        } else if (state == u"terms") {
            c->termsOfServiceButton->click();
            QVERIFY(c->licenseView->isVisible());
        } else if (state == u"progress") {
            showPanel(c, c->installationProgressView);
        } else if (state == u"result") {
            showPanel(c, c->installationResultView);
        } else if (state == u"log window") {
            host.writeFile(QStringLiteral("/var/tmp/corvane_install.log"),
                           "installer: The install was successful.\n");
            c->retrieveInstallationLogsToView();
            QTRY_VERIFY(c->showLogMenuItem->isVisible());
            c->showLogMenuItem->trigger();
            root = ui->logWindow();
            QTRY_VERIFY(root->isVisible());
        } else if (state == u"quit sheet") {
            root = c->quitAppWarningSheet;
            root->show();
        }
        QVERIFY(root->isVisible());

        QStringList unnamed;
        int seen = 0;
        collectUnnamed(QAccessible::queryAccessibleInterface(root), unnamed, seen);
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name: ") + unnamed.join(u", ")));
        QVERIFY2(seen >= atLeast, qPrintable(QStringLiteral("only %1 named").arg(seen)));
    }

    // A screen reader ticks the box through its Toggle action, which Qt carries out without a
    // click: Install follows the box all the same, both ways.
    void toggleActionAcceptsTheTerms() {
        TestHost host;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(c->checkBoxButton);
        QVERIFY(box && box->actionInterface());
        const QString toggle = QAccessibleActionInterface::toggleAction();
        QVERIFY2(box->actionInterface()->actionNames().contains(toggle),
                 qPrintable(box->actionInterface()->actionNames().join(u", ")));
        QVERIFY(!c->multipleActionsButton->isEnabled());

        box->actionInterface()->doAction(toggle);
        QVERIFY(c->checkBoxButton->isChecked());
        QVERIFY(c->multipleActionsButton->isEnabled());
        QVERIFY(isTermsAndConditionsAccepted);

        box->actionInterface()->doAction(toggle);
        QVERIFY(!c->checkBoxButton->isChecked());
        QVERIFY(!c->multipleActionsButton->isEnabled());
        QVERIFY(!isTermsAndConditionsAccepted);
    }

    // The alert on an unsupported processor comes up before any window: read while it is up.
    void hardwareAlertIsNamed() {
        TestHost host;
        host.config.cpuType = 16777228;
        QStringList unnamed;
        int seen = 0;
        bool walked = false;
        std::function<void()> walkWhenUp = [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert) {
                QTimer::singleShot(0, walkWhenUp);
                return;
            }
            collectUnnamed(QAccessible::queryAccessibleInterface(alert), unnamed, seen);
            walked = true;
            alert->buttons().value(0)->click();
        };
        QTimer::singleShot(0, walkWhenUp);
        auto ui = startInterface(host);
        QVERIFY(walked);
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name: ") + unnamed.join(u", ")));
        QCOMPARE(seen, 2); // the picture and Close
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
