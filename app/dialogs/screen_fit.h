#pragma once
// Keeping a dialog on a small screen whole: its body scrolls inside a view
// that asks for no more than the screen has room for, so the buttons below
// the body stay in reach, and the dialog is moved only as far as it takes
// to be on the screen.

#include <QPoint>
#include <QScrollArea>
#include <QSize>

namespace pw::app {

// Asks for its content's size until given a cap; then for no more than the
// cap, with room for the scroll bar that its content then needs.
class FittedScroll final : public QScrollArea {
public:
    explicit FittedScroll(QWidget* parent = nullptr);
    // Takes `content` as the part that scrolls, the dialog's background
    // showing through it.
    void hold(QWidget* content);
    void set_cap(QSize cap);
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize cap_;
};

// Sizes `dialog` (whose layout takes its size from its contents) to its
// contents or, when those are larger than the screen its owner is on, to
// the screen, `body` scrolling; then places it at `wanted` (its frame's top
// left corner) or as near to it as keeps it on the screen.
void fit_to_screen(QWidget& dialog, FittedScroll& body, QPoint wanted);

}  // namespace pw::app
