// Dragging the package icon onto the disk icon: the source's two gates and the drag it starts, the
// destination's acceptance rule, its frame, and the drop notification that follows the drag.
#include "CVDestinationView.h"
#include "CVGlobalConstants.h"
#include "CVSourceView.h"
#include "CVViewController.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

using lindrel::platform::NotificationCenter;

namespace {

// Counts the two notifications of the drag views while it lives.
class NotificationLog {
public:
    NotificationLog() {
        auto& center = NotificationCenter::defaultCenter();
        tokens_ << center.addObserver(TermsNotAcceptedNotification, [this] { ++termsNotAccepted; });
        tokens_ << center.addObserver(PerformDragOperationNotification, [this] {
            ++dropped;
            if (onDrop)
                onDrop();
        });
    }
    ~NotificationLog() {
        for (int token : tokens_)
            NotificationCenter::defaultCenter().removeObserver(token);
    }

    int termsNotAccepted = 0;
    int dropped = 0;
    std::function<void()> onDrop;

private:
    QList<int> tokens_;
};

// Synthetic drop events carry no source object; this destination takes it from the test.
class TestDestination : public CVDestinationView {
public:
    QObject* source = nullptr;

protected:
    QObject* dragSource(const QDropEvent*) const override { return source; }
};

void sendMouse(QWidget* view, QEvent::Type type, QPoint position, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, view->mapToGlobal(position),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// Lets queued calls run, as the event loop does once a drag has ended.
void turnEventLoop() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

std::unique_ptr<QMimeData> mimeDataWith(const QStringList& formats) {
    auto data = std::make_unique<QMimeData>();
    for (const QString& format : formats)
        data->setData(format, format == QLatin1String("text/plain") ? QByteArray("hello") : QByteArray());
    return data;
}

// The view as painted, on a transparent canvas.
QImage render(QWidget* view) {
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// How many pixels of the 5-pixel band along the edges are the frame's opaque gray.
int grayFramePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inBand = x < 5 || y < 5 || x >= image.width() - 5 || y >= image.height() - 5;
            if (inBand && image.pixel(x, y) == qRgba(128, 128, 128, 255))
                ++count;
        }
    }
    return count;
}

int bandArea(QSize size) {
    return size.width() * size.height() - (size.width() - 10) * (size.height() - 10);
}

enum class Source { None, OtherWidget, Destination };

} // namespace

Q_DECLARE_METATYPE(Source)

class TestDragDrop : public QObject {
    Q_OBJECT

    struct RecordedDrag {
        int count = 0;
        QStringList formats;
        QByteArray data;
        Qt::DropActions actions;
        QSizeF pixmapSize;
        qreal pixmapRatio = 0;
        QPoint hotSpot;
        QObject* source = nullptr;
        bool runningDuringDrag = false;
    };

    // A destination laid out as on the panel, with its icon and the process' bundle.
    std::unique_ptr<TestDestination> makeDestination() {
        auto view = std::make_unique<TestDestination>();
        view->resize(128, 128);
        view->initWithFrame();
        return view;
    }

    TestHost host_;

private slots:
    void initTestCase() {
        host_.activate();
        lindrel::platform::Bundle::main().loadLocalizations();
    }

    // A press passes the gates in order; a drag starts only once the pointer has moved the usual
    // distance with the button down.
    void pressGates_data() {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("termsNotifications");
        QTest::addColumn<int>("drags");
        QTest::newRow("package not found, terms not accepted") << false << false << 0 << 0;
        QTest::newRow("package not found, terms accepted") << false << true << 0 << 0;
        QTest::newRow("package found, terms not accepted") << true << false << 1 << 0;
        QTest::newRow("package found, terms accepted") << true << true << 0 << 1;
    }

