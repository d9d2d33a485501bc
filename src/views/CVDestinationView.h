#pragma once

#include "ImageView.h"

// The destination-disk icon on the installation panel.
class CVDestinationView : public lindrel::widgets::ImageView {
    Q_OBJECT
public:
    explicit CVDestinationView(QWidget* parent = nullptr);

    CVDestinationView* initWithFrame();

    bool highlight = false;
};
