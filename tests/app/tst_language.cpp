// The string tables in every language: complete against the English one, compiled into the bundle,
// chosen by the user's language, and short enough for the controls that show them.
#include "Box.h"
#include "Button.h"
#include "CVViewController.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "TranslationTable.h"
#include "platform/Bundle.h"
#include "platform/Foundation.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

#include <map>

using lindrel::MainInterface;

namespace {

// Both folders come in as build definitions. The source folder holds the .ts tables, the bundle
// folder the .qm tables compiled from them, so a test can set one against the other.
const QString kSourceTables = QStringLiteral(LINDREL_TRANSLATIONS_DIR);
const QString kBundleTables = QStringLiteral(LINDREL_BUILD_BUNDLE_DIR "/Contents/Resources");

using testfiles::isLive;
using testfiles::Message;
using testfiles::readTable;
using testfiles::Table;

// The languages of the source tables, "en" among them: Lindrel_<language>.ts.
QStringList languages() {
    QStringList found;
    // The name is cut by fixed lengths: "Lindrel_" is 8 characters and ".ts" is 3, so
    // "Lindrel_en.ts", 13 long, gives mid(8, 2), which is "en". Another prefix needs other numbers
    // here.
    for (const QString& file : QDir(kSourceTables).entryList({QStringLiteral("Lindrel_*.ts")}, QDir::Files))
        found << file.mid(8, file.size() - 8 - 3);
    return found;
}

Table tableOf(const QString& language) {
    QString error;
    const auto table =
        readTable(kSourceTables + QStringLiteral("/Lindrel_") + language + QStringLiteral(".ts"), &error);
    // qFatal ends the whole run, because this helper returns a value and so can't use QVERIFY,
    // which returns nothing.
    if (!table)
        qFatal("cannot read the %s table: %s", qPrintable(language), qPrintable(error));
    return *table;
}

// Format directives and percent signs, in order: a translation must keep those of the English text.
QStringList formatDirectives(const QString& text) {
    // A lone % is the last alternative, so it is taken only where no directive starts. "%1: %.1f
    // %" gives "%1", "%.1f" and "%". The order is kept in the list, so a translation that swaps
    // two different directives counts as different.
    static const QRegularExpression directive(QStringLiteral(R"(%(@|%|\d+|\.?\d*(llu|[dsf]))|%)"));
    QStringList found;
    for (const auto& match : directive.globalMatch(text))
        found << match.captured();
    return found;
}

// The language whose texts the wizard should show: the table of the user's language, if any.
QString expectedLanguage() {
    // The code carries no territory: a user with German for Austria gets "de" and so the table
    // Lindrel_de.ts, if there is one. With no table for the code, English is expected.
    const QString code = QLocale::languageToCode(QLocale::system().language());
    return languages().contains(code) ? code : QStringLiteral("en");
}

// An unknown context or key gives a null string and no failure, so a caller that depends on the
// text must check for it, as actionTitlesDiffer does. Keys are read as UTF-8 because some hold
// characters such as the curly apostrophe in "can’t".
QString textOf(const Table& table, const char* key, const char* context = "Localizable") {
    const auto c = table.find(QString::fromLatin1(context));
    if (c == table.end())
        return QString();
    const auto m = c->second.find(QString::fromUtf8(key));
    return m == c->second.end() ? QString() : m->second.text;
}

// Whether the control shows all of its text at its current size.
QString clipping(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty())
            return QString();
        if (label->wordWrap()) {
            // A wrapped label may use more lines in a narrower space, so its height is judged at
            // the width it has now: 48 px needed at that width against 32 px present is reported.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("%1 needs %2 px of height, has %3")
                    .arg(label->objectName())
                    .arg(needed)
                    .arg(label->height());
        }
        // For a wrapped label the minimum hint gives the width that wrapping can't go below, that
        // of its longest word, and only this width is compared, since the height was settled
        // above. An unwrapped label must have room for its full hint in both directions.
        const QSize needed = label->wordWrap() ? label->minimumSizeHint() : label->sizeHint();
        if (needed.width() > label->width() || (!label->wordWrap() && needed.height() > label->height()))
            return QStringLiteral("%1 needs %2x%3 px, has %4x%5")
                .arg(label->objectName())
                .arg(needed.width())
                .arg(needed.height())
                .arg(label->width())
                .arg(label->height());
        return QString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // Only the width is compared for a button; its height is not looked at.
        const QSize needed = button->sizeHint();
        if (needed.width() > button->width())
            return QStringLiteral("%1 needs %2 px of width, has %3")
                .arg(button->objectName())
                .arg(needed.width())
                .arg(button->width());
    }
    return QString();
}

// Every shown label and button of the window that cuts its text.
QStringList clippedControls(QWidget* window) {
    QStringList clipped;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the control would show along with the window, so controls that
        // are hidden on purpose are left out. A test must unhide a control before it can be
        // measured here.
        if (!control->isVisibleTo(window))
            continue;
        const QString problem = clipping(control);
        if (!problem.isEmpty())
            clipped << QStringLiteral("%1 (\"%2\")")
                           .arg(problem, qobject_cast<QLabel*>(control)
                                             ? qobject_cast<QLabel*>(control)->text()
                                             : qobject_cast<QAbstractButton*>(control)->text());
    }
    return clipped;
}

