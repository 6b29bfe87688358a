#pragma once
// A drawing surface that keeps a list of tagged items (lines, polygons,
// rectangles, texts, images) and paints them in order. Items can be removed
// by tag, so the preview can move the split line without redrawing the page,
// and tests can read exactly what is on show.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPolygonF>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <optional>
#include <vector>

namespace pw::app {

struct CanvasItem {
    enum class Kind { Line, Polygon, Rect, Text, Image };
    Kind kind = Kind::Line;
    // Line: both ends; polygon: its corners; rect: two opposite corners;
    // text and image: the top-left corner.
    QPolygonF points;
    QColor outline;  // invalid: none
    QColor fill;     // invalid: none
    double width = 1.0;
    QVector<qreal> dash;  // dash and gap lengths in pixels; empty: solid
    QString text;
    QFont font;
    QImage image;
    QStringList tags;

    bool has_tag(const QString& tag) const { return tags.contains(tag); }
};

class Canvas : public QWidget {
    Q_OBJECT
public:
    // `border`: a 1 px frame drawn over the edge, none for a bare surface.
    Canvas(QColor background, std::optional<QColor> border, QWidget* parent = nullptr);

    void add_line(QPointF a, QPointF b, QColor colour, double width, QVector<qreal> dash = {}, QStringList tags = {});
    void add_polygon(QPolygonF corners, QColor fill, QStringList tags = {});
    void add_rect(QRectF r, QColor outline, QColor fill, double width = 1.0, QStringList tags = {});
    void add_text(QPointF top_left, const QString& text, QColor colour, const QFont& font, QStringList tags = {});
    void add_image(QPointF top_left, QImage image, QStringList tags = {});

    void remove_tagged(const QString& tag);
    void clear_items();

    const std::vector<CanvasItem>& items() const { return items_; }
    std::vector<const CanvasItem*> tagged(const QString& tag) const;

signals:
    void resized();
    void left_pressed(QPointF pos);
    void left_dragged(QPointF pos);
    void left_released(QPointF pos);
    void hovered(QPointF pos);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void add(CanvasItem item);
    QColor background_;
    std::optional<QColor> border_;
    std::vector<CanvasItem> items_;
};

}  // namespace pw::app
