#include "window/preview_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "analysis.h"
#include "base/text_util.h"
#include "checks/checks.h"
#include "jobs/queue_checks_job.h"
#include "platform/theme.h"
#include "reading/page_evidence.h"
#include "split.h"
#include "widgets/canvas.h"
#include "window/flow_layout.h"

namespace pw::app {

namespace {

constexpr double FIT_MARGIN = 12.0;  // px around the page on the canvas
constexpr double HOVER_REACH = 6.0;  // px within which the cursor offers a drag
constexpr double GRAB_REACH = 8.0;   // px within which a press starts a drag
constexpr int RESIZE_DEBOUNCE_MS = 120;
constexpr int MIN_CANVAS = 60;      // below this the page is not drawn
constexpr double ZOOM_STEP = 1.25;  // one wheel notch with Ctrl held
// The page is drawn whole at every zoom, so the zoom is held where that
// bitmap stays a few tens of megabytes.
constexpr double MAX_ZOOM = 4.0;
constexpr double CAPTION_GAP = 3.0;  // px between a crop and its caption
// Lines of check sentences the strip has room for whether or not it shows,
// so the page does not move when it comes or goes; more lines (a narrow
// column, many findings) make it taller rather than cut them off.
constexpr int STRIP_LINES = 3;

const QString CUT_TAG = QStringLiteral("cut");

QPushButton* nav_button(const QString& text, const char* name, int chars) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // The caption area is `chars` characters wide, plus the button's padding.
    b->setMinimumWidth(chars_wide(b, chars) + 22);
    return b;
}

QString whole_points(double y) { return QString::number(round_half_even(y)); }

// The detection label sits between what the page holds and the way to the
// next flagged page; when the column is narrow it drops its "detected by: "
// and then the end of its note, so the method and the cut stay readable.
class DetectionLabel : public QLabel {
public:
    // As wide as the longest method with a four-digit cut, whatever it
    // shows now: the controls after it keep their place from page to page
    // and after a drag. A longer note is cut short at its end (paintEvent)
    // and read whole in the tooltip.
    QSize sizeHint() const override {
        int widest = 0;
        for (const Method m :
             {Method::Manual, Method::Line, Method::Anchor, Method::Gap, Method::Ratio, Method::WholePage}) {
            const std::string_view name = screen_name(m);
            const QString text = QStringLiteral("detected by: %1   cut at 9999pt")
                                     .arg(QString::fromUtf8(name.data(), qsizetype(name.size())));
            widest = std::max(widest, fontMetrics().horizontalAdvance(text));
        }
        const QMargins m = contentsMargins();
        return {std::max(widest + m.left() + m.right(), minimumSizeHint().width()), QLabel::sizeHint().height()};
    }
    // Never narrower than the method and the cut: those are what a seller
    // reads here, after a drag as much as after detection.
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(essential(text())) + m.left() + m.right(),
                QLabel::minimumSizeHint().height()};
    }
    // The method and the cut alone: the text without "detected by: " and
    // without its note.
    static QString essential(QString text) {
        const QString prefix = QStringLiteral("detected by: ");
        if (text.startsWith(prefix)) text = text.mid(prefix.size());
        const auto note = text.indexOf(QStringLiteral("  •"));
        return note < 0 ? text : text.left(note);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        QString shown = text();
        const QString prefix = QStringLiteral("detected by: ");
        if (fontMetrics().horizontalAdvance(shown) > area.width() && shown.startsWith(prefix))
            shown = shown.mid(prefix.size());
        // Cut short at its end, if at all: the method comes first and
        // stays whole.
        shown = fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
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
    // Paging stays together; the cut buttons go on to a second line when
    // the column is too narrow for all of them.
    auto* row = new FlowLayout(nav, 4);
    auto* paging = new QWidget;
    auto* pages = new QHBoxLayout(paging);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    auto* prev = nav_button(QStringLiteral("◀"), "prev_btn", 3);
    page_lbl_ = new QLabel(QStringLiteral("- / -"));
    page_lbl_->setObjectName("page_lbl");
    page_lbl_->setAlignment(Qt::AlignCenter);
    page_lbl_->setFixedWidth(chars_wide(page_lbl_, 12));
    auto* next = nav_button(QStringLiteral("▶"), "next_btn", 3);
    auto* reset = new QPushButton(QStringLiteral("Reset to auto"));
    reset->setObjectName("reset_btn");
    auto* reset_all = new QPushButton(QStringLiteral("Reset all pages"));
    reset_all->setObjectName("reset_all_btn");
    auto* apply = new QPushButton(QStringLiteral("Apply cut to all pages"));
    apply->setObjectName("apply_all_btn");
    for (QPushButton* b : {prev, next, reset, reset_all, apply})
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pages->addWidget(prev);
    pages->addSpacing(6);
    pages->addWidget(page_lbl_);
    pages->addSpacing(6);
    pages->addWidget(next);
    paging->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->add(paging);
    row->add(reset, 14);
    row->add(reset_all, 4);
    row->add(apply, 4);
    col->addWidget(nav);
    col->addSpacing(6);

    // The second row: what the page holds, how its cut was found, and the
    // way to the next page the checks flagged. In a narrow column these
    // go on to lines of their own; the detection text is never narrower
    // than its method and cut.
    auto* about = new QFrame;
    set_role(about, role::CARD);
    auto* row2 = new FlowLayout(about, 4);
    holds_box_ = new QComboBox;
    holds_box_->setObjectName("holds_box");
    holds_box_->addItems(HOLDS_CHOICES);
    holds_box_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    detect_lbl_ = new DetectionLabel;
    detect_lbl_->setObjectName("detect_lbl");
    set_role(detect_lbl_, role::HINT);
    next_check_btn_ = new QPushButton(QStringLiteral("Next page to check"));
    next_check_btn_->setObjectName("next_check_btn");
    next_check_btn_->setEnabled(false);
    next_check_btn_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row2->add(holds_box_);
    row2->add(detect_lbl_, 10);
    row2->add(next_check_btn_, 4);
    col->addWidget(about);
    col->addSpacing(6);

    // The strip: the checks' sentences, and beside them the one-click way
    // to keep a page of one document whole when the split would cut it.
    strip_ = new QFrame;
    strip_->setObjectName("checks_strip");
    auto* strip_row = new QHBoxLayout(strip_);
    strip_row->setContentsMargins(8, 4, 4, 4);
    strip_row->setSpacing(8);
    checks_lbl_ = new QLabel;
    checks_lbl_->setObjectName("checks_lbl");
    checks_lbl_->setWordWrap(true);
    checks_lbl_->hide();
    keep_whole_btn_ = new QPushButton;
    keep_whole_btn_->setObjectName("keep_whole_btn");
    keep_whole_btn_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    keep_whole_btn_->hide();
    strip_row->addWidget(checks_lbl_, 1);
    strip_row->addWidget(keep_whole_btn_, 0, Qt::AlignVCenter);
    checks_lbl_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QSizePolicy kept = strip_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    strip_->setSizePolicy(kept);
    _fit_strip();
    strip_->hide();
    col->addWidget(strip_);

    canvas_ = new Canvas(QColor(CANVAS_BG), QColor(CANVAS_BORDER));
    canvas_->setObjectName("canvas");
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Focus for the keys that move the line and zoom; a click gives it.
    canvas_->setFocusPolicy(Qt::StrongFocus);
    canvas_->installEventFilter(this);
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
    connect(reset_all, &QPushButton::clicked, this, &PreviewPanel::reset_all);
    connect(apply, &QPushButton::clicked, this, &PreviewPanel::apply_all);
    connect(next_check_btn_, &QPushButton::clicked, this, &PreviewPanel::next_check);
    connect(holds_box_, &QComboBox::activated, this, &PreviewPanel::_set_holds);
    connect(keep_whole_btn_, &QPushButton::clicked, this, [this] {
        if (offer_) _set_holds(int(*offer_));
    });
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
    zoom_ = 1.0;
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
    _show_checks({});
    _sync_checks_button();
}