    void pressGates() {
        QFETCH(bool, complete);
        QFETCH(bool, accepted);
        QFETCH(int, termsNotifications);
        QFETCH(int, drags);

        TestHost host;
        auto ui = startInterface(host);
        CVSourceView* view = ui->controller()->sourceIconView;
        QVERIFY(view->isVisible());
        isInitializationComplete = complete;
        isTermsAndConditionsAccepted = accepted;

        RecordedDrag drag;
        view->setDragRunner([&drag](QDrag* running, Qt::DropActions actions) {
            ++drag.count;
            drag.formats = running->mimeData()->formats();
            drag.data = running->mimeData()->data(kPrivateDragObject);
            drag.actions = actions;
            drag.pixmapSize = running->pixmap().deviceIndependentSize();
            drag.pixmapRatio = running->pixmap().devicePixelRatio();
            drag.hotSpot = running->hotSpot();
            drag.source = running->source();
            drag.runningDuringDrag = CVSourceView::isDragRunning();
            return Qt::IgnoreAction;
        });
        NotificationLog log;

        const QPoint press(30, 40);
        sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
        QCOMPARE(log.termsNotAccepted, termsNotifications);
        sendMouse(view, QEvent::MouseMove, press + QPoint(1, 0), Qt::LeftButton);
        QCOMPARE(drag.count, 0); // a click that barely moves is not a drag
        const QPoint far = press + QPoint(QApplication::startDragDistance() + 1, 0);
        sendMouse(view, QEvent::MouseMove, far, Qt::LeftButton);
        sendMouse(view, QEvent::MouseMove, far + QPoint(20, 0), Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, far + QPoint(20, 0), Qt::NoButton);
        turnEventLoop();

        QCOMPARE(drag.count, drags);
        QCOMPARE(log.termsNotAccepted, termsNotifications);
        QCOMPARE(log.dropped, 0);
        QVERIFY(!CVSourceView::isDragRunning());
        if (drags == 0)
            return;
        QCOMPARE(drag.formats, QStringList{kPrivateDragObject});
        QVERIFY(drag.data.isEmpty());
        QCOMPARE(drag.actions, Qt::DropActions(Qt::CopyAction));
        QCOMPARE(drag.pixmapSize, QSizeF(view->size()));
        QCOMPARE(drag.pixmapRatio, view->devicePixelRatioF());
        QCOMPARE(drag.hotSpot, press);
        QCOMPARE(drag.source, static_cast<QObject*>(view));
        QVERIFY(drag.runningDuringDrag);
    }

    void acceptanceRule_data() {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("fromThisProgram");
        QTest::addColumn<bool>("accepted");
        const QString icon = kPrivateDragObject;
        QTest::newRow("package icon") << QStringList{icon} << true << true;
        QTest::newRow("package icon type among others") << QStringList{"text/plain", icon} << true << true;
        QTest::newRow("private type from another program") << QStringList{icon} << false << false;
        QTest::newRow("file from another program") << QStringList{"text/uri-list"} << false << false;
        QTest::newRow("text from this program") << QStringList{"text/plain"} << true << false;
        QTest::newRow("nothing") << QStringList{} << true << false;
        QTest::newRow("similar type") << QStringList{icon.toUpper(), icon + "x"} << true << false;
    }

