#pragma once

#include "ImageView.h"

// The package icon on the installation panel, which the user drags onto the destination icon.
class CVSourceView : public lindrel::widgets::ImageView {
    Q_OBJECT
public:
    explicit CVSourceView(QWidget* parent = nullptr);

    // Set-up at the view's frame, once the interface has sized it.
    CVSourceView* initWithFrame();

    bool highlight = false;
};
