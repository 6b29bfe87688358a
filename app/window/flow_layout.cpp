/*
 * Breaks a row of items into lines by width. arrange() does the work for both questions Qt asks:
 * heightForWidth calls it to measure, setGeometry to place the items and record the line count.
 * Because both take the same path, the height promised matches the height used. Hidden items,
 * which report themselves as empty, take no room and no gap.
 */
#include "window/flow_layout.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace pw::app {

FlowLayout::FlowLayout(QWidget* parent, int line_gap) : QLayout(parent), line_gap_(line_gap) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them, which belong to their parent widget.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::add(QWidget* widget, int gap) {
    addChildWidget(widget);
    items_.push_back({new QWidgetItem(widget), gap});
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back({item, 0}); }

int FlowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].item : nullptr;
}

// Ownership of the item passes to the caller. Null for an index out of range is what ends the
// destructor's loop.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index).item;
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    // A local count, so that measuring a trial width leaves lines_ as it was last laid out.
    int lines = 1;
    return arrange(QRect(0, 0, width, 0), false, &lines);
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int w = 0;
    int h = 0;
    bool first = true;
    for (const Entry& e : items_) {
        if (e.item->isEmpty()) continue;
        const QSize s = e.item->sizeHint();
        w += s.width() + (first ? 0 : e.gap);
        h = std::max(h, s.height());
        first = false;
    }
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int w = 0;
    int h = 0;
    for (const Entry& e : items_) {
        if (e.item->isEmpty()) continue;
        w = std::max(w, e.item->minimumSize().width());
        h = std::max(h, e.item->minimumSize().height());
    }
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true, &lines_);
}

int FlowLayout::arrange(const QRect& rect, bool apply, int* lines) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        int x, w, h;
    };
    // Starting with one empty row keeps rows.back() valid and makes an empty layout count as one
    // line.
    std::vector<std::vector<Placed>> rows(1);
    int x = 0;
    for (const Entry& e : items_) {
        if (e.item->isEmpty()) continue;
        const QSize hint = e.item->sizeHint();
        // As wide as it asks, never narrower than it must be nor wider
        // than a line.
        const int w = std::min(std::max(hint.width(), e.item->minimumSize().width()), std::max(area.width(), 0));
        int gap = rows.back().empty() ? 0 : e.gap;
        // In 200 px with gaps of 10, widths 80 and 70 end at 160; a further 60 would reach 230, so
        // it starts a new line at 0 without its gap. The first item of a line is placed without
        // this test, so no line stays empty.
        if (!rows.back().empty() && x + gap + w > area.width()) {
            rows.emplace_back();
            x = 0;
            gap = 0;
        }
        rows.back().push_back({e.item, x + gap, w, hint.height()});
        x += gap + w;
    }
    int y = area.top();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        int line_h = 0;
        for (const Placed& p : rows[r]) line_h = std::max(line_h, p.h);
        if (apply)
            for (const Placed& p : rows[r])
                p.item->setGeometry(QRect(area.left() + p.x, y + (line_h - p.h) / 2, p.w, p.h));
        // No gap follows the last line: lines of 24 and 20 with a gap of 6 give 50.
        y += line_h + (r + 1 < rows.size() ? line_gap_ : 0);
    }
    *lines = int(rows.size());
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}

}  // namespace pw::app
