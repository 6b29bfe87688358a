#include "dialogs/screen_fit.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace pw::app {

FittedScroll::FittedScroll(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The dialog's own background shows through.
    viewport()->setAutoFillBackground(false);
}

void FittedScroll::hold(QWidget* content) {
    setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turned it on
}

void FittedScroll::set_cap(QSize cap) {
    cap_ = cap;
    updateGeometry();
}

QSize FittedScroll::sizeHint() const {
    const int f = 2 * frameWidth();
    QSize s = widget() ? widget()->sizeHint() + QSize(f, f) : QSize(f, f);
    if (!cap_.isValid()) return s;
    if (s.height() > cap_.height()) {
        s.setHeight(cap_.height());
        s.rwidth() += verticalScrollBar()->sizeHint().width();
    }
    if (s.width() > cap_.width()) {
        s.setWidth(cap_.width());
        s.rheight() = std::min(s.height() + horizontalScrollBar()->sizeHint().height(), std::max(cap_.height(), 0));
    }
    return s;
}

bool FittedScroll::eventFilter(QObject* watched, QEvent* event) {
    // Content that grows after the dialog was sized (a page count coming
    // in, a line shown) makes the dialog grow with it, within the cap,
    // rather than a scroll bar appear in a dialog that has room.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void fit_to_screen(QWidget& dialog, FittedScroll& body, QPoint wanted) {
    body.set_cap({});
    if (dialog.layout()) dialog.layout()->activate();
    dialog.adjustSize();
    const QWidget* owner = dialog.parentWidget();
    const QScreen* screen = owner ? owner->screen() : dialog.screen();
    if (!screen) {
        dialog.move(wanted);
        return;
    }
    const QRect avail = screen->availableGeometry();
    // The frame and title bar are known once the window is shown; until
    // then room is kept for a usual one.
    const QRect outer = dialog.frameGeometry();
    const QRect inner = dialog.geometry();
    const bool framed = dialog.isVisible() && outer != inner;
    const QMargins frame = framed ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                             outer.right() - inner.right(), outer.bottom() - inner.bottom())
                                  : QMargins(8, 32, 8, 8);
    const int room_w = avail.width() - frame.left() - frame.right();
    const int room_h = avail.height() - frame.top() - frame.bottom();
    const int over_w = dialog.width() - room_w;
    const int over_h = dialog.height() - room_h;
    if (over_w > 0 || over_h > 0) {
        const QSize hint = body.sizeHint();
        body.set_cap(QSize(hint.width() - std::max(over_w, 0), hint.height() - std::max(over_h, 0)));
        if (dialog.layout()) dialog.layout()->activate();
        dialog.adjustSize();
    }
    const int w = dialog.width() + frame.left() + frame.right();
    const int h = dialog.height() + frame.top() + frame.bottom();
    const int x = std::clamp(wanted.x(), avail.left(), std::max(avail.left(), avail.left() + avail.width() - w));
    const int y = std::clamp(wanted.y(), avail.top(), std::max(avail.top(), avail.top() + avail.height() - h));
    dialog.move(x, y);
}

}  // namespace pw::app
