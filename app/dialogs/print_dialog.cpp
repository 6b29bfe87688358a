#include "dialogs/print_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "window/canvas.h"
#include "platform/desktop.h"
#include "document.h"
#include "window/splitter_app.h"
#include "window/margin_box.h"
#include "dialogs/preview_image.h"
#include "print_job.h"
#include "quality.h"
#include "platform/theme.h"

namespace pw::app {

namespace {

// Paper drawn when the printer's cannot be read: an A4 sheet at 300 dpi.
constexpr int A4_PX_W = 2480;
constexpr int A4_PX_H = 3508;
constexpr double PREVIEW_MARGIN = 8.0;
constexpr double MAX_PREVIEW_ZOOM = 4.0;
// Rendered a little larger than shown, so the Lanczos shrink has detail to
// work with.
constexpr double PREVIEW_OVERSAMPLE = 1.4;

const QString AMBER = QStringLiteral("#b45309");
const QString BOX_CLR = QStringLiteral("#2563eb");
const QString STALE_TEXT = QStringLiteral("These are from an earlier run - press Split PDFs to refresh them.");
const QString NO_PRINTERS = QStringLiteral("No printers found on this system.");

QString qs(const std::string& s) { return QString::fromStdString(s); }

int clamp_int(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

PrintDialog::PrintDialog(SplitterApp* app, QString title, std::vector<std::string> files,
                         std::map<std::string, std::string>& remember, std::string key)
    : QDialog(app), app_(app), remember_(remember), key_(std::move(key)),
      run_(this, [this](const Message& m) { return _pump(m); }) {
    setWindowTitle(title);
    setObjectName("print_dialog");
    set_role(this, role::CARD);
    setAttribute(Qt::WA_StyledBackground);

    for (auto& f : files)
        if (QFileInfo(qs(f)).isFile()) files_.push_back(std::move(f));
    _page_index();
    _build();

    const std::vector<std::string> names = list_printers();
    for (const auto& n : names) printer_box_->addItem(qs(n));
    const std::string chosen = preferred_printer(remember_, key_, names);
    printer_box_->setCurrentIndex(printer_box_->findText(qs(chosen), Qt::MatchExactly));
    connect(printer_box_, &QComboBox::currentIndexChanged, this, &PrintDialog::_changed);
    if (names.empty()) {
        print_btn_->setEnabled(false);
        status_lbl_->setText(NO_PRINTERS);
    }
    _changed();

    _place_over_app();
    // Modal over the whole program, as long as it is open.
    setWindowModality(Qt::ApplicationModal);
    show();
}

PrintDialog::~PrintDialog() = default;

void PrintDialog::_page_index() {
    pages_.clear();
    for (const auto& path : files_) {
        try {
            const Document doc = Document::open(path);
            for (int i = 0; i < doc.page_count(); ++i) pages_.emplace_back(path, i);
        } catch (const std::exception&) {
            // Counted as no pages; printing it later reports the reason.
        }
    }
}

void PrintDialog::_build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* frame = new QFrame;
    set_role(frame, role::CARD);
    outer->addWidget(frame);
    auto* body = new QVBoxLayout(frame);
    const int m = app_->px(14);
    body->setContentsMargins(m, m, m, m);
    body->setSpacing(0);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(app_->px(16));
    body->addLayout(columns);

    // Settings column.
    auto* settings = new QVBoxLayout;
    settings->setSpacing(app_->px(3));
    columns->addLayout(settings);
    columns->setAlignment(settings, Qt::AlignTop);

    QString heading = QStringLiteral("%1 page(s) across %2 file(s)").arg(pages_.size()).arg(files_.size());
    const auto status = app_->outputs_status();
    if (!status.when.isEmpty()) heading += QStringLiteral("   -   ") + status.when;
    auto* heading_lbl = new QLabel(heading);
    heading_lbl->setObjectName("print_heading");
    heading_lbl->setFont(app_->font(9, true));
    settings->addWidget(heading_lbl);
    if (status.stale) {
        auto* stale = new QLabel(STALE_TEXT);
        stale->setObjectName("print_stale");
        stale->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
        stale->setWordWrap(true);
        stale->setMaximumWidth(app_->px(300));
        stale->setAlignment(Qt::AlignLeft);
        settings->addWidget(stale);
    }
    settings->addSpacing(app_->px(4));

    settings->addWidget(new QLabel(QStringLiteral("Printer")));
    printer_box_ = new QComboBox;
    printer_box_->setObjectName("print_printer");
    printer_box_->setEditable(false);
    printer_box_->setMinimumContentsLength(30);
    printer_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    settings->addWidget(printer_box_);
    info_lbl_ = new QLabel;
    info_lbl_->setObjectName("print_info");
    set_role(info_lbl_, role::HINT);
    settings->addWidget(info_lbl_);

    settings->addWidget(new QLabel(QStringLiteral("Copies")));
    copies_box_ = new MarginBox(1, 99, 1, QStringLiteral("1"));
    copies_box_->setObjectName("print_copies");
    copies_box_->setFixedWidth(chars_wide(copies_box_, 6) + app_->px(24));
    settings->addWidget(copies_box_, 0, Qt::AlignLeft);

    settings->addWidget(new QLabel(QStringLiteral("Quality")));
    quality_box_ = new QComboBox;
    quality_box_->setObjectName("print_quality");
    for (const auto& c : DPI_CHOICES) quality_box_->addItem(qs(c));
    quality_box_->setCurrentText(qs(DEFAULT_DPI));
    quality_box_->setMinimumContentsLength(18);
    quality_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    settings->addWidget(quality_box_, 0, Qt::AlignLeft);

    fit_chk_ = new QCheckBox(QStringLiteral("Scale to fit the paper (keep proportions)"));
    fit_chk_->setObjectName("print_fit");
    fit_chk_->setChecked(true);
    settings->addWidget(fit_chk_);
    rotate_chk_ = new QCheckBox(QStringLiteral("Turn sideways pages to match the paper"));
    rotate_chk_->setObjectName("print_rotate");
    rotate_chk_->setChecked(true);
    settings->addWidget(rotate_chk_);
    connect(fit_chk_, &QCheckBox::toggled, this, &PrintDialog::_changed);
    connect(rotate_chk_, &QCheckBox::toggled, this, &PrintDialog::_changed);

    // Preview column.
    auto* group = new QGroupBox(QStringLiteral(" Preview "));
    set_role(group, role::TITLED);
    columns->addWidget(group, 0, Qt::AlignTop);
    auto* pv = new QVBoxLayout(group);
    const int pm = app_->px(6);
    pv->setContentsMargins(pm, pm, pm, pm);
    canvas_w_ = app_->px(210);
    canvas_h_ = app_->px(272);
    canvas_ = new Canvas(QColor(CANVAS_BG), QColor(CANVAS_BORDER));
    canvas_->setObjectName("print_canvas");
    canvas_->setFixedSize(canvas_w_, canvas_h_);
    pv->addWidget(canvas_);
    auto* paging = new QHBoxLayout;
    auto* prev = new QPushButton(QStringLiteral("◀"));
    prev->setObjectName("print_prev");
    auto* next = new QPushButton(QStringLiteral("▶"));
    next->setObjectName("print_next");
    page_lbl_ = new QLabel(QStringLiteral("- / -"));
    page_lbl_->setObjectName("print_page");
    page_lbl_->setAlignment(Qt::AlignCenter);
    page_lbl_->setFixedWidth(chars_wide(page_lbl_, 10));
    for (QPushButton* b : {prev, next}) b->setFixedWidth(chars_wide(b, 3) + app_->px(12));
    paging->addWidget(prev);
    paging->addStretch(1);
    paging->addWidget(page_lbl_);
    paging->addStretch(1);
    paging->addWidget(next);
    pv->addLayout(paging);
    connect(prev, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(next, &QPushButton::clicked, this, [this] { _step(+1); });
    caption_lbl_ = new QLabel;
    caption_lbl_->setObjectName("print_caption");
    set_role(caption_lbl_, role::HINT);
    caption_lbl_->setWordWrap(true);
    caption_lbl_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption_lbl_->setFixedWidth(app_->px(212));
    pv->addWidget(caption_lbl_);

    // Progress, status and buttons under both columns.
    body->addSpacing(12);
    prog_ = new QProgressBar;
    prog_->setObjectName("print_prog");
    prog_->setFixedWidth(app_->px(440));
    prog_->setRange(0, 1);
    prog_->setValue(0);
    prog_->setTextVisible(false);
    body->addWidget(prog_);
    status_lbl_ = new QLabel;
    status_lbl_->setObjectName("print_status");
    set_role(status_lbl_, role::HINT);
    body->addWidget(status_lbl_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_btn_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_btn_->setObjectName("print_cancel");
    cancel_btn_->setAutoDefault(false);
    print_btn_ = new QPushButton(QStringLiteral("Print"));
    print_btn_->setObjectName("print_go");
    print_btn_->setAutoDefault(false);
    set_role(print_btn_, role::GO);
    buttons->addWidget(cancel_btn_);
    buttons->addWidget(print_btn_);
    body->addLayout(buttons);
    connect(print_btn_, &QPushButton::clicked, this, &PrintDialog::_start);
    connect(cancel_btn_, &QPushButton::clicked, this, [this] { _close(); });
}

void PrintDialog::_place_over_app() {
    adjustSize();
    const QRect main = app_->geometry();
    const int x = main.x() + (main.width() - width()) / 2;
    const int y = main.y() + app_->px(90);
    move(std::max(0, x), std::max(0, y));
}

void PrintDialog::_show_info() {
    const std::string name = printer_box_->currentText().toStdString();
    if (name.empty()) return;
    if (const auto info = printer_info(name))
        info_lbl_->setText(QStringLiteral("paper %1 x %2 in at %3 dpi")
                               .arg(two_decimals(info->width_in), two_decimals(info->height_in))
                               .arg(info->dpi_x));
    else
        info_lbl_->setText(QStringLiteral("printer unavailable"));
    // Kept also for a printer that cannot be reached: it is still the
    // user's choice for this stream.
    remember_[key_] = name;
}

void PrintDialog::_changed() {
    _show_info();
    _render_preview();
}

void PrintDialog::_step(int d) {
    if (pages_.empty()) return;
    preview_no_ = std::clamp(preview_no_ + d, 0, int(pages_.size()) - 1);
    _render_preview();
}

PrintDialog::Paper PrintDialog::_paper_px() const {
    const std::string name = printer_box_->currentText().toStdString();
    if (!name.empty())
        if (auto info = printer_info(name); info && info->px != 0 && info->py != 0) return {info->px, info->py, info};
    return {A4_PX_W, A4_PX_H, std::nullopt};
}

void PrintDialog::_render_preview() {
    canvas_->clear_items();
    preview_img_ = QImage();
    if (pages_.empty()) {
        page_lbl_->setText(QStringLiteral("- / -"));
        caption_lbl_->setText(QStringLiteral("Nothing to preview."));
        return;
    }
    const auto& [path, page_no] = pages_[std::size_t(preview_no_)];
    const Paper paper = _paper_px();
    const double pw = paper.pw, ph = paper.ph;

    const double cw = std::max(40, canvas_w_), ch = std::max(40, canvas_h_);
    const double ps = std::min((cw - 2 * PREVIEW_MARGIN) / pw, (ch - 2 * PREVIEW_MARGIN) / ph);
    const double paw = pw * ps, pah = ph * ps;
    const double px0 = (cw - paw) / 2, py0 = (ch - pah) / 2;
    canvas_->add_rect(QRectF(px0 + 2, py0 + 2, paw, pah), QColor(), QColor(PAGE_SHADOW), 0, {"shadow"});
    canvas_->add_rect(QRectF(px0, py0, paw, pah), QColor(PAGE_OUTLINE), QColor(Qt::white), 1, {"paper"});

    try {
        const Document doc = Document::open(path);
        const Page page(doc, page_no);
        const double W = page.rect().width(), H = page.rect().height();
        const PaperPlacement at = place_on_paper(W, H, pw, ph, rotate_chk_->isChecked(), fit_chk_->isChecked());
        const int tw = std::max(1, int(at.width() * ps));
        const int th = std::max(1, int(at.height() * ps));
        // W and H are the page's own, unturned size: the zoom only has to
        // give enough pixels, whichever way the page ends up.
        const double zoom = std::min(
            MAX_PREVIEW_ZOOM, PREVIEW_OVERSAMPLE * std::max(tw / std::max(W, 1.0), th / std::max(H, 1.0)));
        QImage img = to_qimage(render_page(page, zoom));
        if (at.turned) img = turn_quarter_ccw(img);
        img = resize_lanczos(img, tw, th);

        const QPointF top_left(px0 + at.x0 * ps, py0 + at.y0 * ps);
        const QPointF bottom_right(px0 + at.x1 * ps, py0 + at.y1 * ps);
        preview_img_ = img;
        canvas_->add_image(top_left, preview_img_, {"page"});
        canvas_->add_rect(QRectF(top_left, bottom_right), QColor(BOX_CLR), QColor(), 1, {"box"});

        QStringList parts;
        parts << QStringLiteral("%1 x %2 in page").arg(two_decimals(W / 72.0), two_decimals(H / 72.0));
        if (paper.info)
            parts << QStringLiteral("on %1 x %2 in paper")
                         .arg(two_decimals(paper.info->width_in), two_decimals(paper.info->height_in));
        if (at.turned) parts << QStringLiteral("turned 90 degrees to fit");
        parts << QStringLiteral("fills %1% of the sheet").arg(whole_percent(at.used));
        caption_lbl_->setText(parts.join(QStringLiteral("  -  ")));
    } catch (const std::exception& e) {
        caption_lbl_->setText(QStringLiteral("Could not render this page (%1).").arg(QString::fromUtf8(e.what())));
    }
    page_lbl_->setText(QStringLiteral("%1 / %2").arg(preview_no_ + 1).arg(pages_.size()));
}

void PrintDialog::_start() {
    if (busy_ || files_.empty()) return;
    // Checked before anything changes: a field that cannot be read starts
    // nothing and leaves the dialog as it was.
    const auto copies = parse_copies(copies_box_->text_value());
    if (!copies) {
        status_lbl_->setText(QStringLiteral("Copies must be a whole number."));
        return;
    }
    busy_ = true;
    print_btn_->setEnabled(false);
    cancel_btn_->setText(QStringLiteral("Stop"));
    status_lbl_->setText(QStringLiteral("Sending to printer..."));

    run_opts_ = Options{};
    run_opts_.name = printer_box_->currentText().toStdString();
    run_opts_.dpi = dpi_value(quality_box_->currentText().toStdString());
    run_opts_.copies = *copies;
    run_opts_.rotate = rotate_chk_->isChecked();
    run_opts_.fit = fit_chk_->isChecked();
    run_opts_.dry = false;
    run_opts_.grand = (long long)_count_sheets() * *copies;
    try {
        run_.start([opt = run_opts_, files = files_](MessageQueue& queue, const std::atomic<bool>& cancelled) {
            _work(opt, files, queue, cancelled);
        });
    } catch (const std::exception& e) {
        _failed(QString::fromUtf8(e.what()));
    }
}

void PrintDialog::_work(const Options& opt, const std::vector<std::string>& files, MessageQueue& queue,
                        const std::atomic<bool>& cancelled) {
    long long sheets = 0;
    for (const auto& file : files) {
        if (cancelled.load()) break;
        const long long base = sheets;
        sheets += print_pdf(
            file, opt.name, opt.copies, opt.dpi, opt.rotate, opt.fit,
            [&](int a, int) { queue.post("p", std::vector<long long>{base + a, opt.grand}); },
            [&] { return cancelled.load(); }, opt.dry);
    }
    queue.post("done", sheets);
}

bool PrintDialog::_pump(const Message& m) {
    if (m.kind == "p") {
        const auto& ab = std::get<std::vector<long long>>(m.payload);
        prog_->setMaximum(clamp_int(std::max(1LL, ab[1])));
        prog_->setValue(clamp_int(ab[0]));
        status_lbl_->setText(QStringLiteral("Sheet %1 of %2").arg(ab[0]).arg(ab[1]));
    } else if (m.kind == "done") {
        const long long n = std::get<long long>(m.payload);
        busy_ = false;
        app_->set_status(run_.cancelled() ? QStringLiteral("Cancelled after %1 sheet(s).").arg(n)
                                          : QStringLiteral("Sent %1 sheet(s) to %2.").arg(n).arg(qs(run_opts_.name)));
        _close(true);
        return false;
    } else if (m.kind == "err") {
        _failed(qs(std::get<std::string>(m.payload)));
    }
    return true;
}

void PrintDialog::_failed(const QString& text) {
    busy_ = false;
    print_btn_->setEnabled(true);
    cancel_btn_->setText(QStringLiteral("Cancel"));
    status_lbl_->setText(QStringLiteral("Failed."));
    app_->desktop().error(this, text);
}

void PrintDialog::_close(bool force) {
    if (busy_ && !force) {
        // The worker stops before its next sheet and skips the remaining
        // files; its "done" closes the dialog.
        run_.cancel();
        status_lbl_->setText(QStringLiteral("Cancelling..."));
        return;
    }
    // Hiding ends the modality; the dialog goes once control is back in the
    // event loop, never in the middle of one of its own handlers.
    hide();
    deleteLater();
}

void PrintDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    _close();
}

void PrintDialog::reject() { _close(); }

}  // namespace pw::app