void PreviewPanel::forget_cuts(const QString& path) {
    edits_.forget_file(path);
    emit history_changed(can_undo(), can_redo());
}

void PreviewPanel::forget_all_cuts() {
    edits_.forget_all();
    emit history_changed(false, false);
}

void PreviewPanel::start_checks(JobRunner& jobs) {
    if (checks_) return;
    checks_ = new QueueChecks(jobs, this);
    connect(checks_, &QueueChecks::evidence_ready, this, [this](const QString& path, int page) {
        // The page on show can now be drawn with its checks.
        if (doc_ && path == doc_path_ && page == page_no_ && !dragging_) refresh();
    });
    connect(checks_, &QueueChecks::file_changed, this, &PreviewPanel::_sync_checks_button);
}

void PreviewPanel::set_queue(const QStringList& files) {
    queue_ = files;
    if (!checks_) return;
    try {
        checks_->update(queue_, config_source_ ? config_source_() : SplitConfig{}, edits_.cuts(), edits_.holds());
    } catch (const std::exception&) {
        // A setting that cannot be read: the checks wait until it can.
    }
    _sync_checks_button();
}

SplitConfig PreviewPanel::_cfg_for_page() const {
    return edits_.page_config(config_source_ ? config_source_() : SplitConfig{}, doc_path_, page_no_);
}

