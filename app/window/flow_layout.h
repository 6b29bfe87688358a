#pragma once
// A row of controls that goes on to a further line when the window is too
// narrow for it, instead of squeezing its controls until their captions are
// cut. Each control keeps the width it asks for (never more than a line);
// the lines are as tall as their tallest control, the others centred in it.

#include <QLayout>
#include <QList>

namespace pw::app {

class FlowLayout final : public QLayout {
public:
    // `line_gap`: pixels between two lines.
    explicit FlowLayout(QWidget* parent = nullptr, int line_gap = 6);
    ~FlowLayout() override;

    // `gap`: pixels before the widget, unless it starts a line.
    void add(QWidget* widget, int gap = 0);
    // Lines that have been laid out at the current width (1 when empty).
    int lines() const { return lines_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;     // everything on one line
    QSize minimumSize() const override;  // the widest control on a line of its own
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        int gap;
    };
    // Places the items in `rect` (only measures when `apply` is false) and
    // returns the height used; `lines` gets the number of lines.
    int arrange(const QRect& rect, bool apply, int* lines) const;

    QList<Entry> items_;
    int line_gap_;
    int lines_ = 1;
};

}  // namespace pw::app
