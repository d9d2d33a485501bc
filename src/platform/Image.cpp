#include "Image.h"

#include "Thread.h"

#include <QFile>
#include <QImageReader>

#include <condition_variable>
#include <mutex>

#include <algorithm>
#include <cmath>

namespace lindrel::platform {

namespace {

qint64 area(const QSize& size) {
    // Widened before multiplying: 50000 by 50000 would overflow a 32-bit int.
    return qint64(size.width()) * size.height();
}

QImage decode(const ImageSource& source) {
    if (source.length < 0)
        return QImageReader(source.path, source.format).read();
    QFile file(source.path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(source.offset))
        return QImage();
    const QByteArray bytes = file.read(source.length);
    // A short read means the stretch runs past the end of the file; it counts as undecodable
    // rather than passing on a truncated picture.
    return bytes.size() == source.length ? QImage::fromData(bytes, source.format.constData()) : QImage();
}

// The picture at this many pixels, in the form the screen draws: premultiplied alpha (or none
// when it has none), scaled when it has another size. Converts in place when it holds the only
// copy, so that a large picture is not held twice.
QImage drawableAt(QImage picture, const QSize& pixels) {
    if (picture.isNull())
        return picture;
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The aspect ratio is ignored so that the result has exactly these pixels; pixmap() compares
    // sizes to recognise its kept rendering.
    if (picture.size() != pixels)
        picture = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QSize pixelsFor(const QSizeF& logicalSize, qreal devicePixelRatio) {
    // At least one pixel each way: 0.2 logical units at ratio 2 round to 0 and become 1, as a
    // picture with no pixels would be null.
    return QSize(std::max(1, qRound(logicalSize.width() * devicePixelRatio)),
                 std::max(1, qRound(logicalSize.height() * devicePixelRatio)));
}

bool sameForm(const ImageSource& a, const ImageSource& b) {
    return a.path == b.path && a.offset == b.offset && a.length == b.length;
}

} // namespace

// A picture decoded ahead: what to decode, and the result for the image that asked.
struct Image::AheadJob {
    ImageSource form;
    QSize pixels;
    std::promise<QImage> result;
    bool cancelled = false; // under the decoder's lock
};

namespace {

// Decodes pictures ahead one at a time, in the order asked, on one thread beside the main
// thread's: on two processors, several decodes at once would take the main thread's from it. The
// thread ends when nothing is left to decode; an image that goes takes its picture off the list,
// or waits for it if it is being decoded, so that nothing is decoded for an image that is gone.
class AheadDecoder {
public:
    using Job = std::shared_ptr<Image::AheadJob>;

    static AheadDecoder& instance() {
        static AheadDecoder decoder;
        return decoder;
    }

    // False when no thread could be had for it.
    bool add(const Job& job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(job);
        if (working_)
            return true;
        working_ = true;
        std::unique_ptr<Thread> ended = std::move(worker_);
        lock.unlock();
        ended.reset(); // a worker that has cleared working_ has nothing left to do but return
        auto worker = std::make_unique<Thread>([this] { work(); });
        lock.lock();
        if (!worker->started()) {
            working_ = false;
            queue_.removeOne(job);
            return false;
        }
        worker_ = std::move(worker);
        return true;
    }

    void cancel(const Job& job) {
        std::unique_lock lock(mutex_);
        job->cancelled = true;
        decoded_.wait(lock, [this, &job] { return decoding_ != job; });
    }

private:
    AheadDecoder() = default;
    ~AheadDecoder() {
        std::unique_lock lock(mutex_);
        std::unique_ptr<Thread> worker = std::move(worker_);
        lock.unlock();
        worker.reset(); // it needs the lock to end
    }

    void work() {
        std::unique_lock lock(mutex_);
        while (!queue_.isEmpty()) {
            const Job job = queue_.takeFirst();
            if (job->cancelled)
                continue;
            decoding_ = job;
            lock.unlock();
            job->result.set_value(drawableAt(decode(job->form), job->pixels));
            lock.lock();
            decoding_.reset();
            decoded_.notify_all();
        }
        working_ = false;
    }

