// The log window as the user sees it after an installation: the joined text, the mirrored install
// log's failures, the search field, Save, and the menu item that opens the window.
#include "CVGlobalConstants.h"
#include "CVViewController.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "engine/LogText.h"
#include "platform/Bundle.h"
#include "platform/Foundation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>
#include <sys/stat.h>
#include <unistd.h>

using lindrel::MainInterface;
using lindrel::platform::Bundle;

namespace {

const QString kMirror = QStringLiteral("/var/tmp/corvane_install.log");
const QString kReadError =
    QStringLiteral("Error: Can not find Installation Log file at /var/tmp/corvane_install.log!");
const QString kLoggedError = QStringLiteral("Error: Could not find corvane_install.log");

QString localized(const char* key) {
    return Bundle::localizedString(QString::fromLatin1(key));
}

QString joined(const QString& applicationLog, const QString& installLog) {
    return QStringLiteral("Lindrel Logs:\n") + applicationLog + QStringLiteral("\n\n\nInstaller Logs:\n") +
           installLog;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a whole text looks like in a text view when it is set at once.
QString shownAtOnce(const QString& text) {
    QTextDocument document;
    document.setPlainText(text);
    return document.toPlainText();
}

enum class Mirror { File, Missing, PlantedLink, Folder, Fifo };

// Answers the modal windows of a save as a user would: types the path into the save dialog (or
// cancels it when there is none), confirms replacing a file, and reads and closes any other alert.
// Answers are queued: a window opened from inside one must find the timer free to answer it.
class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(QString path) : path_(std::move(path)) {
        connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::answer);
        timer_.start(10);
    }

    bool saveDialogShown = false;
    QStringList alertTitles;
    QStringList alertTexts;

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || answered_.contains(modal))
            return;
        answered_ << modal;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            saveDialogShown = true;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (path_.isEmpty() || !name) {
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
                return;
            }
            name->setText(path_);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (qobject_cast<QFileDialog*>(box->parentWidget()) && box->button(QMessageBox::Yes)) {
                QMetaObject::invokeMethod(box->button(QMessageBox::Yes), &QAbstractButton::click,
                                          Qt::QueuedConnection);
                return; // replace the existing file
            }
            alertTitles << box->windowTitle();
            alertTexts << box->text();
            QMetaObject::invokeMethod(box->buttons().value(0), &QAbstractButton::click, Qt::QueuedConnection);
        }
    }

    QString path_;
    QTimer timer_;
    QList<QPointer<QWidget>> answered_; // an answered window may still be up for a moment
};

} // namespace

Q_DECLARE_METATYPE(Mirror)

class TestLogWindow : public QObject {
    Q_OBJECT

    static std::unique_ptr<MainInterface> start(TestHost& host) { return startInterface(host); }

    // The search item's field, also before the item is in the toolbar.
    static QLineEdit* searchField(const MainInterface& ui) {
        auto* item = qobject_cast<QWidgetAction*>(ui.controller()->searchItem);
        auto* field = item ? qobject_cast<QLineEdit*>(item->defaultWidget()) : nullptr;
        return field && field->objectName() == u"logSearchField" ? field : nullptr;
    }

    // The retrieval as the result panel starts it; done once the menu item is revealed and the
    // rest of the text has arrived.
    static void retrieve(CVViewController* c) {
        c->retrieveInstallationLogsToView();
        QTRY_VERIFY(c->showLogMenuItem->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLogWindowBusy(), 60000);
    }

    // Types a term into the search field and lets its first slice run.
    static void typeTerm(const MainInterface& ui, const QString& term) {
        QLineEdit* field = searchField(ui);
        QVERIFY(field);
        field->setText(term);
        QCoreApplication::processEvents(); // the field sends its action once its keystrokes are in
    }

    // What the view must end with for this term: the filter run from scratch on the whole log.
    static QString filteredFromScratch(const CVViewController* c, const QString& term) {
        return lindrel::engine::isFilterTerm(term)
                   ? lindrel::engine::filterLogLines(lindrel::engine::splitLogLines(c->logFileData), term)
                   : shownAtOnce(c->logFileData);
    }