    // The rule, and the entry and exit of a drag that carries those formats: only an acceptable one
    // is answered with a copy and framed, and the frame goes when the drag leaves.
    void acceptanceRule() {
        QFETCH(QStringList, formats);
        QFETCH(bool, fromThisProgram);
        QFETCH(bool, accepted);
        QCOMPARE(CVDestinationView::acceptsDrag(formats, fromThisProgram), accepted);

        auto view = makeDestination();
        QWidget ours;
        view->source = fromThisProgram ? &ours : nullptr;
        const auto data = mimeDataWith(formats);
        const int band = bandArea(view->size());
        QVERIFY(grayFramePixels(render(view.get())) < band);

        QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        enter.setAccepted(!accepted);
        QApplication::sendEvent(view.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QCOMPARE(view->highlight, accepted);
        if (accepted)
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QCOMPARE(grayFramePixels(render(view.get())) == band, accepted);

        // Qt passes the moves only to a widget that took the entry.
        QDragMoveEvent move(QPoint(70, 60), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
        move.ignore();
        QApplication::sendEvent(view.get(), &move);
        QCOMPARE(move.isAccepted(), accepted);
        QCOMPARE(view->highlight, accepted);

        QDragLeaveEvent leave;
        QApplication::sendEvent(view.get(), &leave);
        QVERIFY(!view->highlight);
        QVERIFY(grayFramePixels(render(view.get())) < band);
        turnEventLoop();
    }

    // A drop clears the frame first and reports success; the package icon's own drop posts once,
    // after the event loop has turned; a self-drop, a refused drag and a cancelled one post nothing.
    void drop_data() {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("released");
        QTest::addColumn<bool>("acceptedDrop");
        QTest::addColumn<int>("notifications");
        const QStringList icon{kPrivateDragObject};
        QTest::newRow("package icon") << Source::OtherWidget << icon << true << true << 1;
        QTest::newRow("self-drop") << Source::Destination << icon << true << true << 0;
        QTest::newRow("another program") << Source::None << icon << true << false << 0;
        QTest::newRow("text from this program")
            << Source::OtherWidget << QStringList{"text/plain"} << true << false << 0;
        QTest::newRow("cancelled over the icon") << Source::OtherWidget << icon << false << false << 0;
    }

    void drop() {
        QFETCH(Source, source);
        QFETCH(QStringList, formats);
        QFETCH(bool, released);
        QFETCH(bool, acceptedDrop);
        QFETCH(int, notifications);

        auto view = makeDestination();
        QWidget ours;
        view->source = source == Source::None          ? nullptr
                       : source == Source::Destination ? static_cast<QObject*>(view.get())
                                                       : &ours;
        const auto data = mimeDataWith(formats);
        NotificationLog log;
        bool framedAtPost = true;
        log.onDrop = [&] {
            framedAtPost = view->highlight || grayFramePixels(render(view.get())) == bandArea(view->size());
        };

        QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        if (released) {
            QDropEvent dropEvent(QPointF(64, 64), Qt::CopyAction, data.get(), Qt::NoButton, Qt::NoModifier);
            dropEvent.ignore(); // and the drop too: a refused drag's release never reaches the view
            QApplication::sendEvent(view.get(), &dropEvent);
            QCOMPARE(dropEvent.isAccepted(), acceptedDrop);
            if (acceptedDrop)
                QCOMPARE(dropEvent.dropAction(), Qt::CopyAction);
        } else {
            QDragLeaveEvent leave; // Escape, or the pointer left before the release
            QApplication::sendEvent(view.get(), &leave);
        }
        QVERIFY(!view->highlight);
        QCOMPARE(log.dropped, 0); // nothing reacts inside the drop itself

        turnEventLoop();
        QCOMPARE(log.dropped, notifications);
        if (notifications > 0)
            QVERIFY(!framedAtPost);
    }

    // The whole path with the drag the source view builds: the drop that arrives inside the drag
    // loop is reported only after the loop has ended, and once. No controller listens here.
    void dropIsReportedAfterTheDrag() {
        auto source = std::make_unique<CVSourceView>();
        source->resize(128, 128);
        source->initWithFrame();
        CVSourceView* sourceView = source.get();
        isInitializationComplete = true;
        isTermsAndConditionsAccepted = true;
        auto destination = makeDestination();
        NotificationLog log;
        int droppedInsideDrag = -1;
        sourceView->setDragRunner([&](QDrag* drag, Qt::DropActions actions) {
            destination->source = drag->source();
            QDragEnterEvent enter(QPoint(10, 10), actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(destination.get(), &enter);
            if (!enter.isAccepted())
                return Qt::IgnoreAction;
            QDropEvent dropEvent(QPointF(64, 64), actions, drag->mimeData(), Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(destination.get(), &dropEvent);
            turnEventLoop(); // Qt's drag loop keeps running events until it ends
            droppedInsideDrag = log.dropped;
            return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
        });

        sendMouse(sourceView, QEvent::MouseButtonPress, QPoint(64, 64), Qt::LeftButton);
        sendMouse(sourceView, QEvent::MouseMove, QPoint(100, 64), Qt::LeftButton);
        QCOMPARE(droppedInsideDrag, 0);
        turnEventLoop();
        QCOMPARE(log.dropped, 1);
        turnEventLoop();
        QCOMPARE(log.dropped, 1);
    }
};

QTEST_MAIN(TestDragDrop)
#include "tst_dragdrop.moc"