// Swaps the content of the installation box for one panel. Only direct children are taken out, so
// each panel keeps its own controls. The layout is then activated and events are processed, so
// that sizes read afterwards belong to the new panel.
void showPanel(CVViewController* c, QWidget* panel) {
    for (QWidget* shown : c->installationBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        lindrel::widgets::removeFromSuperview(shown);
    c->installationBox->addSubview(panel);
    c->parentWindow->layout()->activate();
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs initTestCase first and then each private slot; a slot with a matching _data
// function runs once for each row. The first tests compare tables as files, the last two start the
// interface on a fresh TestHost, so no text set in one row reaches the next.
class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    // A failure here stops the other tests from running. With the English table alone,
    // tablesAreComplete would have no rows and would compare nothing.
    void initTestCase() {
        QVERIFY2(languages().contains(QStringLiteral("en")), qPrintable(kSourceTables));
        QVERIFY2(languages().size() > 1, "no table besides the English one");
    }

    void tablesAreComplete_data() {
        QTest::addColumn<QString>("language");
        for (const QString& language : languages())
            if (language != u"en")
                QTest::newRow(qPrintable(language)) << language;
    }

    // Every text of the English table, in every context, has its translation, with the same
    // format directives; a missing one would show the key or the English text.
    void tablesAreComplete() {
        // The comparison goes one way, from English to the other table, so an entry that only the
        // other table has is not reported. Problems are gathered and shown together, which lets
        // one run list all that a translator must mend.
        QFETCH(QString, language);
        const Table english = tableOf(QStringLiteral("en"));
        const Table other = tableOf(language);
        QStringList problems;
        int checked = 0;
        for (const auto& [context, messages] : english) {
            for (const auto& [source, message] : messages) {
                if (!isLive(message))
                    continue;
                ++checked;
                const QString where = context + u'/' + source;
                const auto c = other.find(context);
                // The loop must go on to the next message here, because the lookup with at() below
                // needs the entry to exist.
                if (c == other.end() || !c->second.count(source)) {
                    problems << where + QStringLiteral(": missing");
                    continue;
                }
                const Message& translated = c->second.at(source);
                if (!isLive(translated) || translated.type == u"unfinished")
                    problems << where + QStringLiteral(": marked ") + translated.type;
                if (translated.text.trimmed().isEmpty())
                    problems << where + QStringLiteral(": empty");
                if (formatDirectives(translated.text) != formatDirectives(message.text))
                    problems << where + QStringLiteral(": format directives %1, English has %2")
                                            .arg(formatDirectives(translated.text).join(u' '),
                                                 formatDirectives(message.text).join(u' '));
            }
        }
        // Without this, an English table with no live message would pass with nothing compared.
        QVERIFY(checked > 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void actionTitlesDiffer_data() {
        QTest::addColumn<QString>("language");
        for (const QString& language : languages())
            QTest::newRow(qPrintable(language)) << language;
    }

    // The action button's title decides what a press does, so its three titles must differ.
    void actionTitlesDiffer() {
        QFETCH(QString, language);
        const Table table = tableOf(language);
        const QString install = textOf(table, "Install");
        const QString back = textOf(table, "Back");
        const QString finish = textOf(table, "Finish");
        // Checked before the comparison, since textOf gives an empty string for a missing title
        // and one missing title would still differ from the other two.
        QVERIFY(!install.isEmpty() && !back.isEmpty() && !finish.isEmpty());
        const QString titles = QStringList{install, back, finish}.join(QStringLiteral(" / "));
        QVERIFY2(install != back && back != finish && finish != install, qPrintable(titles));
    }

    // Shares the rows of actionTitlesDiffer, which include English, so its compiled table is
    // checked as well.
    void bundleHasEachTable_data() { actionTitlesDiffer_data(); }

    // The build compiles each table into the bundle, and the compiled table gives its texts.
    void bundleHasEachTable() {
        QFETCH(QString, language);
        QTranslator compiled;
        QVERIFY2(compiled.load(QStringLiteral("Lindrel_") + language + QStringLiteral(".qm"), kBundleTables),
                 qPrintable(kBundleTables));
        QStringList problems;
        for (const auto& [context, messages] : tableOf(language))
            for (const auto& [source, message] : messages)
                if (isLive(message) && compiled.translate(context.toUtf8().constData(),
                                                          source.toUtf8().constData()) != message.text)
                    problems << context + u'/' + source;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Started as the user would, the wizard speaks the user's language: the table's texts on the
    // controls that start-up sets and on those the interface files give.
    void wizardSpeaksUserLanguage() {
        const QString language = expectedLanguage();
        // Left unset or empty, the variable asks for nothing and the test takes whatever language
        // the system locale gives.
        const QString required = qEnvironmentVariable("LINDREL_TEST_LANGUAGE");
        if (!required.isEmpty())
            QCOMPARE(language, required); // the run was meant for this language: the locale must say so

        const Table table = tableOf(language);
        // The host is declared before the interface so that it is destroyed after it: the
        // temporary folder must outlast the windows that run on it.
        TestHost host;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QCOMPARE(c->multipleActionsButton->text(), textOf(table, "Install"));
        QCOMPARE(c->cancelButton->text(), textOf(table, "Cancel"));
        // The title is a format, so the expected text needs the same product name filled in before
        // it can match.
        QCOMPARE(
            ui->mainWindow()->windowTitle(),
            lindrel::platform::stringWithFormat(textOf(table, "InstallTitle"), {QStringLiteral("Lindrel")}));
        QCOMPARE(c->titleDragandDropMessage->text(), textOf(table, "TitleMessage"));
        QCOMPARE(c->quitMenuItem->text(), textOf(table, "QuitWrapper"));
        // Texts that come from the interface files themselves.
        QCOMPARE(c->validationErrorShortLabel->text(),
                 textOf(table, "Lindrel can’t be installed on this computer.", "MainWindow"));
        QCOMPARE(c->showLogMenuItem->text(), textOf(table, "Show Installer Log", "MainWindow"));
        QCOMPARE(ui->logWindow()->windowTitle(), textOf(table, "Installer Log", "LogWindow"));
        // A key that no table has still shows as itself.
        QCOMPARE(lindrel::platform::Bundle::localizedString(QStringLiteral("NoSuchKey.Anywhere")),
                 QStringLiteral("NoSuchKey.Anywhere"));
    }

    void textsFitTheirControls_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");

        const Table table = tableOf(expectedLanguage());
        // An empty label means that the panel is measured with the texts it already has; the key
        // then serves only to name the row. Otherwise the text goes into the named control, with
        // its directive filled by "Lindrel".
        const auto row = [&](const char* panel, const char* label, const char* key) {
            QTest::addRow("%s %s %s", panel, label, key)
                << QString::fromLatin1(panel) << QString::fromLatin1(label)
                << lindrel::platform::stringWithFormat(textOf(table, key), {QStringLiteral("Lindrel")});
        };
        row("installation", "", "InfoMessage");
        row("installation", "infoLabel", "DiskSpaceLowMessage");
        row("installation", "packageNameLabel", "MissingPackage");
        row("validation", "validationErrorLongLabel", "TSN54WarningMessage");
        row("license", "", "License");
        row("progress", "installProgressViewBoldLabel", "Installing");
        for (const char* phase : {"PHASE_WriteFiles", "PHASE_RunScripts", "PHASE_PrepareInstall",
                                  "PHASE_PrepareDisk", "PHASE_Wait", "PHASE_Configure", "PHASE_ValidatePkgs",
                                  "PHASE_RunInstallActions", "PHASE_FinishInstall"})
            row("progress", "progressInfoLabel", phase);
        for (const char* key : {"InstallFailed", "InstallSuccessful"})
            row("result", "installationResultLabel", key);
        for (const char* key : {"InstallFailedSubResult", "InstallSuccessfulSubResult"})
            row("result", "installationSubResultLabel", key);
        row("result", "", "Close");
        // No branch of the test matches "buttons" or "installation", so these rows keep the panel
        // that start-up shows.
        row("buttons", "multipleActionsButton", "Finish");
        row("buttons", "multipleActionsButton", "Back");
        row("quit sheet", "", "OK");
    }

    // Each panel with its longest texts in the user's language: no label or button cuts its text.
    void textsFitTheirControls() {
        QFETCH(QString, panel);
        QFETCH(QString, label);
        QFETCH(QString, text);

        TestHost host;
        auto ui = startInterface(host);
        CVViewController* c = ui->controller();
        QWidget* window = ui->mainWindow();
        if (panel == u"validation") {
            showPanel(c, c->validationView);
            // Unhidden because clippedControls passes over hidden controls; the close button below
            // is shown for the same reason.
            c->validationErrorShortLabel->setHidden(false);
        } else if (panel == u"license") {
            showPanel(c, c->licenseView);
        } else if (panel == u"progress") {
            showPanel(c, c->installationProgressView);
        } else if (panel == u"result") {
            showPanel(c, c->installationResultView);
            c->closeButton->setHidden(false);
        } else if (panel == u"quit sheet") {
            // The sheet is a window of its own, so the search, the layout and the measuring below
            // must all turn to it.
            window = c->quitAppWarningSheet;
            window->show();
        }
        if (!label.isEmpty()) {
            QWidget* control = window->findChild<QWidget*>(label);
            // A control renamed in the interface file fails here, where otherwise the row would
            // measure the panel without its text.
            QVERIFY2(control, qPrintable(label));
            if (auto* asLabel = qobject_cast<QLabel*>(control))
                asLabel->setText(text);
            else if (auto* button = qobject_cast<lindrel::widgets::Button*>(control))
                button->setTitle(text);
        }
        // The new text changes the size hints, so the layout must run again before anything is
        // measured; otherwise the sizes would be those for the old text.
        window->layout()->activate();
        QCoreApplication::processEvents();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const QStringList clipped = clippedControls(window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