void PreviewPanel::_report_failure(const char* what, const std::exception& e) {
    std::cerr << "Parcelwise: could not " << what << " page " << page_no_ + 1 << " of " << doc_path_.toStdString()
              << " for the preview: " << e.what() << std::endl;
    show_failure(QString::fromStdString(e.what()));
}

void PreviewPanel::show_failure(const QString& reason) {
    canvas_->clear_items();
    canvas_->setCursor(Qt::ArrowCursor);
    detect_lbl_->clear();
    _show_checks({});
    // Words where the page would be, so an empty canvas is never all the
    // user sees; broken into lines at blanks and separators to fit the
    // canvas, since a reason names a whole path.
    const QFont font = look_.font(10);
    const QFontMetricsF fm(font);
    const double room = std::max(40.0, canvas_->width() - 2 * (FIT_MARGIN + 4));
    QStringList lines;
    QString line;
    QString word;
    auto place = [&](const QString& piece) {
        if (!line.isEmpty() && fm.horizontalAdvance(line + piece) > room) {
            lines << line;
            line.clear();
        }
        line += piece;
    };
    for (const QChar ch : reason) {
        word += ch;
        if (ch == QLatin1Char(' ') || ch == QLatin1Char('/') || ch == QLatin1Char('\\')) {
            place(word);
            word.clear();
        }
    }
    place(word);
    lines << line;
    double y = FIT_MARGIN + 4;
    for (const QString& l : lines) {
        canvas_->add_text(QPointF(FIT_MARGIN + 4, y), l.trimmed(), QColor(CHECKS_TEXT), font,
                          {QStringLiteral("failure")});
        y += fm.lineSpacing();
    }
}

void PreviewPanel::_show_checks(const std::vector<PageCheck>& checks, std::optional<PageHolds> offer) {
    page_checks_ = checks;
    offer_ = checks.empty() ? std::nullopt : offer;
    QStringList sentences;
    for (const PageCheck& c : checks) sentences << QString::fromStdString(c.text);
    checks_lbl_->setText(sentences.join(QLatin1Char('\n')));
    _fit_strip();
    checks_lbl_->setVisible(!checks.empty());
    const bool to_check = std::any_of(checks.begin(), checks.end(), [](const PageCheck& c) { return c.to_check(); });
    // Set only when it changes: a style sheet set anew restyles the strip.
    const QString frame = QStringLiteral("QFrame#checks_strip { background: %1; border: 1px solid %2; }")
                              .arg(to_check ? CHECKS_BG : INFO_BG, to_check ? CHECKS_BORDER : INFO_BORDER);
    if (strip_->styleSheet() != frame) strip_->setStyleSheet(frame);
    const QString text = QStringLiteral("QLabel { color: %1; }").arg(to_check ? CHECKS_TEXT : INFO_TEXT);
    if (checks_lbl_->styleSheet() != text) checks_lbl_->setStyleSheet(text);
    if (offer_)
        keep_whole_btn_->setText(*offer_ == PageHolds::Label ? QStringLiteral("Keep whole as label")
                                                             : QStringLiteral("Keep whole as invoice"));
    keep_whole_btn_->setVisible(offer_.has_value());
    strip_->setVisible(!checks.empty());
}

