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

    // setTitle: the text as written. Qt would read an "&" as a shortcut marker and hide it, so the
    // shown text escapes it; title() gives back the text as set.
    void setTitle(const QString& title);
    QString title() const { return title_; }

    // sizeToFit
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool transparent_ = false;
    QString title_;
};

// A text shown as written on a menu item or a label with a buddy, where "&" marks a shortcut.
QString withLiteralAmpersands(const QString& text);

} // namespace lindrel::widgets
