#pragma once

#include "platform/Image.h"

#include <QWidget>

namespace lindrel::widgets {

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::ImagePtr image_;
};

} // namespace lindrel::widgets
