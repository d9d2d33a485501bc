#pragma once

#include <QPushButton>

namespace lindrel::widgets {

// NSButton with setTransparent:. A transparent button draws nothing and still takes clicks.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

    void setTransparent(bool transparent);
    bool isTransparent() const { return transparent_; }

    // sizeToFit
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool transparent_ = false;
};

} // namespace lindrel::widgets