void PreviewPanel::_fit_strip() {
    const QMargins m = strip_->layout()->contentsMargins();
    const int text = STRIP_LINES * checks_lbl_->fontMetrics().lineSpacing();
    const int h = std::max(text, keep_whole_btn_->sizeHint().height()) + m.top() + m.bottom() + 2;
    if (strip_->minimumHeight() != h) strip_->setMinimumHeight(h);
}

void PreviewPanel::_sync_checks_button() {
    next_check_btn_->setEnabled(checks_ && checks_->next_flagged(doc_path_, page_no_).has_value());
}

void PreviewPanel::refresh() {
    resize_job_.stop();
    // The queue's checks follow every change of the settings and cuts, also
    // when nothing can be drawn here.
    set_queue(queue_);
    if (!doc_) return;
    if (doc_->page_count() == 0) {
        page_lbl_->setText(QStringLiteral("- / -"));
        show_failure(QStringLiteral("%1 has no pages").arg(doc_path_));
        return;
    }
    const int cw = std::max(50, canvas_->width());
    const int ch = std::max(50, canvas_->height());
    if (cw < MIN_CANVAS || ch < MIN_CANVAS) return;
    page_lbl_->setText(QStringLiteral("%1 / %2").arg(page_no_ + 1).arg(doc_->page_count()));

    std::optional<Page> page;
    std::vector<PageCheck> checks;
    const std::optional<PageResult> result = _analyse(page, checks);
    if (!result) return;
    _show_result(*result, checks);
    view_ = _fit(result->page_rect, cw, ch);
    if (!_render(*page)) return;
    _draw(*result, ch);
    emit redrawn();
}

std::optional<PageResult> PreviewPanel::_analyse(std::optional<Page>& page, std::vector<PageCheck>& checks) {
    SplitConfig cfg;
    try {
        cfg = _cfg_for_page();
    } catch (const std::exception& e) {
        // A setting being typed: the page on show stays as drawn.
        std::cerr << "Parcelwise: the preview keeps its page: " << e.what() << std::endl;
        return std::nullopt;
    }
    PageResult result;
    try {
        page.emplace(*doc_, page_no_);
        ++analyses_;
        // Barcodes are read in the background only: with the page's
        // evidence at hand the checks are geometry over it; without it the
        // page is analysed plainly and its checks come with the evidence.
        const PageEvidence* evidence = checks_ ? checks_->evidence(doc_path_, page_no_, cfg.barcode_dpi) : nullptr;
        if (evidence) {
            const SplitConfig key = page_key(cfg, page_no_, cfg.manual_cuts, cfg.page_holds);
            result = analyse_page(*page, key, page_no_, *evidence);
            // The strip says everything; only what asks for a look counts.
            checks = result.checks;
            checks_->store(doc_path_, page_no_, key, checks_to_flag(result));
        } else {
            SplitConfig plain = cfg;
            plain.checks = false;
            if (plain.mode == DetectionMode::Checked) plain.mode = DetectionMode::Auto;
            result = analyse_page(*page, plain, page_no_);
        }
    } catch (const std::exception& e) {
        _report_failure("analyse", e);
        return std::nullopt;
    }
    return result;
}

void PreviewPanel::_show_result(const PageResult& result, const std::vector<PageCheck>& checks) {
    last_result_ = result;
    // The control shows what the split does with the page: kept whole as
    // one document, or cut in two whatever the page seems to hold. A kind
    // the analysis sees but the split does not apply is offered instead.
    const PageHolds split_does = result.method == Method::WholePage ? result.holds : PageHolds::Both;
    std::optional<PageHolds> offer;
    if (split_does == PageHolds::Both && result.holds != PageHolds::Both) offer = result.holds;
    _show_checks(checks, offer);
    _sync_checks_button();
    holds_box_->setCurrentIndex(int(split_does));
}

PageView PreviewPanel::_fit(const Rect& pr, int cw, int ch) {
    const double fit = std::min((cw - 2 * FIT_MARGIN) / pr.width(), (ch - 2 * FIT_MARGIN) / pr.height());
    const double scale = fit * zoom_;
    double ox = (cw - pr.width() * scale) / 2.0;
    double oy = (ch - pr.height() * scale) / 2.0;
    if (zoom_ > 1.0) {
        // Zoomed: the page point kept at the canvas centre, held inside the page.
        centre_.setX(std::clamp(centre_.x(), 0.0, pr.width()));
        centre_.setY(std::clamp(centre_.y(), 0.0, pr.height()));
        ox = cw / 2.0 - centre_.x() * scale;
        oy = ch / 2.0 - centre_.y() * scale;
    }
    return PageView{scale, ox, oy, pr};
}

