/*
 * Prints one stream's files on a chosen printer, with a preview of the sheet and a warning when
 * barcodes would come out too fine. Three background answers feed it: the page list arrives in
 * _on_pages, the printers' papers in _on_caps and the preview picture in _on_picture. A change of
 * printer, fit or turn goes through _changed, which redraws the info line, the preview and the
 * barcode warning together. The page list comes first: without it there is no preview or barcode
 * measuring, and _start refuses to run because the total depends on it. Pages and barcodes are
 * numbered per request, so an outdated answer is dropped.
 */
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

#include "dialogs/preview_image.h"
#include "dialogs/screen_fit.h"
#include "platform/theme.h"
#include "quality.h"
#include "widgets/canvas.h"
#include "widgets/margin_box.h"

namespace pw::app {

namespace {

// Paper drawn when the printer's cannot be read: an A4 sheet at 300 dpi.
constexpr int A4_PX_W = 2480;
constexpr int A4_PX_H = 3508;
// Canvas pixels kept free on each side of the drawn paper.
constexpr double PREVIEW_MARGIN = 8.0;

const QString AMBER = QStringLiteral("#b45309");
const QString BOX_CLR = QStringLiteral("#2563eb");
const QString STALE_TEXT = QStringLiteral("These are from an earlier run - press Split PDFs to refresh them.");
const QString NO_PRINTERS = QStringLiteral("No printers found on this system.");
// In place of a number or a caption that a job is still working out.
const QString PENDING = QStringLiteral("...");

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The file lists are settled before _build, which makes a tick box per earlier file, and the
// printer list is filled after it, because the list widget is created there. The dialog is placed
// and shown last.
PrintDialog::PrintDialog(QWidget* owner, PrintSetup setup, QString title, std::vector<std::string> files, Stream stream)
    : QDialog(owner), setup_(std::move(setup)), stream_(stream), run_(*this, setup_.desktop, setup_.jobs) {
    setWindowTitle(title);
    setObjectName("print_dialog");
    set_role(this, role::CARD);
    setAttribute(Qt::WA_StyledBackground);

    // Files that no longer exist are dropped here, so the counts and the run see only those
    // present at opening.
    for (auto& f : files)
        if (QFileInfo(qs(f)).isFile()) given_.push_back(std::move(f));
    files_ = given_;
    const QStringList& earlier =
        stream_ == Stream::Labels ? setup_.outputs.earlier_labels : setup_.outputs.earlier_invoices;
    // Earlier files must exist too, and those already given are left out so that ticking cannot
    // print a file twice.
    for (const QString& e : earlier)
        if (QFileInfo(e).isFile() && std::find(given_.begin(), given_.end(), e.toStdString()) == given_.end())
            earlier_.push_back(e.toStdString());
    _build();

    listed_ = list_printers();
    have_printers_ = !listed_.empty();
    // Filled before the signals are connected: the first entry added changes the current index,
    // which would otherwise start a redraw for a printer nobody chose.
    for (const auto& n : listed_) printer_box_->addItem(qs(n));
    // Asked before _changed runs, since _show_info stores the preselected printer and the memory
    // would then no longer look empty.
    preselect_pending_ = preference_needs_papers(setup_.printers, stream_);
    const std::string chosen =
        preferred_printer(setup_.printers, stream_, listed_, [this](const std::string& n) { return caps_.info(n); });
    printer_box_->setCurrentIndex(printer_box_->findText(qs(chosen), Qt::MatchExactly));
    connect(printer_box_, &QComboBox::currentIndexChanged, this, &PrintDialog::_changed);
    // `activated` reports only the user's own picks, so a printer set by code does not count as
    // touched.
    connect(printer_box_, &QComboBox::activated, this, [this] { printer_touched_ = true; });
    caps_.fetch(setup_.jobs, this, listed_, [this](const std::string& printer) { _on_caps(printer); });
    // Print waits for the page count, which the run's total needs.
    if (!have_printers_) status_lbl_->setText(NO_PRINTERS);
    // Called by hand because the selection above was made before the signal was connected.
    _changed();
    // The count may finish inside this call when no thread is available, which is why the widgets
    // and the printer selection are in place first.
    _count_pages();

    _place_over_owner();
    // Modal over the whole program, as long as it is open.
    setWindowModality(Qt::ApplicationModal);
    show();
}

PrintDialog::~PrintDialog() = default;

// True while pages are being counted, a preview picture is being made or a printer has yet to
// answer. The barcode measuring is not included.
bool PrintDialog::working() const { return !pages_ || picture_pending_ || !caps_.all_known(listed_); }

// An empty string when no printer is selected.
std::string PrintDialog::_current_printer() const { return printer_box_->currentText().toStdString(); }

// Called with the name of the printer that has just answered. It first settles a preselection that
// was waiting for the papers, then redraws only as much as this answer can change.
void PrintDialog::_on_caps(const std::string& printer) {
    if (preselect_pending_ && caps_.all_known(listed_)) {
        preselect_pending_ = false;
        if (!printer_touched_) {
            // The memory is passed empty because _show_info has already stored the provisional
            // printer in it; preferred_printer would otherwise return that one again.
            const std::string chosen =
                preferred_printer({}, stream_, listed_, [this](const std::string& n) { return caps_.info(n); });
            const int at = printer_box_->findText(qs(chosen), Qt::MatchExactly);
            // Setting the index runs _changed, which already covers the info line, preview and
            // warning, so the function returns. If the provisional printer was the right one no
            // signal would come, and the code below does the redraw.
            if (at != printer_box_->currentIndex()) {
                printer_box_->setCurrentIndex(at);  // redraws for the new printer
                return;
            }
        }
    }
    if (printer == _current_printer())
        _changed();
    else
        _check_barcodes();  // another printer may now be the one to offer
}

// Gives callers a list to read even before the count is in; the static empty list keeps the
// returned reference valid.
const PageList& PrintDialog::pages() const {
    static const PageList none;
    return pages_ ? *pages_ : none;
}

// Counts the pages of files_ in a job and hands the list to _on_pages. A caller that has changed
// files_ must reset pages_ first, as _files_chosen does, so that nothing works with the old list
// meanwhile.
void PrintDialog::_count_pages() {
    // Ticking earlier files while a count runs asks for another; only the
    // newest one's answer is taken.
    const unsigned no = ++count_no_;
    try {
        setup_.jobs.start<PageIndexMessage>(
            this,
            [files = files_](const JobContext<PageIndexMessage>& context) {
                // The stop flag goes along so that indexing many files can end early when the job
                // is told to stop.
                context.post(PagesIndexed{index_pages(files, &context.stop_flag())});
            },
            [this, no](PageIndexMessage& message) {
                // Opening starts count 1 and a tick starts count 2; if 1 answers late, count_no_
                // is already 2 and the answer is ignored.
                if (no == count_no_) _on_pages(message);
            });
    } catch (const std::exception&) {
        // No thread to count on: counted here, once, rather than never.
        PageIndexMessage counted{PagesIndexed{index_pages(files_)}};
        _on_pages(counted);
    }
}

// Sets pages_ in both cases, so the dialog stops waiting even after a failure; the list is then
// empty and the preview says there is nothing to show.
void PrintDialog::_on_pages(PageIndexMessage& message) {
    std::visit(overloaded{
                   [this](PagesIndexed& indexed) { pages_ = std::move(indexed.pages); },
                   // Only running out of memory gets here: nothing to show.
                   [this](const JobFailed&) { pages_.emplace(); },
               },
               message);
    // These all read pages_, so they come after it has been set. The barcodes are measured last,
    // from the new list.
    _show_heading();
    print_btn_->setEnabled(have_printers_ && !run_.busy());
    _render_preview();
    _measure_barcodes();
}

// Measures the barcodes of the current page list in a job, then lets _check_barcodes judge them.
// The measures do not depend on printer or options, so a change of those only repeats the check,
// not the measuring.
void PrintDialog::_measure_barcodes() {
    const unsigned no = ++measure_no_;
    // Without measures _check_barcodes shows no warning, so figures from the former files are not
    // used while the new ones are worked out.
    barcodes_.reset();
    // Handles the job's answer and the fallback's alike, with the number test inside so that it
    // holds for both.
    auto take = [this, no](BarcodeMessage& message) {
        if (no != measure_no_) return;
        std::visit(overloaded{
                       [this](BarcodesMeasured& measured) { barcodes_ = std::move(measured.pages); },
                       // Nothing measured warns of nothing.
                       [this](const JobFailed&) { barcodes_.emplace(); },
                   },
                   message);
        _check_barcodes();
    };
    try {
        setup_.jobs.start<BarcodeMessage>(
            this,
            [pages = pages()](const JobContext<BarcodeMessage>& context) {
                context.post(BarcodesMeasured{measure_page_barcodes(pages, &context.stop_flag())});
            },
            take);
    } catch (const std::exception&) {
        // Unlike the page count, this is not done on the UI thread when no job can start: printing
        // does not need it, so the warning is simply left out.
        BarcodeMessage none{BarcodesMeasured{}};
        take(none);
    }
}

// Works out the warning from scratch: hides it, computes the dots per bar for the chosen printer,
// quality and options, and shows it again if they are too few. It can be called at any time once
// the widgets exist; whatever is not known yet just means no warning.
void PrintDialog::_check_barcodes() {
    // isHidden rather than isVisible, because the first check runs before the dialog is shown,
    // when isVisible would be false for each label in it.
    const bool was = !barcode_lbl_->isHidden();
    barcode_lbl_->setVisible(false);
    barcode_fix_->setVisible(false);
    fitting_printer_.clear();
    const std::string name = _current_printer();
    const int dpi = dpi_value(quality_box_->currentText().toStdString());
    const bool turn = rotate_chk_->isChecked(), fit = fit_chk_->isChecked();
    std::optional<double> dots;
    // No dots are computed without measures, without a printer or before that printer has given
    // its paper.
    if (barcodes_ && !barcodes_->empty() && !name.empty())
        if (const auto info = caps_.info(name)) dots = module_dots(*barcodes_, *info, dpi, turn, fit);
    if (dots && *dots < MIN_MODULE_DOTS) {
        QString text = QStringLiteral(
                           "Barcodes shrink to %1 printer dots a bar here, under the 2 a scanner needs: "
                           "they may not scan.")
                           .arg(*dots, 0, 'f', 1);
        // The first other printer that keeps them whole, in the list's order.
        for (int i = 0; i < printer_box_->count() && fitting_printer_.empty(); ++i) {
            // Printers that have not answered are passed over. That is why _on_caps repeats the
            // check when another printer's paper comes in: it may be the one to offer.
            const std::string other = printer_box_->itemText(i).toStdString();
            if (other == name) continue;
            if (const auto info = caps_.info(other))
                if (const auto d = module_dots(*barcodes_, *info, dpi, turn, fit); d && *d >= MIN_MODULE_DOTS)
                    fitting_printer_ = other;
        }
        // Without a printer to switch to, the text itself gives the advice and the button stays
        // hidden.
        if (fitting_printer_.empty())
            text += QStringLiteral(" Print on paper the size of the page, or split without tiling.");
        else
            barcode_fix_->setText(QStringLiteral("Print on %1 instead").arg(qs(fitting_printer_)));
        barcode_lbl_->setText(text);
        barcode_lbl_->setVisible(true);
        barcode_fix_->setVisible(!fitting_printer_.empty());
    }
    // Showing or hiding the warning changes the height of the contents, so the dialog is fitted
    // again where it stands. A mere change of text does not trigger this.
    if (was != !barcode_lbl_->isHidden()) fit_to_screen(*this, *body_, pos());
}

// Rebuilds files_ from the given files plus the ticked earlier ones, in the order they are listed,
// and starts a new count. Until it is in, heading and preview show "..." and Print is off.
void PrintDialog::_files_chosen() {
    files_ = given_;
    // earlier_chks_ has one box per entry of earlier_, in the same order, so one index serves
    // both.
    for (std::size_t i = 0; i < earlier_.size(); ++i)
        if (earlier_chks_[i]->isChecked()) files_.push_back(earlier_[i]);
    pages_.reset();
    // The new list may be shorter than the old one, so the old position could lie past its end.
    preview_no_ = 0;
    print_btn_->setEnabled(false);
    _show_heading();
    _render_preview();
    _count_pages();
}

// Shows or clears the notice about flagged labels; 0 hides it. The label exists from the start, so
// this can be called while the dialog is open, and the size is fitted again because the notice
// takes up a line.
void PrintDialog::set_flagged(int pages) {
    flagged_lbl_->setText(flagged_labels_text(pages));
    flagged_lbl_->setVisible(pages > 0);
    fit_to_screen(*this, *body_, pos());
}

// Reads files_ and pages_ as they are now, so it must run after either changes.
void PrintDialog::_show_heading() {
    const QString count = pages_ ? QString::number(pages_->size()) : PENDING;
    QString heading = QStringLiteral("%1 page(s) across %2 file(s)").arg(count).arg(files_.size());
    if (!setup_.outputs.when.isEmpty()) heading += QStringLiteral("   -   ") + setup_.outputs.when;
    heading_lbl_->setText(heading);
}

// Creates the widgets but fills in no printers. The parts of the settings column are added from
// top to bottom, so the order of the calls is the order on screen.
void PrintDialog::_build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Makes the dialog take the size of its contents, which is how it grows when a notice appears.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* frame = new QFrame;
    set_role(frame, role::CARD);
    outer->addWidget(frame);
    auto* body = new QVBoxLayout(frame);
    const int m = setup_.look.px(14);
    body->setContentsMargins(m, m, m, m);
    body->setSpacing(0);