    // A log long enough that no filter over it ends within its first slice.
    static QByteArray longInstallLog() {
        QByteArray log;
        for (int i = 0; i < 150000; ++i) {
            log +=
                "2024-06-11 09:13:07+02 installd[612]: PackageKit: Extracting item " + QByteArray::number(i);
            log += i % 1000 == 999 ? " failed: Error 28\n" : "\n";
        }
        return log;
    }

    // Types a term into the search field and waits until the view shows `expected`.
    static void search(const MainInterface& ui, const QString& term, const QString& expected) {
        QLineEdit* field = searchField(ui);
        QVERIFY(field);
        field->setText(term);
        QTRY_COMPARE(ui.controller()->logTextView->toPlainText(), expected);
    }

    // Whether what the window last painted of the view is what the view holds now: a part left
    // unpainted would show text that is gone, or miss text that came.
    static bool screenShowsView(const QPlainTextEdit* view) {
        QWidget* viewport = view->viewport();
        QBackingStore* store = viewport->window()->backingStore();
        const auto* painted = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
        if (!painted)
            return false;
        const qreal ratio = painted->devicePixelRatio();
        const QRect area(viewport->mapTo(viewport->window(), QPoint(0, 0)), viewport->size());
        const QImage shown = painted->copy(QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
        return shown == viewport->grab().toImage().convertToFormat(shown.format());
    }

    static void clickSave(CVViewController* c) {
        auto* button = c->logToolBar->widgetForAction(c->saveButtonItem);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            c->saveButtonItem->trigger(); // before a retrieval the item is in no toolbar
    }

private slots:
    // An application log of the header entry and two messages, then the install log.
    void fullTextLines_data() {
        QTest::addColumn<QString>("installLog");
        QTest::addColumn<QStringList>("installLines");
        QTest::newRow("ends with a line feed") << "first step\nsecond step\n"
                                               << QStringList{"first step", "second step", ""};
        QTest::newRow("no final line feed")
            << "first step\nsecond step" << QStringList{"first step", "second step"};
    }

    void fullTextLines() {
        QFETCH(QString, installLog);
        QFETCH(QStringList, installLines);
        TestHost host;
        host.writeFile(kMirror, installLog.toUtf8());
        auto ui = start(host);
        CVViewController* c = ui->controller();
        c->initLogFile(); // the application log of this start: the header entry only
        c->WriteLog(QStringLiteral("Installation started."));
        c->WriteLog(QStringLiteral("Installation finished."));
        const QString applicationLog = c->internalLogSnapshot();
        retrieve(c);
        if (QTest::currentTestFailed())
            return;

        const QString rule(33, QLatin1Char('/'));
        const QString version =
            Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
        const QStringList& lines = c->allLinesOfLogFileData;
        QVERIFY2(lines.size() > 4 &&
                     lines[3].startsWith(QStringLiteral("Lindrel %1 is initialized at ").arg(version)),
                 qPrintable(lines.join(QLatin1Char('|'))));
        const QStringList expected = QStringList{"Lindrel Logs:",
                                                 "",
                                                 rule,
                                                 lines[3],
                                                 rule,
                                                 "Installation started.",
                                                 "Installation finished.",
                                                 "",
                                                 "",
                                                 "",
                                                 "Installer Logs:"} +
                                     installLines;
        QCOMPARE(lines, expected);
        QCOMPARE(c->logFileData, joined(applicationLog, installLog));
        QCOMPARE(c->logTextView->toPlainText(), c->logFileData);
    }

    void mirroredLogOutcomes_data() {
        QTest::addColumn<Mirror>("mirror");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty") << Mirror::File << QByteArray() << true;
        QTest::newRow("UTF-8 beyond ASCII") << Mirror::File << QByteArray("Grüße … 安装\n") << true;
        QTest::newRow("missing") << Mirror::Missing << QByteArray() << false;
        QTest::newRow("planted link to a log") << Mirror::PlantedLink << QByteArray("planted\n") << false;
        QTest::newRow("folder") << Mirror::Folder << QByteArray() << false;
        QTest::newRow("FIFO") << Mirror::Fifo << QByteArray() << false;
        QTest::newRow("not UTF-8") << Mirror::File << QByteArray("install \xff\xfe log\n") << false;
        QTest::newRow("cut multi-byte sequence") << Mirror::File << QByteArray("done \xe2\x80") << false;
        QTest::newRow("encoded surrogate") << Mirror::File << QByteArray("x \xed\xa0\x80 y\n") << false;
        QTest::newRow("not UTF-8 at the end of a long log")
            << Mirror::File << QByteArray(4 << 20, 'w').append("\n\xff\n") << false;
    }

    void mirroredLogOutcomes() {
        QFETCH(Mirror, mirror);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        TestHost host;
        const QString path = host.path(kMirror);
        switch (mirror) {
        case Mirror::File:
            host.writeFile(kMirror, bytes);
            break;
        case Mirror::Missing:
            break;
        case Mirror::PlantedLink:
            host.writeFile(QStringLiteral("/var/tmp/elsewhere.log"), bytes);
            QVERIFY(QFile::link(host.path(QStringLiteral("/var/tmp/elsewhere.log")), path));
            break;
        case Mirror::Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        case Mirror::Fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
            break;
        }
        auto ui = start(host);
        CVViewController* c = ui->controller();
        QVERIFY(!c->showLogMenuItem->isVisible());
        QVERIFY(!c->showLogMenuItem->isEnabled());
        const QFont fontBefore = c->logTextView->font();
        const QString applicationLog = c->internalLogSnapshot();
        retrieve(c);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(c->showLogMenuItem->isEnabled());
        const QList<QAction*> items = c->logToolBar->actions();
        const QString log = c->internalLogSnapshot();
        if (readable) {
            QCOMPARE(c->logTextView->toPlainText(), joined(applicationLog, QString::fromUtf8(bytes)));
            QCOMPARE(c->allLinesOfLogFileData.join(QLatin1Char('\n')), c->logFileData);
            QCOMPARE(items.size(), 3);
            QCOMPARE(items[1], c->searchItem);
            QCOMPARE(items[2], c->saveButtonItem);
            QCOMPARE(c->logToolBar->widgetForAction(c->searchItem), searchField(*ui));
            if (QFontDatabase::hasFamily(QStringLiteral("Arial"))) {
                QCOMPARE(c->logTextView->font().family(), QStringLiteral("Arial"));
                QCOMPARE(c->logTextView->font().pointSizeF(), 12.0);
            } else {
                QCOMPARE(c->logTextView->font(), fontBefore);
            }
            QVERIFY(!log.contains(kLoggedError));
        } else {
            QCOMPARE(c->logTextView->toPlainText(), kReadError);
            QVERIFY(log.endsWith(kLoggedError + QLatin1Char('\n')));
            QCOMPARE(items.size(), 1);
            QVERIFY(c->allLinesOfLogFileData.isEmpty());
            QCOMPARE(c->logTextView->font(), fontBefore);
        }
    }

    // A second retrieval that fails keeps what the first one set up.
    void failedRetrievalKeepsEarlierLines() {
        TestHost host;
        host.writeFile(kMirror, "first install\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        retrieve(c);
        const QStringList lines = c->allLinesOfLogFileData;
        const QFont font = c->logTextView->font();
        QVERIFY(QFile::remove(host.path(kMirror)));

        c->retrieveInstallationLogsToView();
        QTRY_COMPARE(c->logTextView->toPlainText(), kReadError);
        QCOMPARE(c->allLinesOfLogFileData, lines);
        QCOMPARE(c->logTextView->font(), font);
        QCOMPARE(c->logToolBar->actions().size(), 3);
        QVERIFY(c->showLogMenuItem->isVisible());
        search(*ui, QStringLiteral("first"), QStringLiteral("\nfirst install"));
    }

    // Every character of the newline set ends a line; a CR LF pair leaves an empty line between.
    void newlineSet_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("installLines");
        const QStringList two{"first", "second"};
        const QStringList withEmpty{"first", "", "second"};
        QTest::newRow("LF") << "\n" << two;
        QTest::newRow("CR") << "\r" << two;
        QTest::newRow("CR LF") << "\r\n" << withEmpty;
        QTest::newRow("LF CR") << "\n\r" << withEmpty;
        QTest::newRow("VT") << "\v" << two;
        QTest::newRow("FF") << "\f" << two;
        QTest::newRow("NEL") << QStringLiteral("\u0085") << two;
        QTest::newRow("line separator") << QStringLiteral("\u2028") << two;
        QTest::newRow("paragraph separator") << QStringLiteral("\u2029") << two;
        QTest::newRow("tab is no line end") << "\t" << QStringList{"first\tsecond"};
    }

    void newlineSet() {
        QFETCH(QString, separator);
        QFETCH(QStringList, installLines);
        TestHost host;
        host.writeFile(kMirror, (QStringLiteral("first") + separator + QStringLiteral("second")).toUtf8());
        auto ui = start(host);
        CVViewController* c = ui->controller();
        retrieve(c);
        if (QTest::currentTestFailed())
            return;

        const QStringList& lines = c->allLinesOfLogFileData;
        QVERIFY(lines.size() > installLines.size());
        QCOMPARE(lines.mid(lines.size() - installLines.size() - 1),
                 QStringList{QStringLiteral("Installer Logs:")} + installLines);
        QCOMPARE(c->logTextView->toPlainText(), shownAtOnce(c->logFileData));
        search(*ui, QStringLiteral("co"), QLatin1Char('\n') + installLines.last());
    }

    void filterTerms_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("shown"); // "<full>": the whole log text
        const QString full = QStringLiteral("<full>");
        QTest::newRow("empty shows everything") << "" << full;
        QTest::newRow("one character shows everything") << "W" << full;
        QTest::newRow("two characters filter") << "Wr"
                                               << "\nWriting files\nPHASE:Writing files…";
        QTest::newRow("one emoji is two code units") << QStringLiteral("😀") << QStringLiteral("\ndone 😀");
        QTest::newRow("lower-case log misses the titles") << "log"
                                                          << "\nwriting the log receipt";
        QTest::newRow("section titles are lines too") << "Logs:"
                                                      << "\nLindrel Logs:\nInstaller Logs:";
        QTest::newRow("twice in a line shows it once") << "ss"
                                                       << "\nsuccess: pass";
        QTest::newRow("no folding of accents") << QStringLiteral("Gru\u0308") << "";
        QTest::newRow("no match empties the view") << "zq"
                                                   << "";
        QTest::newRow("longer than any line") << QString(200, QLatin1Char('W')) << "";
    }

