#pragma once

#include <QWidget>

// Paints the background picture at the size the view had when it was set up.
class CVBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit CVBackgroundView(QWidget* parent = nullptr);

    CVBackgroundView* initWithFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
};