bool PreviewPanel::_render(const Page& page) {
    try {
        ++renders_;
        // Drawn at the screen's own pixels, so bars stay sharp and black.
        const double dpr = canvas_->devicePixelRatioF();
        RgbImage rgb = render_page(page, view_->scale * dpr);
        // Wrapped without a copy, then converted once to the format the
        // canvas paints fastest, so repaints during a drag cost nothing.
        const QImage wrapped(rgb.pixels.data(), rgb.width, rgb.height, rgb.stride, QImage::Format_RGB888);
        preview_img_ = wrapped.convertToFormat(QImage::Format_RGB32);
        preview_img_.setDevicePixelRatio(dpr);
    } catch (const std::exception& e) {
        _report_failure("draw", e);
        return false;
    }
    return true;
}

void PreviewPanel::_draw(const PageResult& result, int ch) {
    const double scale = view_->scale;
    const double ox = view_->ox;
    const double oy = view_->oy;
    const double vw = view_->page.width() * scale;
    const double vh = view_->page.height() * scale;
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
    const double caption_h = QFontMetricsF(crop_font).height();
    const double cut_y = oy + result.y_cut * scale;
    auto draw_crop = [&](const std::optional<Rect>& crop, const QString& colour, const QString& caption,
                         const QString& tag) {
        if (!crop) return;
        const QRectF r = map(*crop);
        canvas_->add_rect(r, QColor(colour), QColor(), 2, {tag});
        // Outside the crop, on its side away from the cut, so the caption
        // never covers what the crop holds.
        const bool upper = r.center().y() < cut_y;
        double y = upper ? r.top() - CAPTION_GAP - caption_h : r.bottom() + CAPTION_GAP;
        y = std::clamp(y, 0.0, std::max(0.0, ch - caption_h));
        canvas_->add_text(QPointF(r.left(), y), caption, QColor(colour), crop_font, {tag});
    };
    draw_crop(result.label_rect, LABEL_CLR, QStringLiteral("LABEL"), QStringLiteral("label"));
    draw_crop(result.invoice_rect, INVOICE_CLR, QStringLiteral("INVOICE"), QStringLiteral("invoice"));
    _draw_cut_line(cut_y, true);

    const bool by_hand = edits_.has_cut(doc_path_, page_no_);
    const QString method =
        by_hand ? QStringLiteral("manual")
                : QString::fromUtf8(screen_name(result.method).data(), qsizetype(screen_name(result.method).size()));
    const QString note = result.note.empty() ? QString() : QStringLiteral("  • ") + QString::fromStdString(result.note);
    detect_lbl_->setText(
        QStringLiteral("detected by: %1   cut at %2pt%3").arg(method, whole_points(result.y_cut), note));
    detect_lbl_->setToolTip(detect_lbl_->text());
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
    canvas_->add_polygon(QPolygonF({QPointF(right + 6, ly - 5), QPointF(right - 2, ly), QPointF(right + 6, ly + 5)}),
                         cut, {CUT_TAG});
}

void PreviewPanel::step(int delta) {
    if (!doc_ || doc_->page_count() == 0) return;
    page_no_ = std::clamp(page_no_ + delta, 0, doc_->page_count() - 1);
    refresh();
}

void PreviewPanel::show_page(int page) {
    if (!doc_ || doc_->page_count() == 0) return;
    page_no_ = std::clamp(page, 0, doc_->page_count() - 1);
    refresh();
}

void PreviewPanel::_edited() {
    emit edited();
    emit history_changed(can_undo(), can_redo());
}

void PreviewPanel::reset_cut() {
    if (doc_ && edits_.reset_page(doc_path_, page_no_)) _edited();
    emit cuts_reset();
    refresh();
}

void PreviewPanel::reset_all() {
    if (!doc_) return;
    edits_.reset_file(doc_path_);
    _edited();
    emit cuts_reset();
    refresh();
}

