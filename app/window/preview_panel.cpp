#include "window/preview_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

#include "analysis.h"
#include "platform/theme.h"
#include "text_util.h"
#include "window/canvas.h"

namespace pw::app {

namespace {

constexpr double FIT_MARGIN = 12.0;   // px around the page on the canvas
constexpr double HOVER_REACH = 6.0;   // px within which the cursor offers a drag
constexpr double GRAB_REACH = 8.0;    // px within which a press starts a drag
constexpr int RESIZE_DEBOUNCE_MS = 120;
constexpr int MIN_CANVAS = 60;        // below this the page is not drawn

const QString CUT_TAG = QStringLiteral("cut");

QPushButton* nav_button(const QString& text, const char* name, int chars) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // The caption area is `chars` characters wide, plus the button's padding.
    b->setMinimumWidth(chars_wide(b, chars) + 22);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QString whole_points(double y) { return QString::number(round_half_even(y)); }

// The detection label sits after the navigation buttons; when the column is
// narrow it drops its "detected by: " and then gives up its start, so the
// method and the cut stay readable and the buttons keep their captions.
class DetectionLabel : public QLabel {
public:
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        QString shown = text();
        const QString prefix = QStringLiteral("detected by: ");
        if (fontMetrics().horizontalAdvance(shown) > area.width() && shown.startsWith(prefix))
            shown = shown.mid(prefix.size());
        shown = fontMetrics().elidedText(shown, Qt::ElideLeft, area.width());
        p.drawText(area, Qt::AlignRight | Qt::AlignVCenter, shown);
    }
};

}  // namespace

PreviewPanel::PreviewPanel(const Look& look, QWidget* parent) : QGroupBox(parent), look_(look) {
    resize_job_.setSingleShot(true);
    resize_job_.setInterval(RESIZE_DEBOUNCE_MS);
    connect(&resize_job_, &QTimer::timeout, this, &PreviewPanel::refresh);
    _build_preview();
}

