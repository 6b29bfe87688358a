/*
 * Stores shapes as a list of items and replays that list on each paint. The add_ methods each fill
 * a CanvasItem and hand it to add(), which appends it and asks for a repaint; removing and
 * clearing ask for one too. paintEvent draws in list order, so later items cover earlier ones and
 * the border covers them all. Mouse events leave the items alone and go out as signals, with
 * positions in widget coordinates.
 */
#include "widgets/canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace pw::app {

Canvas::Canvas(QColor background, std::optional<QColor> border, QWidget* parent)
    : QWidget(parent), background_(background), border_(border) {
    setMouseTracking(true);  // hover reports moves with no button held
    setCursor(Qt::ArrowCursor);
    // Qt then skips erasing the widget before a paint, which works because paintEvent first fills
    // the whole of rect(). Without that fill, old pixels would stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Canvas::add(CanvasItem item) {
    items_.push_back(std::move(item));
    update();
}

void Canvas::add_line(QPointF a, QPointF b, QColor colour, double width, QVector<qreal> dash, QStringList tags) {
    CanvasItem it;
    it.kind = CanvasItem::Kind::Line;
    it.points = QPolygonF({a, b});
    it.outline = colour;
    it.width = width;
    it.dash = std::move(dash);
    it.tags = std::move(tags);
    add(std::move(it));
}

void Canvas::add_polygon(QPolygonF corners, QColor fill, QStringList tags) {
    CanvasItem it;
    it.kind = CanvasItem::Kind::Polygon;
    it.points = std::move(corners);
    it.fill = fill;
    it.tags = std::move(tags);
    add(std::move(it));
}

void Canvas::add_rect(QRectF r, QColor outline, QColor fill, double width, QStringList tags) {
    CanvasItem it;
    it.kind = CanvasItem::Kind::Rect;
    // The far corner of a QRectF is its origin plus its size, so a 30 by 40 rectangle at (10, 20)
    // is kept as (10, 20) and (40, 60), and paintEvent rebuilds the same rectangle from the two
    // points.
    it.points = QPolygonF({r.topLeft(), r.bottomRight()});
    it.outline = outline;
    it.fill = fill;
    it.width = width;
    it.tags = std::move(tags);
    add(std::move(it));
}

void Canvas::add_text(QPointF top_left, const QString& text, QColor colour, const QFont& font, QStringList tags) {
    CanvasItem it;
    it.kind = CanvasItem::Kind::Text;
    it.points = QPolygonF({top_left});
    it.outline = colour;
    it.text = text;
    it.font = font;
    it.tags = std::move(tags);
    add(std::move(it));
}

void Canvas::add_image(QPointF top_left, QImage image, QStringList tags) {
    CanvasItem it;
    it.kind = CanvasItem::Kind::Image;
    it.points = QPolygonF({top_left});
    it.image = std::move(image);
    it.tags = std::move(tags);
    add(std::move(it));
}

void Canvas::remove_tagged(const QString& tag) {
    std::erase_if(items_, [&](const CanvasItem& it) { return it.has_tag(tag); });
    update();
}

void Canvas::clear_items() {
    items_.clear();
    update();
}

// The pointers lead into items_ itself, so read them before the next add, removal or clear, any of
// which can leave them dangling.
std::vector<const CanvasItem*> Canvas::tagged(const QString& tag) const {
    std::vector<const CanvasItem*> out;
    for (const auto& it : items_)
        if (it.has_tag(tag)) out.push_back(&it);
    return out;
}

namespace {

QPen pen_of(const CanvasItem& it) {
    // Qt draws a pen of width 0 as a one pixel hairline, so such a width has to become no pen at
    // all. The early return also keeps zero out of the division below.
    if (!it.outline.isValid() || it.width <= 0) return Qt::NoPen;
    QPen pen(it.outline, it.width);
    // Flat caps end lines and dashes at their exact length; Qt's default square cap would add half
    // the width at each end.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (!it.dash.isEmpty()) {
        // Qt measures dashes in pen widths; the items keep them in pixels.
        QVector<qreal> units;
        // A 6 px dash on a 2 px line becomes 3 units, which Qt scales back to 6 px.
        for (qreal d : it.dash) units << d / it.width;
        pen.setDashPattern(units);
    }
    return pen;
}

}  // namespace

void Canvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    for (const auto& it : items_) {
        switch (it.kind) {
            case CanvasItem::Kind::Line:
                // Painter settings carry over from item to item, so each shape sets the smoothing
                // it needs.
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(pen_of(it));
                p.drawLine(it.points[0], it.points[1]);
                break;
            case CanvasItem::Kind::Polygon:
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(Qt::NoPen);
                p.setBrush(it.fill.isValid() ? QBrush(it.fill) : Qt::NoBrush);
                p.drawPolygon(it.points);
                break;
            case CanvasItem::Kind::Rect:
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(pen_of(it));
                p.setBrush(it.fill.isValid() ? QBrush(it.fill) : Qt::NoBrush);
                p.drawRect(QRectF(it.points[0], it.points[1]));
                break;
            case CanvasItem::Kind::Text: {
                p.setPen(it.outline);
                p.setFont(it.font);
                const QFontMetricsF fm(it.font);
                // drawText wants the baseline while the item keeps the top, so with an ascent of
                // 12, text placed at y 30 is drawn at 42.
                p.drawText(it.points[0] + QPointF(0, fm.ascent()), it.text);
                break;
            }
            case CanvasItem::Kind::Image:
                p.drawImage(it.points[0], it.image);
                break;
        }
    }
    if (border_) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(*border_, 1));
        p.setBrush(Qt::NoBrush);
        // The half pixel centres the 1 px pen inside the edge: at a width of 100 the frame runs
        // from 0.5 to 99.5 and covers the first and last columns.
        p.drawRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
    }
}

void Canvas::resizeEvent(QResizeEvent*) { emit resized(); }

void Canvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit left_pressed(e->position());
}

void Canvas::mouseMoveEvent(QMouseEvent* e) {
    // A move event carries the held buttons in buttons(), not button(). With just another button
    // down, neither signal goes out.
    if (e->buttons() & Qt::LeftButton)
        emit left_dragged(e->position());
    else if (e->buttons() == Qt::NoButton)
        emit hovered(e->position());
}

void Canvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit left_released(e->position());
}

}  // namespace pw::app
