#pragma once

#include "platform/Image.h"

#include <QWidget>

class QPainter;

namespace lindrel::widgets {

// Draws the pixmap into the target, smoothed wherever its pixels are resampled.
void drawPicture(QPainter& painter, const QRectF& target, const QPixmap& pixmap);

// NSImageView: shows a bundle image at the size set on it, centred, scaled down to fit when the
// view is smaller. Renders at the screen's pixel ratio so it stays sharp. Screen readers see it as a
// picture (graphic role) named by its accessible name.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(platform::ImagePtr image);
    const platform::ImagePtr& image() const { return image_; }

    QSize sizeHint() const override;

    // The picture as it is drawn: at its shown size and this view's device pixel ratio. Null when
    // the view shows nothing.
    QPixmap pixmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The image's size, scaled down to fit the view.
    QSizeF shownSize() const;

    platform::ImagePtr image_;
};

} // namespace lindrel::widgets
