#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <future>
#include <memory>

namespace lindrel::platform {

// Where one stored form of a picture lies: a whole file, or a stretch of one (a PNG inside an
// .icns file), with its size in pixels as its header gives it.
struct ImageSource {
    QString path;
    qint64 offset = 0;
    qint64 length = -1; // -1: the whole file
    QSize pixels;
    QByteArray format; // "png"; empty: told by the content
};

// A named picture as the bundle hands it out: one or more stored forms of it (a one-times and a
// double-size PNG, the pictures of an .icns file) and the size at which it is shown, which callers
// set to their view's frame. Drawing decodes only the form that suits the size times the device
// pixel ratio, when it is first drawn at that size, so that pictures never shown are never decoded
// and a screen of pixel ratio 2 gets the double-size form. Used on the main thread; the thread that
// decodes ahead touches nothing of the image.
class Image {
public:
    // An image of one decoded picture; the size starts as the picture's in device-independent pixels.
    explicit Image(QImage picture);
    // An image of pictures in files, read when drawn; the size starts as the given one.
    Image(QList<ImageSource> sources, QSizeF size);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    struct AheadJob;

    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size) { size_ = size; }
    // Nothing to draw: no picture, or none of the stored forms could be decoded.
    bool isNull() const { return picture_.isNull() && sources_.isEmpty(); }

    // The largest form, decoded; null when there is none that can be read.
    QImage representation() const;

    // The picture at size() (or at the given logical size) for a device of this pixel ratio, from
    // the smallest stored form at least that large (the largest when none is). Null when nothing
    // can be drawn.
    QPixmap pixmap(qreal devicePixelRatio) const;
    QPixmap pixmap(const QSizeF& logicalSize, qreal devicePixelRatio) const;

    // Has the form that pixmap() at this logical size and pixel ratio will draw decoded on a thread
    // beside the main thread's, after the pictures asked for before it, so that the pictures of
    // the first paint are ready by then. The first pixmap() at that many pixels takes the result,
    // waiting for it if need be; a pixmap() at another size decodes as usual. One decode ahead at
    // a time; an image that goes before its decode has begun drops it, and waits for one under
    // way.
    void decodeAhead(const QSizeF& logicalSize, qreal devicePixelRatio);

private:
    // The stored form to draw this many pixels from: the smallest at least that large, else the
    // largest. nullptr when there is none.
    const ImageSource* formFor(const QSize& pixels) const;
    // The picture at this many pixels in the form the screen draws, from the form that suits it;
    // forms that cannot be decoded are dropped. Null when none is left.
    QImage render(const QSize& pixels) const;
    void dropForm(const ImageSource& form) const;

    QImage picture_;
    mutable QList<ImageSource> sources_;
    QSizeF size_;
    // The last rendering, kept as an image (safe to free at any time) in the form the screen
    // draws, so that repeated paints at one size and pixel ratio neither decode nor convert again.
    mutable QImage rendered_;
    // A decode asked for by decodeAhead(): the form it reads, the pixels it renders at, and its
    // picture once decoded.
    mutable std::future<QImage> ahead_;
    mutable std::shared_ptr<AheadJob> aheadJob_;
};

using ImagePtr = std::shared_ptr<Image>;

} // namespace lindrel::platform