    std::mutex mutex_;
    std::condition_variable decoded_;
    QList<Job> queue_;
    Job decoding_;
    bool working_ = false; // a worker runs, or is being started, and will take what is queued
    std::unique_ptr<Thread> worker_;
};

} // namespace

Image::Image(QImage picture) : picture_(std::move(picture)) {
    // A 200 by 100 picture with pixel ratio 2 starts at size 100 by 50.
    if (!picture_.isNull())
        size_ = QSizeF(picture_.size()) / picture_.devicePixelRatio();
}

Image::Image(QList<ImageSource> sources, QSizeF size) : sources_(std::move(sources)), size_(size) {}

Image::~Image() {
    if (aheadJob_)
        AheadDecoder::instance().cancel(aheadJob_);
}

QImage Image::representation() const {
    if (!picture_.isNull())
        return picture_;
    while (!sources_.isEmpty()) {
        const auto largest =
            std::max_element(sources_.cbegin(), sources_.cend(),
                             [](const auto& a, const auto& b) { return area(a.pixels) < area(b.pixels); });
        QImage picture = decode(*largest);
        if (!picture.isNull())
            return picture;
        // Each failure shortens the list, so the loop ends; the iterator is stale after this and
        // is looked up afresh.
        dropForm(*largest);
    }
    return QImage();
}

const ImageSource* Image::formFor(const QSize& pixels) const {
    const auto covers = [&pixels](const ImageSource& source) {
        return source.pixels.width() >= pixels.width() && source.pixels.height() >= pixels.height();
    };
    // Among forms of 16, 32 and 128 pixels square, a request for 20 takes 32, one for 40 takes
    // 128, and one for 200 also takes 128. On a tie the earlier form stays.
    const auto better = [&covers](const ImageSource& a, const ImageSource& b) {
        if (covers(a) != covers(b))
            return covers(a);
        return covers(a) ? area(a.pixels) < area(b.pixels) : area(a.pixels) > area(b.pixels);
    };
    const ImageSource* best = nullptr;
    for (const ImageSource& source : std::as_const(sources_))
        if (!best || better(source, *best))
            best = &source;
    return best;
}

void Image::dropForm(const ImageSource& form) const {
    const ImageSource dropped = form; // the reference may point into the list
    sources_.removeIf([&dropped](const ImageSource& source) { return sameForm(source, dropped); });
}

void Image::decodeAhead(const QSizeF& logicalSize, qreal devicePixelRatio) {
    if (!picture_.isNull() || ahead_.valid() || logicalSize.isEmpty() || devicePixelRatio <= 0)
        return;
    const QSize pixels = pixelsFor(logicalSize, devicePixelRatio);
    const ImageSource* form = formFor(pixels);
    if (!form)
        return;
    // The decoder works on its own copy of the form and hands back only the picture.
    auto job = std::make_shared<AheadJob>();
    job->form = *form;
    job->pixels = pixels;
    ahead_ = job->result.get_future();
    if (!AheadDecoder::instance().add(job)) {
        ahead_ = {}; // no thread to be had: the picture is decoded when first drawn
        return;
    }
    aheadJob_ = std::move(job);
}

QImage Image::render(const QSize& pixels) const {
    if (!picture_.isNull())
        return drawableAt(picture_, pixels);
    if (ahead_.valid() && aheadJob_->pixels == pixels) {
        QImage picture = ahead_.get();
        const ImageSource form = aheadJob_->form;
        aheadJob_.reset();
        if (!picture.isNull())
            return picture;
        dropForm(form);
    }
    while (const ImageSource* form = formFor(pixels)) {
        QImage picture = drawableAt(decode(*form), pixels);
        if (!picture.isNull())
            return picture;
        dropForm(*form);
    }
    return QImage();
}

QPixmap Image::pixmap(qreal devicePixelRatio) const {
    return pixmap(size_, devicePixelRatio);
}

QPixmap Image::pixmap(const QSizeF& logicalSize, qreal devicePixelRatio) const {
    if (isNull() || logicalSize.isEmpty() || devicePixelRatio <= 0)
        return QPixmap();
    const QSize pixels = pixelsFor(logicalSize, devicePixelRatio);
    // Only the pixel count is compared, so 100 by 100 at ratio 2 and 200 by 200 at ratio 1 share
    // one rendering.
    if (rendered_.size() != pixels) {
        QImage picture = render(pixels);
        if (picture.isNull())
            return QPixmap();
        rendered_ = std::move(picture);
    }
    QPixmap result = QPixmap::fromImage(rendered_);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace lindrel::platform