    // The columns scroll when the screen is too short for them, so that
    // Print and Cancel below stay in reach.
    auto* columns_box = new QWidget;
    auto* columns = new QHBoxLayout(columns_box);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(setup_.look.px(16));
    body_ = new FittedScroll;
    body_->setObjectName("print_body");
    body_->hold(columns_box);
    body->addWidget(body_);

    // Settings column.
    auto* settings = new QVBoxLayout;
    settings->setSpacing(setup_.look.px(3));
    columns->addLayout(settings);
    columns->setAlignment(settings, Qt::AlignTop);

    _build_heading(settings);
    _build_printer(settings);
    _build_options(settings);

    _build_preview(columns);

    // Progress, status and buttons under both columns.
    body->addSpacing(12);
    run_.build_footer(body, {QStringLiteral("print"), QStringLiteral("Print"), setup_.look.px(440)},
                      [this] { _start(); });
    // Valid only from here on; _show_heading runs earlier, during the build, and must not touch
    // them.
    prog_ = run_.parts().bar;
    status_lbl_ = run_.parts().status;
    print_btn_ = run_.parts().go;
    cancel_btn_ = run_.parts().cancel;
}

// The heading, the notices under it and the earlier files on offer.
void PrintDialog::_build_heading(QVBoxLayout* settings) {
    heading_lbl_ = new QLabel;
    heading_lbl_->setObjectName("print_heading");
    heading_lbl_->setFont(setup_.look.font(9, true));
    settings->addWidget(heading_lbl_);
    // pages_ is not set yet, so the heading first reads "..." in place of the page count.
    _show_heading();
    if (setup_.outputs.stale) {
        auto* stale = new QLabel(STALE_TEXT);
        stale->setObjectName("print_stale");
        stale->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
        stale->setWordWrap(true);
        stale->setMaximumWidth(setup_.look.px(300));
        stale->setAlignment(Qt::AlignLeft);
        settings->addWidget(stale);
    }
    // Made even when there is nothing to say, unlike the stale notice, because set_flagged fills
    // it in later.
    flagged_lbl_ = new QLabel;
    flagged_lbl_->setObjectName("print_flagged");
    flagged_lbl_->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
    flagged_lbl_->setVisible(false);
    settings->addWidget(flagged_lbl_);
    if (!earlier_.empty()) {
        auto* note = new QLabel(QStringLiteral("Earlier files in the folder (printed only when ticked):"));
        note->setObjectName("print_earlier_note");
        set_role(note, role::HINT);
        settings->addWidget(note);
        for (std::size_t i = 0; i < earlier_.size(); ++i) {
            auto* chk = new QCheckBox(QFileInfo(qs(earlier_[i])).fileName());
            chk->setObjectName(QStringLiteral("print_earlier_%1").arg(i));
            chk->setToolTip(qs(earlier_[i]));
            settings->addWidget(chk);
            // Pushed in the order of earlier_, which _files_chosen depends on. The boxes start
            // unticked, matching files_, which starts as the given files only.
            earlier_chks_.push_back(chk);
            connect(chk, &QCheckBox::toggled, this, &PrintDialog::_files_chosen);
        }
    }
    settings->addSpacing(setup_.look.px(4));
}

// The printer list, its paper and the barcode warning with its way out.
void PrintDialog::_build_printer(QVBoxLayout* settings) {
    settings->addWidget(new QLabel(QStringLiteral("Printer")));
    printer_box_ = new QComboBox;
    printer_box_->setObjectName("print_printer");
    // Only listed printers can be selected, so the current text is one of them or empty.
    printer_box_->setEditable(false);
    printer_box_->setMinimumContentsLength(30);
    printer_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    settings->addWidget(printer_box_);
    info_lbl_ = new QLabel;
    info_lbl_->setObjectName("print_info");
    set_role(info_lbl_, role::HINT);
    settings->addWidget(info_lbl_);
    barcode_lbl_ = new QLabel;
    barcode_lbl_->setObjectName("print_barcodes");
    barcode_lbl_->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
    barcode_lbl_->setWordWrap(true);
    barcode_lbl_->setMaximumWidth(setup_.look.px(300));
    barcode_lbl_->setVisible(false);
    settings->addWidget(barcode_lbl_);
    barcode_fix_ = new QPushButton;
    barcode_fix_->setObjectName("print_barcodes_fix");
    // Push buttons in a QDialog are auto-default, so without this Enter could switch the printer.
    barcode_fix_->setAutoDefault(false);
    barcode_fix_->setVisible(false);
    settings->addWidget(barcode_fix_, 0, Qt::AlignLeft);
    // The name is read at the click, so it is the one last offered. Changing the index runs
    // _changed, and with it the check that hides the warning again if the new printer suits.
    connect(barcode_fix_, &QPushButton::clicked, this,
            [this] { printer_box_->setCurrentIndex(printer_box_->findText(qs(fitting_printer_), Qt::MatchExactly)); });
}

// Copies, quality, fit and turn.
void PrintDialog::_build_options(QVBoxLayout* settings) {
    settings->addWidget(new QLabel(QStringLiteral("Copies")));
    // The arrows stop at 99, but _start reads the typed text through parse_copies, which has no
    // such limit.
    copies_box_ = new MarginBox(1, 99, 1, QStringLiteral("1"));
    copies_box_->setObjectName("print_copies");
    copies_box_->setFixedWidth(chars_wide(copies_box_, 6) + setup_.look.px(24));
    settings->addWidget(copies_box_, 0, Qt::AlignLeft);

    settings->addWidget(new QLabel(QStringLiteral("Quality")));
    quality_box_ = new QComboBox;
    quality_box_->setObjectName("print_quality");
    for (const auto& c : DPI_CHOICES) quality_box_->addItem(qs(c));
    quality_box_->setCurrentText(qs(DEFAULT_DPI));
    quality_box_->setMinimumContentsLength(18);
    quality_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    settings->addWidget(quality_box_, 0, Qt::AlignLeft);
    // Connected after the entries are added, as filling the list changes its index and
    // _check_barcodes reads the fit and turn boxes, which are made below. The preview does not
    // depend on quality, so only the warning is redone.
    connect(quality_box_, &QComboBox::currentIndexChanged, this, [this] { _check_barcodes(); });

    fit_chk_ = new QCheckBox(QStringLiteral("Scale to fit the paper (keep proportions)"));
    fit_chk_->setObjectName("print_fit");
    fit_chk_->setChecked(true);
    settings->addWidget(fit_chk_);
    rotate_chk_ = new QCheckBox(QStringLiteral("Turn sideways pages to match the paper"));
    rotate_chk_->setObjectName("print_rotate");
    rotate_chk_->setChecked(true);
    settings->addWidget(rotate_chk_);
    // Connected after both boxes are ticked: _changed draws on the canvas, which _build_preview
    // makes later.
    connect(fit_chk_, &QCheckBox::toggled, this, &PrintDialog::_changed);
    connect(rotate_chk_, &QCheckBox::toggled, this, &PrintDialog::_changed);
}

// The page on the paper, with paging and the caption under it.
void PrintDialog::_build_preview(QHBoxLayout* columns) {
    auto* group = new QGroupBox(QStringLiteral(" Preview "));
    set_role(group, role::TITLED);
    columns->addWidget(group, 0, Qt::AlignTop);
    auto* pv = new QVBoxLayout(group);
    const int pm = setup_.look.px(6);
    pv->setContentsMargins(pm, pm, pm, pm);
    // Kept for _render_preview, which scales the paper to this size; the canvas is fixed to it.
    canvas_w_ = setup_.look.px(210);
    canvas_h_ = setup_.look.px(272);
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
    // A fixed width keeps the arrows in place as the numbers grow, for instance from "9 / 12" to
    // "10 / 12".
    page_lbl_->setFixedWidth(chars_wide(page_lbl_, 10));
    for (QPushButton* b : {prev, next}) b->setFixedWidth(chars_wide(b, 3) + setup_.look.px(12));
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
    // Fixed so that a long caption wraps below the canvas instead of widening the dialog.
    caption_lbl_->setFixedWidth(setup_.look.px(212));
    pv->addWidget(caption_lbl_);
}

// Centres the dialog over the main window's width. With the window at x 100 and 1000 wide, a
// dialog 700 wide goes to 100 + (1000 - 700) / 2 = 250. Without an owner the sum turns negative
// and is held at 0.
void PrintDialog::_place_over_owner() {
    // Fitted once before measuring, since width() is needed below and must be that of the finished
    // contents.
    fit_to_screen(*this, *body_, {});
    const QRect main = parentWidget() ? parentWidget()->geometry() : QRect();
    const int x = main.x() + (main.width() - width()) / 2;
    const int y = main.y() + setup_.look.px(90);
    fit_to_screen(*this, *body_, {std::max(0, x), std::max(0, y)});
}

// Writes the paper line and remembers the printer for this stream. With no printer selected it
// leaves both the line and the memory alone.
void PrintDialog::_show_info() {
    const std::string name = _current_printer();
    if (name.empty()) return;
    // Two levels are told apart: a null pointer means the printer has not answered yet, while an
    // answer holding nothing means it could not be read.
    const auto* answer = caps_.find(name);
    if (!answer)
        info_lbl_->setText(PENDING);
    else if (const auto& info = *answer)
        info_lbl_->setText(QStringLiteral("paper %1 x %2 in at %3 dpi")
                               .arg(two_decimals(info->width_in), two_decimals(info->height_in))
                               .arg(info->dpi_x));
    else
        info_lbl_->setText(QStringLiteral("printer unavailable"));
    // Kept also for a printer that cannot be reached: it is still the
    // user's choice for this stream.
    setup_.printers[stream_] = name;
}

// Brings everything that depends on printer, fit or turn up to date; it may be repeated freely, as
// each step starts from the current state.
void PrintDialog::_changed() {
    _show_info();
    _render_preview();
    _check_barcodes();
}

// Moves the preview by d pages and stops at the ends: on page 5 of 5 the index is 4, and +1 leaves
// it at 4.
void PrintDialog::_step(int d) {
    if (!pages_ || pages_->empty()) return;
    preview_no_ = std::clamp(preview_no_ + d, 0, int(pages_->size()) - 1);
    _render_preview();
}

PrintDialog::Paper PrintDialog::_paper_px() const {
    const std::string name = _current_printer();
    if (!name.empty())
        if (auto info = caps_.info(name); info && info->px != 0 && info->py != 0) return {info->px, info->py, info};
    return {A4_PX_W, A4_PX_H, std::nullopt};
}

// Draws the empty paper at once and asks for the page's picture, which _draw_picture adds later.
// It gives up early, leaving only a caption, when there are no pages or the printer has not
// answered.
void PrintDialog::_render_preview() {
    canvas_->clear_items();
    preview_img_ = QImage();
    if (!pages_ || pages_->empty()) {
        page_lbl_->setText(QStringLiteral("- / -"));
        // An uncounted list and an empty one look alike on the canvas, so the caption tells them
        // apart.
        caption_lbl_->setText(pages_ ? QStringLiteral("Nothing to preview.") : PENDING);
        return;
    }
    page_lbl_->setText(QStringLiteral("%1 / %2").arg(preview_no_ + 1).arg(pages_->size()));
    if (const std::string name = _current_printer(); !name.empty() && !caps_.known(name)) {
        // The paper is drawn once the printer has said what it is.
        caption_lbl_->setText(PENDING);
        return;
    }
    const auto& [path, page_no] = (*pages_)[std::size_t(preview_no_)];
    const Paper paper = _paper_px();
    const double pw = paper.pw, ph = paper.ph;

    // The paper is drawn at once; the page on it when its picture is in.
    const double cw = std::max(40, canvas_w_), ch = std::max(40, canvas_h_);
    // Canvas pixels per printer pixel, taking the tighter direction. On a 210 x 272 canvas A4
    // gives min(194 / 2480, 256 / 3508) = 0.073, so the paper is drawn about 181 x 256 and starts
    // near x 14.5, y 8.
    const double ps = std::min((cw - 2 * PREVIEW_MARGIN) / pw, (ch - 2 * PREVIEW_MARGIN) / ph);
    const double paw = pw * ps, pah = ph * ps;
    const double px0 = (cw - paw) / 2, py0 = (ch - pah) / 2;
    // Drawn before the paper and 2 pixels off, so that only its right and lower edges stay in
    // sight.
    canvas_->add_rect(QRectF(px0 + 2, py0 + 2, paw, pah), QColor(), QColor(PAGE_SHADOW), 0, {"shadow"});
    canvas_->add_rect(QRectF(px0, py0, paw, pah), QColor(PAGE_OUTLINE), QColor(Qt::white), 1, {"paper"});
    // Kept for _draw_picture, which must place the page with the same scale and corner as the
    // paper drawn here.
    frame_ = Frame{paper, ps, px0, py0};
    caption_lbl_->setText(PENDING);

    // A single slot: a newer request replaces one still waiting, so quick paging does not pile up
    // pictures to make.
    wanted_ = SheetRequest{path, page_no, paper.pw, paper.ph, rotate_chk_->isChecked(), fit_chk_->isChecked(), ps};
    // At most one picture is made at a time; if one is under way, _on_picture starts the waiting
    // request when it ends.
    if (!picture_pending_) _start_picture();
}

// Takes the waiting request and renders it in a job. wanted_ must be set; both callers see to
// that.
void PrintDialog::_start_picture() {
    const SheetRequest request = std::move(*wanted_);
    // Moving from an optional leaves it engaged. Without the reset _on_picture would take it for a
    // new request and start rendering over and over.
    wanted_.reset();
    picture_pending_ = true;
    try {
        setup_.jobs.start<SheetMessage>(
            this, [request](const JobContext<SheetMessage>& context) { context.post(render_sheet(request)); },
            [this](SheetMessage& message) { _on_picture(message); });
    } catch (const std::exception& e) {
        // Without this no later picture would be started, as _render_preview would go on waiting
        // for this one.
        picture_pending_ = false;
        caption_lbl_->setText(QStringLiteral("Could not render this page (%1).").arg(QString::fromUtf8(e.what())));
    }
}

// Ends the picture job under way, and either starts the request that came in meanwhile or shows
// the result. Paging from 1 to 4 while page 1 is rendered makes a picture of page 4 next, and none
// of 2 or 3.
void PrintDialog::_on_picture(SheetMessage& message) {
    picture_pending_ = false;
    // Another page, paper or option was asked for meanwhile: this picture
    // is no longer the one on show.
    if (wanted_) {
        _start_picture();
        return;
    }
    // The printer changed to one not heard from yet: its paper comes first.
    if (const std::string name = _current_printer(); !name.empty() && !caps_.known(name)) return;
    std::visit(overloaded{
                   [this](const SheetPicture& picture) { _draw_picture(picture); },
                   [this](const JobFailed& failed) {
                       caption_lbl_->setText(
                           QStringLiteral("Could not render this page (%1).").arg(QString::fromStdString(failed.text)));
                   },
               },
               message);
}

// Puts the rendered page on the paper already drawn, outlines its box and writes the caption. An
// image that cannot be converted leaves the paper empty with the error in the caption.
void PrintDialog::_draw_picture(const SheetPicture& picture) {
    const SheetPlan& at = picture.plan;
    const double ps = frame_.scale;
    QImage img;
    try {
        img = to_qimage(picture.image);
        // Turned before resizing, so that box_w and box_h apply to the page as it lies on the
        // paper.
        if (at.turned) img = turn_quarter_ccw(img);
        img = resize_lanczos(img, picture.box_w, picture.box_h);
    } catch (const std::exception& e) {
        caption_lbl_->setText(QStringLiteral("Could not render this page (%1).").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The plan is in printer pixels, so it is scaled and moved to the paper's corner: x0 = 100 at
    // scale 0.073 with the paper at 14.5 lands at 21.8.
    const QPointF top_left(frame_.x0 + at.x0 * ps, frame_.y0 + at.y0 * ps);
    const QPointF bottom_right(frame_.x0 + at.x1 * ps, frame_.y0 + at.y1 * ps);
    preview_img_ = img;
    canvas_->add_image(top_left, preview_img_, {"page"});
    canvas_->add_rect(QRectF(top_left, bottom_right), QColor(BOX_CLR), QColor(), 1, {"box"});

    const Paper& paper = frame_.paper;
    QStringList parts;
    // Page sizes are in points, 72 to the inch: 612 x 792 reads "8.50 x 11.00 in page".
    parts << QStringLiteral("%1 x %2 in page")
                 .arg(two_decimals(picture.page_w / 72.0), two_decimals(picture.page_h / 72.0));
    if (paper.info)
        parts << QStringLiteral("on %1 x %2 in paper")
                     .arg(two_decimals(paper.info->width_in), two_decimals(paper.info->height_in));
    if (at.turned) parts << QStringLiteral("turned 90 degrees to fit");
    parts << QStringLiteral("fills %1% of the sheet").arg(whole_percent(at.used));
    caption_lbl_->setText(parts.join(QStringLiteral("  -  ")));
}

// Starts the run if none is going on and there are files whose pages have been counted. The
// options are read from the widgets now and copied into the request, so later changes do not reach
// the run.
void PrintDialog::_start() {
    if (run_.busy() || files_.empty() || !pages_) return;
    // Checked before anything changes: a field that cannot be read starts
    // nothing and leaves the dialog as it was.
    const auto copies = parse_copies(copies_box_->text_value());
    if (!copies) {
        status_lbl_->setText(QStringLiteral("Copies must be a whole number."));
        return;
    }
    status_lbl_->setText(QStringLiteral("Sending to printer..."));

    PrintRequest request;
    request.printer = printer_box_->currentText().toStdString();
    request.dpi = dpi_value(quality_box_->currentText().toStdString());
    request.copies = *copies;
    request.auto_rotate = rotate_chk_->isChecked();
    request.fit = fit_chk_->isChecked();
    request.dry_run = false;
    // Widened before multiplying, so the product is worked out in 64 bits. 30 pages in 2 copies
    // make 60.
    const long long total = (long long)pages_->size() * *copies;
    // Kept for the closing message, which names the printer this run was sent to rather than
    // whatever the list shows by then.
    run_printer_ = request.printer;
    run_.start<PrintMessage>(
        [request, files = files_, total](const JobContext<PrintMessage>& context) {
            print_files(request, files, total, context);
        },
        [this](PrintMessage& message) { _on_run(message); });
}

// Passes progress on to run_ until the run ends, done or failed. A cancelled run also arrives as
// done, and stopped() chooses the wording while done.sheets gives the count.
void PrintDialog::_on_run(PrintMessage& message) {
    std::visit(
        overloaded{
            [this](const SheetsSent& sent) { run_.progress(sent); },
            [this](const PrintDone& done) {
                setup_.report(run_.stopped()
                                  ? QStringLiteral("Cancelled after %1 sheet(s).").arg(done.sheets)
                                  : QStringLiteral("Sent %1 sheet(s) to %2.").arg(done.sheets).arg(qs(run_printer_)));
                run_.finished();
            },
            [this](const JobFailed& failed) { run_.failed(qs(failed.text)); },
        },
        message);
}

// Refused so that Qt leaves the window open; run_ decides about closing.
void PrintDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    run_.close();
}

// Escape comes in here and is treated like the close button.
void PrintDialog::reject() { run_.close(); }

}  // namespace pw::app
