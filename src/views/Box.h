#pragma once

#include <QColor>
#include <QFrame>

namespace lindrel::widgets {

// NSBox: a frame whose border colour can be set (transparent is the clear colour). Panels are
// swapped in it with addSubview() and removeFromSuperview().
class Box : public QFrame {
    Q_OBJECT
public:
    explicit Box(QWidget* parent = nullptr);

    void setBorderColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }

    void setBorderWidth(qreal width);
    void setCornerRadius(qreal radius);
    void setFillColor(const QColor& color);

    // Adds a panel as the box's content, filling it.
    void addSubview(QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor borderColor_ = Qt::transparent;
    QColor fillColor_ = Qt::transparent;
    qreal borderWidth_ = 2.0;
    qreal cornerRadius_ = 6.0;
};

// Takes a view out of its parent box (or widget). It stays alive and hidden, owned by the window,
// so that it can be added again later.
void removeFromSuperview(QWidget* view);

// The view's current box, or nullptr when it is detached.
Box* superviewBox(const QWidget* view);

} // namespace lindrel::widgets