void PreviewPanel::_build_preview() {
    setTitle(QStringLiteral(" Preview - drag the red line to adjust "));
    setObjectName("preview_panel");
    set_role(this, role::TITLED);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(0);

    auto* nav = new QFrame;
    set_role(nav, role::CARD);
    auto* row = new QHBoxLayout(nav);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* prev = nav_button(QStringLiteral("◀"), "prev_btn", 3);
    page_lbl_ = new QLabel(QStringLiteral("- / -"));
    page_lbl_->setObjectName("page_lbl");
    page_lbl_->setAlignment(Qt::AlignCenter);
    page_lbl_->setFixedWidth(chars_wide(page_lbl_, 12));
    auto* next = nav_button(QStringLiteral("▶"), "next_btn", 3);
    auto* reset = new QPushButton(QStringLiteral("Reset to auto"));
    reset->setObjectName("reset_btn");
    auto* apply = new QPushButton(QStringLiteral("Apply cut to all pages"));
    apply->setObjectName("apply_all_btn");
    detect_lbl_ = new DetectionLabel;
    detect_lbl_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    detect_lbl_->setObjectName("detect_lbl");
    set_role(detect_lbl_, role::HINT);
    row->addWidget(prev);
    row->addSpacing(6);
    row->addWidget(page_lbl_);
    row->addSpacing(6);
    row->addWidget(next);
    row->addSpacing(14);
    row->addWidget(reset);
    row->addSpacing(4);
    row->addWidget(apply);
    row->addSpacing(4);
    row->addWidget(detect_lbl_, 1);
    for (QPushButton* b : {prev, next, reset, apply}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    col->addWidget(nav);
    col->addSpacing(6);

    canvas_ = new Canvas(QColor(CANVAS_BG), QColor(CANVAS_BORDER));
    canvas_->setObjectName("canvas");
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    col->addWidget(canvas_, 1);

    col->addSpacing(6);
    auto* legend = new QFrame;
    set_role(legend, role::CARD);
    auto* leg = new QHBoxLayout(legend);
    leg->setContentsMargins(0, 0, 0, 0);
    leg->setSpacing(0);
    const int side = look_.px(13);
    const std::pair<QString, QString> keys[] = {
        {LABEL_CLR, QStringLiteral("Label crop")},
        {INVOICE_CLR, QStringLiteral("Invoice crop")},
        {CUT_CLR, QStringLiteral("Split line")},
    };
    for (const auto& [colour, text] : keys) {
        auto* swatch = new Canvas(QColor(PANEL), std::nullopt);
        swatch->setFixedSize(side, side);
        swatch->add_rect(QRectF(QPointF(2, 2), QPointF(side - 1, side - 1)), QColor(colour), QColor(), 2);
        auto* name = new QLabel(text);
        set_role(name, role::HINT);
        leg->addSpacing(10);
        leg->addWidget(swatch);
        leg->addSpacing(3);
        leg->addWidget(name);
    }
    leg->addStretch(1);
    col->addWidget(legend);

    connect(prev, &QPushButton::clicked, this, [this] { step(-1); });
    connect(next, &QPushButton::clicked, this, [this] { step(+1); });
    connect(reset, &QPushButton::clicked, this, &PreviewPanel::reset_cut);
    connect(apply, &QPushButton::clicked, this, &PreviewPanel::apply_all);
    connect(canvas_, &Canvas::resized, this, &PreviewPanel::_on_resize);
    connect(canvas_, &Canvas::hovered, this, &PreviewPanel::_on_hover);
    connect(canvas_, &Canvas::left_pressed, this, &PreviewPanel::_on_press);
    connect(canvas_, &Canvas::left_dragged, this, &PreviewPanel::_on_drag);
    connect(canvas_, &Canvas::left_released, this, &PreviewPanel::_on_release);
}

void PreviewPanel::open_document(const QString& path) {
    Document opened = Document::open(path.toStdString());
    doc_.reset();
    doc_.emplace(std::move(opened));
    doc_path_ = path;
    page_no_ = 0;
}

void PreviewPanel::close_document() {
    doc_.reset();
    doc_path_.clear();
    page_no_ = 0;
    dragging_ = false;
    canvas_->clear_items();
    canvas_->setCursor(Qt::ArrowCursor);
    page_lbl_->setText(QStringLiteral("- / -"));
    detect_lbl_->clear();
}

void PreviewPanel::forget_cuts(const QString& path) {
    std::erase_if(manual_, [&](const auto& entry) { return entry.first.first == path; });
}

void PreviewPanel::forget_all_cuts() { manual_.clear(); }

SplitConfig PreviewPanel::_cfg_for_page() const {
    SplitConfig cfg = config_source_ ? config_source_() : SplitConfig{};
    // Only the page on show travels: analysis is asked about one page.
    std::map<int, double> cuts;
    if (auto it = manual_.find({doc_path_, page_no_}); it != manual_.end()) cuts[page_no_] = it->second;
    cfg.manual_cuts = std::move(cuts);
    return cfg;
}

void PreviewPanel::_report_failure(const char* what, const std::exception& e) const {
    // The user keeps the last picture; the reason goes to the error output.
    std::cerr << "Parcelwise: could not " << what << " page " << page_no_ + 1 << " of " << doc_path_.toStdString()
              << " for the preview: " << e.what() << std::endl;
}

void PreviewPanel::refresh() {
    resize_job_.stop();
    if (!doc_ || doc_->page_count() == 0) return;
    const int cw = std::max(50, canvas_->width());
    const int ch = std::max(50, canvas_->height());
    if (cw < MIN_CANVAS || ch < MIN_CANVAS) return;

    std::optional<Page> page;
    PageResult result;
    try {
        const SplitConfig cfg = _cfg_for_page();
        page.emplace(*doc_, page_no_);
        ++analyses_;
        result = analyse_page(*page, cfg, page_no_);
    } catch (const std::exception& e) {
        _report_failure("analyse", e);
        return;
    }
    last_result_ = result;

    const Rect& pr = result.page_rect;
    const double scale = std::min((cw - 2 * FIT_MARGIN) / pr.width(), (ch - 2 * FIT_MARGIN) / pr.height());
    const double vw = pr.width() * scale;
    const double vh = pr.height() * scale;
    const double ox = (cw - vw) / 2.0;
    const double oy = (ch - vh) / 2.0;
    view_ = PageView{scale, ox, oy, pr};

    try {
        ++renders_;
        RgbImage rgb = render_page(*page, scale);
        // Wrapped without a copy, then converted once to the format the
        // canvas paints fastest, so repaints during a drag cost nothing.
        const QImage wrapped(rgb.pixels.data(), rgb.width, rgb.height, rgb.stride, QImage::Format_RGB888);
        preview_img_ = wrapped.convertToFormat(QImage::Format_RGB32);
    } catch (const std::exception& e) {
        _report_failure("draw", e);
        return;
    }

    auto map = [&](const Rect& r) {
        return QRectF(QPointF(ox + r.x0 * scale, oy + r.y0 * scale), QPointF(ox + r.x1 * scale, oy + r.y1 * scale));
    };
    canvas_->clear_items();
    canvas_->add_rect(QRectF(QPointF(ox + 3, oy + 3), QPointF(ox + vw + 3, oy + vh + 3)), QColor(), QColor(PAGE_SHADOW),
                      0, {"shadow"});
    canvas_->add_image(QPointF(ox, oy), preview_img_, {"page"});
    canvas_->add_rect(QRectF(QPointF(ox, oy), QPointF(ox + vw, oy + vh)), QColor(PAGE_OUTLINE), QColor(), 1,
                      {"outline"});
    const QFont crop_font = look_.font(8, true);
    auto draw_crop = [&](const std::optional<Rect>& crop, const QString& colour, const QString& caption,
                         const QString& tag) {
        if (!crop) return;
        const QRectF r = map(*crop);
        canvas_->add_rect(r, QColor(colour), QColor(), 2, {tag});
        canvas_->add_text(r.topLeft() + QPointF(5, 5), caption, QColor(colour), crop_font, {tag});
    };
    draw_crop(result.label_rect, LABEL_CLR, QStringLiteral("LABEL"), QStringLiteral("label"));
    draw_crop(result.invoice_rect, INVOICE_CLR, QStringLiteral("INVOICE"), QStringLiteral("invoice"));
    _draw_cut_line(oy + result.y_cut * scale, true);

    page_lbl_->setText(QStringLiteral("%1 / %2").arg(page_no_ + 1).arg(doc_->page_count()));
    const bool by_hand = manual_.contains({doc_path_, page_no_});
    const QString method = by_hand ? QStringLiteral("manual") : QString::fromUtf8(screen_name(result.method).data(), qsizetype(screen_name(result.method).size()));
    const QString note = result.note.empty() ? QString() : QStringLiteral("  • ") + QString::fromStdString(result.note);
    detect_lbl_->setText(QStringLiteral("detected by: %1   cut at %2pt%3").arg(method, whole_points(result.y_cut), note));
    emit redrawn();
}

void PreviewPanel::_draw_cut_line(double ly, bool with_handles) {
    const PageView& v = *view_;
    const double left = v.ox;
    const double right = v.ox + v.page.width() * v.scale;
    const QColor cut(CUT_CLR);
    canvas_->add_line(QPointF(left - 6, ly), QPointF(right + 6, ly), cut, 2, {6, 3}, {CUT_TAG});
    if (!with_handles) return;
    canvas_->add_polygon(QPolygonF({QPointF(left - 6, ly - 5), QPointF(left + 2, ly), QPointF(left - 6, ly + 5)}), cut,
                         {CUT_TAG});
    canvas_->add_polygon(
        QPolygonF({QPointF(right + 6, ly - 5), QPointF(right - 2, ly), QPointF(right + 6, ly + 5)}), cut, {CUT_TAG});
}

void PreviewPanel::step(int delta) {
    if (!doc_ || doc_->page_count() == 0) return;
    page_no_ = std::clamp(page_no_ + delta, 0, doc_->page_count() - 1);
    refresh();
}

void PreviewPanel::reset_cut() {
    if (doc_) manual_.erase({doc_path_, page_no_});
    refresh();
}

void PreviewPanel::apply_all() {
    if (!doc_ || !last_result_) return;
    const double y = last_result_->y_cut;
    const int pages = doc_->page_count();
    for (int i = 0; i < pages; ++i) manual_[{doc_path_, i}] = y;
    emit status_message(QStringLiteral("Split line %1pt applied to all %2 page(s).").arg(whole_points(y)).arg(pages));
    refresh();
}

void PreviewPanel::_on_resize() { resize_job_.start(); }

std::optional<double> PreviewPanel::_line_y() const {
    if (!doc_ || !view_ || !last_result_) return std::nullopt;
    return view_->oy + last_result_->y_cut * view_->scale;
}

void PreviewPanel::_on_hover(QPointF pos) {
    const auto ly = _line_y();
    if (!ly) return;
    const bool near = std::abs(pos.y() - *ly) <= HOVER_REACH;
    canvas_->setCursor(near ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void PreviewPanel::_on_press(QPointF pos) {
    const auto ly = _line_y();
    if (ly && std::abs(pos.y() - *ly) <= GRAB_REACH) dragging_ = true;
}

void PreviewPanel::_on_drag(QPointF pos) {
    if (!dragging_ || !view_) return;
    // Only the line moves: no analysis and no rendering until the release.
    const PageView& v = *view_;
    const double y = std::clamp((pos.y() - v.oy) / v.scale, 2.0, v.page.height() - 2.0);
    manual_[{doc_path_, page_no_}] = y;
    canvas_->remove_tagged(CUT_TAG);
    _draw_cut_line(v.oy + y * v.scale, false);
    detect_lbl_->setText(QStringLiteral("detected by: manual   cut at %1pt").arg(whole_points(y)));
}

void PreviewPanel::_on_release(QPointF) {
    if (!dragging_) return;
    dragging_ = false;
    refresh();
}

}  // namespace pw::app