    void filterTerms() {
        QFETCH(QString, term);
        QFETCH(QString, shown);
        TestHost host;
        host.writeFile(kMirror,
                       QStringLiteral("Writing files\nwriting the log receipt\nPHASE:Writing files…\n"
                                      "Grüße\nsuccess: pass\ndone 😀\n")
                           .toUtf8());
        auto ui = start(host);
        CVViewController* c = ui->controller();
        c->initLogFile(); // an application log of the header entry only, which none of the terms matches
        retrieve(c);
        const QString full = c->logFileData;
        const QStringList lines = c->allLinesOfLogFileData;

        // From an empty view, so that showing the whole text again is seen too.
        search(*ui, QStringLiteral("zq"), QString());
        search(*ui, term, shown == u"<full>" ? full : shown);
        QCOMPARE(c->logFileData, full);
        QCOMPARE(c->allLinesOfLogFileData, lines);
    }

    // The search compares several places at once; a term must be found wherever it stands, at every
    // length of line and of term, and a near miss must not count.
    void termFoundAnywhereInALine() {
        QStringList lines;
        QStringList terms;
        for (int length = 0; length <= 40; ++length) {
            QString line;
            for (int i = 0; i < length; ++i)
                line += QChar(u'a' + i % 23);
            lines << line;
            for (int at = 0; at < length; ++at)
                for (int size = 2; at + size <= length && size <= 11; size += 3) {
                    QString term = line.mid(at, size);
                    terms << term;
                    term.back() = QChar(u'Z'); // first units agree, the last does not
                    terms << term;
                }
        }
        lines << QStringLiteral("x😀y") << QStringLiteral("😀😀😀😀😀😀😀😀😀");
        terms << QStringLiteral("😀") << QStringLiteral("\xD83D\xDE00y") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀");
        for (const QString& term : std::as_const(terms)) {
            QString expected;
            for (const QString& line : std::as_const(lines))
                if (QStringView(line).contains(term))
                    expected += QLatin1Char('\n') + line;
            QCOMPARE(lindrel::engine::filterLogLines(lines, term), expected);
        }
    }

