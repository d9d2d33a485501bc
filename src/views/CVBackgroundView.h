#pragma once

#include <QWidget>

// Paints the background picture at the size the view had when it was set up.
class CVBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit CVBackgroundView(QWidget* parent = nullptr);

    CVBackgroundView* initWithFrame();

    // The background picture as it is drawn, at this view's device pixel ratio; null when the
    // bundle has none.
    QPixmap pixmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