void PreviewPanel::undo() {
    if (!edits_.undo()) return;
    _edited();
    refresh();
}

void PreviewPanel::redo() {
    if (!edits_.redo()) return;
    _edited();
    refresh();
}

void PreviewPanel::next_check() {
    if (!checks_) return;
    const auto next = checks_->next_flagged(doc_path_, page_no_);
    if (!next) return;
    if (doc_ && next->first == doc_path_)
        show_page(next->second);
    else
        emit page_requested(next->first, next->second);
}

void PreviewPanel::_set_holds(int index) {
    if (!doc_ || index < 0 || index >= int(HOLDS_CHOICES.size())) return;
    edits_.set_holds(doc_path_, page_no_, PageHolds(index));
    _edited();
    refresh();
}

void PreviewPanel::_move_cut(double points) {
    if (!doc_ || !last_result_ || !view_) return;
    edits_.set_cut(doc_path_, page_no_, std::clamp(last_result_->y_cut + points, 2.0, view_->page.height() - 2.0));
    _edited();
    refresh();
}

void PreviewPanel::_zoom_at(double factor, QPointF at) {
    if (!doc_ || !view_) return;
    const PageView& v = *view_;
    const double zoom = std::clamp(zoom_ * factor, 1.0, MAX_ZOOM);
    if (zoom == zoom_) return;
    // The page point under the pointer stays under it.
    const QPointF under((at.x() - v.ox) / v.scale, (at.y() - v.oy) / v.scale);
    const double scale = v.scale / zoom_ * zoom;
    centre_ = QPointF(under.x() + (canvas_->width() / 2.0 - at.x()) / scale,
                      under.y() + (canvas_->height() / 2.0 - at.y()) / scale);
    zoom_ = zoom;
    refresh();
}

void PreviewPanel::_pan(QPointF by) {
    if (zoom_ <= 1.0 || !view_) return;
    centre_ -= by / view_->scale;
    refresh();
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != canvas_) return QGroupBox::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const double step = (key->modifiers() & Qt::ShiftModifier) ? 10.0 : 1.0;
        if (key->key() == Qt::Key_Up) {
            _move_cut(-step);
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            _move_cut(step);
            return true;
        }
        if (key->key() == Qt::Key_0 && (key->modifiers() & Qt::ControlModifier)) {
            zoom_ = 1.0;
            refresh();
            return true;
        }
    } else if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint notches = wheel->angleDelta();
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (notches.y() != 0) _zoom_at(notches.y() > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP, wheel->position());
            return true;
        }
        if (zoom_ > 1.0) {
            // 120 a notch; a notch moves the page by a few lines' height.
            _pan(QPointF(notches.x(), notches.y()) * 40.0 / 120.0);
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void PreviewPanel::apply_all() {
    if (!doc_ || !last_result_) return;
    const double y = last_result_->y_cut;
    const int pages = doc_->page_count();
    edits_.set_cut_on_all(doc_path_, pages, y);
    emit status_message(QStringLiteral("Split line %1pt applied to all %2 page(s).").arg(whole_points(y)).arg(pages));
    _edited();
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
    if (ly && std::abs(pos.y() - *ly) <= GRAB_REACH) {
        dragging_ = true;
        drag_moved_ = false;
    }
}

void PreviewPanel::_on_drag(QPointF pos) {
    if (!dragging_ || !view_) return;
    // Only the line moves: no analysis and no rendering until the release.
    const PageView& v = *view_;
    const double y = std::clamp((pos.y() - v.oy) / v.scale, 2.0, v.page.height() - 2.0);
    // One undo step for the whole drag.
    if (drag_moved_)
        edits_.amend_cut(doc_path_, page_no_, y);
    else
        edits_.set_cut(doc_path_, page_no_, y);
    drag_moved_ = true;
    canvas_->remove_tagged(CUT_TAG);
    _draw_cut_line(v.oy + y * v.scale, false);
    detect_lbl_->setText(QStringLiteral("detected by: manual   cut at %1pt").arg(whole_points(y)));
}

void PreviewPanel::_on_release(QPointF) {
    if (!dragging_) return;
    dragging_ = false;
    if (drag_moved_) _edited();
    refresh();
}

}  // namespace pw::app