    // The log is split a bounded piece at a time; wherever the pieces end, the lines are those of
    // the whole text split at every character of the newline set.
    void splitInPieces_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("one line") << "abc";
        QTest::newRow("ends with a line feed") << "abc\n";
        QTest::newRow("only a line feed") << "\n";
        QTest::newRow("CR LF and empty lines") << "a\r\n\n\nb\r\n";
        QTest::newRow("Unicode line ends") << QStringLiteral("a\u2028b\u0085\u2029c\f\v");
        QTest::newRow("a line longer than a piece") << QString(70000, QLatin1Char('x')) + "\ny\n";
    }

    void splitInPieces() {
        QFETCH(QString, text);
        static const QRegularExpression lineEnd(QStringLiteral("[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
        const QStringList expected = text.split(lineEnd);
        QCOMPARE(lindrel::engine::splitLogLines(text), expected);
        for (const qsizetype piece : {1, 2, 5, 64 * 1024}) {
            lindrel::engine::LogLineSplitter splitter(text);
            qsizetype calls = 0;
            while (!splitter.splitSome(piece))
                QVERIFY(++calls <= text.size() + 1);
            QVERIFY(splitter.atEnd());
            QCOMPARE(splitter.takeLines(), expected);
        }
    }

    void typingFilters() {
        TestHost host;
        host.writeFile(kMirror, "Writing files\nRunning scripts\nWrapping up\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        ui->logWindow()->show();
        c->logTextView->setFont(QFont(QStringLiteral("Sans"), 17)); // unlike the application's
        retrieve(c);
        QLineEdit* field = searchField(*ui);
        QVERIFY(field);

        QTest::keyClicks(field, QStringLiteral("Wri"));
        QTRY_COMPARE(c->logTextView->toPlainText(), QStringLiteral("\nWriting files"));
        QCOMPARE(c->logTextView->document()->defaultFont(), c->logTextView->font());
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_COMPARE(c->logTextView->toPlainText(), QStringLiteral("\nWriting files\nWrapping up"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_COMPARE(c->logTextView->toPlainText(), c->logFileData);
    }

    // A log far longer than a screen reaches the view whole; a new text shows from its start, and a
    // keystroke while a text is still arriving replaces it entirely.
    void longLog_data() {
        QTest::addColumn<QString>("lineEnd");
        QTest::newRow("LF") << "\n";
        QTest::newRow("CR LF") << "\r\n";
    }

    void longLog() {
        QFETCH(QString, lineEnd);
        const auto line = [](int i) {
            return QStringLiteral("installd[612]: PackageKit: Extracting item %1").arg(i);
        };
        QString installLog;
        QString startingWithOne; // the shown lines of items 1, 10 to 19, 100 to 199 and so on
        for (int i = 0; i < 20000; ++i) {
            installLog += line(i) + lineEnd;
            if (QString::number(i).startsWith(QLatin1Char('1')))
                startingWithOne += QLatin1Char('\n') + line(i);
        }
        TestHost host;
        host.writeFile(kMirror, installLog.toUtf8());
        auto ui = start(host);
        CVViewController* c = ui->controller();
        QPlainTextEdit* view = c->logTextView;
        ui->logWindow()->show();
        retrieve(c);
        QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), shownAtOnce(c->logFileData), 60000);

        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QVERIFY(view->verticalScrollBar()->value() > 0);
        search(*ui, QStringLiteral("tem 1"), startingWithOne);
        QCOMPARE(view->verticalScrollBar()->value(), 0);

        QLineEdit* field = searchField(*ui);
        field->setText(QStringLiteral("W")); // the whole text again, arriving a part at a time
        QTRY_VERIFY(view->toPlainText().startsWith(QStringLiteral("Lindrel Logs:")));
        field->setText(QStringLiteral("item 1999"));
        QString expected = QLatin1Char('\n') + line(1999);
        for (int i = 19990; i < 20000; ++i)
            expected += QLatin1Char('\n') + line(i);
        QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), expected, 60000);
        QTest::qWait(200); // nothing of the earlier text arrives later
        QCOMPARE(view->toPlainText(), expected);
    }

    // However the terms follow one another, and whether or not the search before had ended, the
    // view ends with what the last term shows when filtered from scratch on the whole log, and the
    // line under the text says whether anything was found. A term written ">term" is typed while
    // the search before it is still under way.
    void termSequences_data() {
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("grow") << QStringList{"Ex", "Ext", "Extr"};
        QTest::newRow("grow in the middle") << QStringList{"item", "tem 1", "tem 14"};
        QTest::newRow("grow at the front") << QStringList{"28", "r 28"};
        QTest::newRow("shrink") << QStringList{"item 149", "item 14", "item 1"};
        QTest::newRow("one to two characters") << QStringList{"E", "Er"};
        QTest::newRow("two to one character") << QStringList{"Er", "E"};
        QTest::newRow("change while filling") << QStringList{"item", ">item 7", ">item 77"};
        QTest::newRow("narrow after a search cut short") << QStringList{"item", ">item 9"};
        QTest::newRow("back to a finished term while filling") << QStringList{"Error", "item", ">Error"};
        QTest::newRow("matches nothing") << QStringList{"zq"};
        QTest::newRow("narrow from nothing") << QStringList{"zq", "zqx"};
        QTest::newRow("nothing, then something") << QStringList{"zq", "Er"};
        QTest::newRow("grow past every match") << QStringList{"item 149999", "item 1499990"};
        QTest::newRow("cleared while filling") << QStringList{"item", ">"};
    }

    void termSequences() {
        QFETCH(QStringList, terms);
        TestHost host;
        host.writeFile(kMirror, longInstallLog());
        auto ui = start(host);
        CVViewController* c = ui->controller();
        ui->logWindow()->show();
        retrieve(c);
        QLabel* status = c->logSearchStatusLabel;
        QVERIFY(status);

        QString term;
        for (const QString& step : std::as_const(terms)) {
            const bool rushed = step.startsWith(QLatin1Char('>'));
            if (rushed) {
                // Only meaningful while the search before is still under way, and says so.
                QVERIFY2(c->isLogWindowBusy(), "the search before ended within its first slice");
                QVERIFY(!status->isHidden());
                QCOMPARE(status->text(), localized("LogSearching"));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(!c->isLogWindowBusy(), 60000);
            }
            term = rushed ? step.mid(1) : step;
            typeTerm(*ui, term);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLogWindowBusy(), 60000);
        const QString expected = filteredFromScratch(c, term);
        QCOMPARE(c->logTextView->toPlainText(), expected);
        const bool nothingFound = lindrel::engine::isFilterTerm(term) && expected.isEmpty();
        QCOMPARE(!status->isHidden(), nothingFound);
        if (nothingFound)
            QCOMPARE(status->text(), localized("LogSearchFoundNothing"));
    }

    // Matches that arrive a few at a time, while the view is not yet full, show as they come: each
    // turn's paint leaves the screen as the view holds it.
    void screenFollowsArrivingMatches() {
        TestHost host;
        host.writeFile(kMirror, longInstallLog());
        auto ui = start(host);
        CVViewController* c = ui->controller();
        ui->logWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(ui->logWindow()));
        retrieve(c);
        const QString term = QStringLiteral("9999 failed"); // 15 lines in 150,000
        const QString expected = filteredFromScratch(c, term);
        typeTerm(*ui, term);
        QVERIFY(c->logTextView->toPlainText() != expected); // some are still to come
        int turns = 0;
        while (c->isLogWindowBusy()) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(); // the paints the turn asked for
            QVERIFY2(screenShowsView(c->logTextView), qPrintable(QStringLiteral("turn %1").arg(++turns)));
        }
        QCOMPARE(c->logTextView->toPlainText(), expected);
    }

    // Right after the retrieval, while the text is still arriving and the lines are still being
    // split, a filter typed in the window that Show Log opens, and Save, act on the whole log.
    void wholeLogRightAfterRetrieval_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("filter") << false;
        QTest::newRow("save") << true;
    }

    void wholeLogRightAfterRetrieval() {
        QFETCH(bool, save);
        const QByteArray installLog = longInstallLog();
        TestHost host;
        host.writeFile(kMirror, installLog);
        auto ui = start(host);
        CVViewController* c = ui->controller();
        const QString applicationLog = c->internalLogSnapshot();
        c->retrieveInstallationLogsToView();
        QTRY_VERIFY(c->showLogMenuItem->isVisible());
        QVERIFY(c->isLogWindowBusy()); // the rest of the text and the lines are still to come
        c->showLogMenuItem->trigger();
        QTRY_VERIFY(ui->logWindow()->isVisible());

        if (save) {
            const QString target = host.path(QStringLiteral("/Users/user/early.txt"));
            DialogAnswerer answerer(target);
            clickSave(c);
            QVERIFY(answerer.saveDialogShown);
            QCOMPARE(readAll(target), (joined(applicationLog, QString::fromUtf8(installLog))).toUtf8());
        } else {
            typeTerm(*ui, QStringLiteral("Error 28"));
            QTRY_VERIFY_WITH_TIMEOUT(!c->isLogWindowBusy(), 60000);
            QCOMPARE(c->logTextView->toPlainText(), filteredFromScratch(c, QStringLiteral("Error 28")));
            QCOMPARE(c->logTextView->toPlainText().count(QStringLiteral("Error 28")), 150);
        }
        QCOMPARE(c->logFileData, joined(applicationLog, QString::fromUtf8(installLog)));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLogWindowBusy(), 60000);
        QCOMPARE(c->allLinesOfLogFileData, lindrel::engine::splitLogLines(c->logFileData));
    }

    void saveWritesFullText_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a file") << true;
    }

    void saveWritesFullText() {
        QFETCH(bool, existing);
        TestHost host;
        host.writeFile(kMirror, "Writing files\nGrüße\nWrapping up\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        ui->logWindow()->show();
        retrieve(c);
        search(*ui, QStringLiteral("Gr"), QStringLiteral("\nGrüße"));
        const QString target = host.path(QStringLiteral("/Users/user/Installer log.txt"));
        if (existing)
            host.writeFile(QStringLiteral("/Users/user/Installer log.txt"), QByteArray(100000, 'x'));

        DialogAnswerer answerer(target);
        clickSave(c);
        QVERIFY(answerer.saveDialogShown);
        QVERIFY2(answerer.alertTexts.isEmpty(), qPrintable(answerer.alertTexts.join(QLatin1Char('\n'))));
        QCOMPARE(QString::fromUtf8(readAll(target)), c->logFileData);
        QCOMPARE(c->logTextView->toPlainText(), QStringLiteral("\nGrüße")); // the filter stays
    }

    void saveCancelled() {
        TestHost host;
        host.writeFile(kMirror, "Writing files\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        ui->logWindow()->show();
        retrieve(c);
        const QStringList before = QDir(host.root()).entryList(QDir::AllEntries | QDir::Hidden);

        DialogAnswerer answerer{QString()};
        clickSave(c);
        QVERIFY(answerer.saveDialogShown);
        QVERIFY(answerer.alertTexts.isEmpty());
        QCOMPARE(QDir(host.root()).entryList(QDir::AllEntries | QDir::Hidden), before);
    }

    // Failures that root cannot get past either.
    void saveFailure_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("existing"); // a file that must stay whole
        const QString tooLong(int(::pathconf(QFile::encodeName(QDir::tempPath()).constData(), _PC_NAME_MAX)),
                              QLatin1Char('n'));
        QTest::newRow("folder is a regular file") << "/Users/user/notes.txt"
                                                  << "log.txt"
                                                  << "/Users/user/notes.txt";
        QTest::newRow("no room for the temporary copy's name")
            << "/Users/user" << tooLong << QStringLiteral("/Users/user/") + tooLong;
    }

    void saveFailure() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, existing);
        TestHost host;
        host.writeFile(kMirror, "Writing files\n");
        host.writeFile(existing, "keep me whole\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        ui->logWindow()->show();
        retrieve(c);
        const QString parent = host.path(QStringLiteral("/Users/user"));
        const QStringList before = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden);
        const QString target = host.path(folder) + QLatin1Char('/') + name;

        DialogAnswerer answerer(target);
        clickSave(c);
        QVERIFY(answerer.saveDialogShown);
        QCOMPARE(answerer.alertTitles, QStringList{localized("SaveLogFailedTitle")});
        QVERIFY(localized("SaveLogFailedTitle") != QLatin1String("SaveLogFailedTitle")); // the table has it
        const QString prefix = localized("SaveLogFailedMessage").section(QStringLiteral("%@"), 0, 0);
        QVERIFY2(answerer.alertTexts.value(0).startsWith(prefix + target),
                 qPrintable(answerer.alertTexts.value(0)));
        QVERIFY(answerer.alertTexts.value(0).size() > (prefix + target).size() + 2); // a reason follows
        QCOMPARE(readAll(host.path(existing)), QByteArray("keep me whole\n"));
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden), before); // no temporary file left
    }

    // Before a retrieval there is nothing to filter, and Save writes the empty text.
    void filterAndSaveBeforeRetrieval() {
        TestHost host;
        host.writeFile(kMirror, "Writing files\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        search(*ui, QStringLiteral("Wr"), QString());
        search(*ui, QStringLiteral("W"), QString());
        QCOMPARE(c->logToolBar->actions().size(), 1);

        const QString target = host.path(QStringLiteral("/Users/user/early.txt"));
        DialogAnswerer answerer(target);
        clickSave(c);
        QVERIFY(answerer.alertTexts.isEmpty());
        QVERIFY(QFile::exists(target));
        QCOMPARE(readAll(target), QByteArray());
        QVERIFY(!c->showLogMenuItem->isVisible());
        QVERIFY(!c->showLogMenuItem->isEnabled());
    }

    // The text is in the view before the menu item appears; both on the main thread, after the call.
    void retrievalOrder_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("log read") << true;
        QTest::newRow("log missing") << false;
    }

    void retrievalOrder() {
        QFETCH(bool, readable);
        TestHost host;
        if (readable)
            host.writeFile(kMirror, "Writing files\n");
        QString textWhenRevealed; // declared before the interface, which may still signal as it goes
        QThread* revealedOn = nullptr;
        auto ui = start(host);
        CVViewController* c = ui->controller();
        connect(c->showLogMenuItem, &QAction::changed, this, [&] {
            if (c->showLogMenuItem->isVisible() && !revealedOn) {
                revealedOn = QThread::currentThread();
                textWhenRevealed = c->logTextView->toPlainText();
            }
        });
        const QString applicationLog = c->internalLogSnapshot();

        c->retrieveInstallationLogsToView();
        QVERIFY(c->logTextView->toPlainText().isEmpty()); // queued: nothing yet
        QTRY_VERIFY(c->showLogMenuItem->isVisible());
        QCOMPARE(revealedOn, QThread::currentThread());
        QCOMPARE(textWhenRevealed,
                 readable ? joined(applicationLog, QStringLiteral("Writing files\n")) : kReadError);
    }

    // The menu item opens a hidden window and brings back a minimized one; an open one is left
    // where it is.
    void showInstallationLog() {
        TestHost host;
        host.writeFile(kMirror, "Writing files\n");
        auto ui = start(host);
        CVViewController* c = ui->controller();
        retrieve(c);
        QMainWindow* logWindow = ui->logWindow();
        QVERIFY(!logWindow->isVisible());

        c->showLogMenuItem->trigger();
        QTRY_VERIFY(logWindow->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), logWindow);

        ui->mainWindow()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), ui->mainWindow());
        c->showLogMenuItem->trigger();
        QTest::qWait(100);
        QVERIFY(logWindow->isVisible());
        QCOMPARE(QApplication::activeWindow(), ui->mainWindow());

        logWindow->showMinimized();
        QTRY_VERIFY(logWindow->isMinimized());
        c->showLogMenuItem->trigger();
        QTRY_VERIFY(!logWindow->isMinimized());
        QVERIFY(logWindow->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), logWindow);
    }
};

QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
