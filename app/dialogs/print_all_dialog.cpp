/*
 * Sends the label and invoice files to print in one run, with a printer and a copy count per
 * stream. The constructor fills rows_, builds the widgets from them, then asks for two background
 * answers: the page measures, which end in _on_measured, and the printers' papers, which end in
 * _on_caps. Both redraw the info lines through _show_info, which also writes the chosen printer
 * into the memory behind setup_.printers. _start turns the ticked rows into jobs and hands them to
 * run_, whose messages come back through _on_run. Nothing can start until measured_ is set,
 * because the run's total is made from the page counts.
 */
#include "dialogs/print_all_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/screen_fit.h"
#include "platform/theme.h"
#include "quality.h"
#include "sheet_plan.h"
#include "widgets/margin_box.h"

namespace pw::app {

namespace {

// Colour of the notices under the heading, for stale outputs and flagged labels.
const QString AMBER = QStringLiteral("#b45309");
const QString STALE_TEXT = QStringLiteral("These are from an earlier run - press Split PDFs to refresh them.");
const QString NO_PRINTERS = QStringLiteral("No printers found on this system.");
// In place of a count that a job is still working out.
const QString PENDING = QStringLiteral("...");

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Joins one "count word" part per entry of `sent`. An empty `sent` reads "nothing", so a run
// cancelled before its first sheet still gives a whole sentence.
QString print_all_summary(const SentSheets& sent, bool cancelled) {
    QStringList parts;
    for (const auto& [stream, n] : sent) parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(stream_key(stream)));
    const QString what = parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral(", "));
    return (cancelled ? QStringLiteral("Cancelled - ") : QStringLiteral("Sent - ")) + what +
           QStringLiteral(" sheet(s).");
}

// The order matters: rows_ must be complete before _build makes widgets for it, and the widgets
// must exist before _measure, which may answer within the same call when no thread can be started
// and then enables print_btn_. The dialog shows itself at the end, so creating it is enough to
// open it.
PrintAllDialog::PrintAllDialog(QWidget* owner, PrintSetup setup, Streams streams)
    : QDialog(owner), setup_(std::move(setup)), run_(*this, setup_.desktop, setup_.jobs) {
    setWindowTitle(QStringLiteral("Print all"));
    setObjectName("print_all_dialog");
    set_role(this, role::CARD);
    setAttribute(Qt::WA_StyledBackground);

    rows_.push_back(Row{Stream::Labels, QStringLiteral("Labels"), std::move(streams.labels)});
    rows_.push_back(Row{Stream::Invoices, QStringLiteral("Invoices"), std::move(streams.invoices)});
    for (Row& row : rows_) {
        // `given` keeps the opening list untouched, so that _earlier_toggled can rebuild `files`
        // from it when the earlier files are unticked.
        row.given = row.files;
        const QStringList& earlier =
            row.stream == Stream::Labels ? setup_.outputs.earlier_labels : setup_.outputs.earlier_invoices;
        // An earlier file that is already among the stream's own is not offered, or ticking the
        // box would print it twice.
        for (const QString& e : earlier)
            if (std::find(row.given.begin(), row.given.end(), e.toStdString()) == row.given.end())
                row.earlier.push_back(e.toStdString());
    }
    _build();
    _measure();
    caps_.fetch(setup_.jobs, this, listed_, [this](const std::string&) { _on_caps(); });

    const QRect main = owner ? owner->geometry() : QRect();
    fit_to_screen(*this, *body_, {main.x() + setup_.look.px(150), main.y() + setup_.look.px(130)});
    setWindowModality(Qt::ApplicationModal);
    show();
}

PrintAllDialog::~PrintAllDialog() = default;

// True while either background answer is outstanding. Only the measuring holds back "Print all"; a
// printer that has not answered just leaves its paper out of the line.
bool PrintAllDialog::working() const { return !measured_ || !caps_.all_known(listed_); }

// Runs after a printer's answer, whichever printer it was. The label printer is chosen once, when
// the last answer is in, because the first listed printer with label stock cannot be told from a
// partial set.
void PrintAllDialog::_on_caps() {
    if (preselect_pending_ && caps_.all_known(listed_)) {
        preselect_pending_ = false;
        Row* labels = _row(Stream::Labels);
        // A printer the user picked while the answers were coming in is kept.
        if (labels && !labels_touched_) {
            // An empty memory is passed on purpose. _show_info has already stored the provisional
            // default in setup_.printers, and with that memory preferred_printer would return the
            // default as if it had been remembered.
            const std::string chosen =
                preferred_printer({}, Stream::Labels, listed_, [this](const std::string& n) { return caps_.info(n); });
            // A change of printer redraws its row, and the memory with it.
            labels->printer->setCurrentIndex(labels->printer->findText(qs(chosen), Qt::MatchExactly));
        }
    }
    // Needed also when the selection moved: setting the same index again emits no signal, and the
    // other row may be waiting for this paper too.
    _refresh_rows();
}

// Measures the files of both rows in a job and hands the result to _on_measured. Whoever calls it
// again after a change must first clear measured_ and the rows' old measures, as _earlier_toggled
// does.
void PrintAllDialog::_measure() {
    // Ticking earlier files while a measuring runs asks for another; only
    // the newest one's answer is taken.
    const unsigned no = ++measure_no_;
    // A copy of the file lists in row order. The job never reads rows_, and _on_measured matches
    // the answers to the rows by index.
    std::vector<std::vector<std::string>> streams;
    for (const Row& row : rows_) streams.push_back(row.files);
    // Captures nothing, so the same function can run on the job's thread and in the fallback
    // below.
    auto measure_all = [](const std::vector<std::vector<std::string>>& files) {
        StreamsMeasured out;
        for (const auto& f : files) out.streams.push_back(measure_stream(f));
        return out;
    };
    try {
        setup_.jobs.start<StreamsMessage>(
            this,
            [streams, measure_all](const JobContext<StreamsMessage>& context) { context.post(measure_all(streams)); },
            [this, no](StreamsMessage& message) {
                // With two quick ticks after opening, the measurings are numbered 1, 2 and 3; the
                // answers to 1 and 2 are dropped here because measure_no_ is already 3.
                if (no == measure_no_) _on_measured(message);
            });
    } catch (const std::exception&) {
        // No thread to measure on: measured here, once, rather than never.
        StreamsMessage measured{measure_all(streams)};
        // No number check is needed, as nothing can ask for a newer measuring during this call.
        _on_measured(measured);
    }
}

// Leaves a measure in both rows whatever the message was, which _start relies on when it reads
// row.measured without a test.
void PrintAllDialog::_on_measured(StreamsMessage& message) {
    if (auto* measured = std::get_if<StreamsMeasured>(&message))
        for (std::size_t i = 0; i < rows_.size() && i < measured->streams.size(); ++i)
            rows_[i].measured = measured->streams[i];
    // Only running out of memory fails here: the streams count 0 then.
    for (Row& row : rows_)
        if (!row.measured) row.measured.emplace();
    // Set only after the rows are filled, since it is what lets _start past its first check.
    measured_ = true;
    _refresh_rows();
    print_btn_->setEnabled(have_printers_ && !run_.busy());
}

// Rebuilds what the row prints after its earlier files are ticked or unticked, then measures anew.
// "Print all" is off from here until _on_measured turns it on again.
void PrintAllDialog::_earlier_toggled(Row& row) {
    // Read before `files` is replaced; the comparison below needs the state from before the click.
    const bool had = !row.files.empty();
    row.files = row.given;
    if (row.earlier_chk->isChecked()) row.files.insert(row.files.end(), row.earlier.begin(), row.earlier.end());
    // A stream with nothing of this split's own is included once the user
    // asks for its earlier files, and left out again without them.
    row.inc->setEnabled(!row.files.empty());
    // The tick follows only a change between empty and not empty. With no files of its own and 2
    // earlier ones, ticking goes from 0 to 2 and includes the stream. With 3 of its own it goes
    // from 3 to 5, and a stream the user had left out stays out.
    if (had != !row.files.empty()) row.inc->setChecked(!row.files.empty());
    measured_ = false;
    // Both rows are cleared because _measure measures both again; until then they show "..." for
    // the pages.
    for (Row& r : rows_) r.measured.reset();
    print_btn_->setEnabled(false);
    _refresh_rows();
    _measure();
}

// Creates the widgets from top to bottom, passing on the next free grid row from one part to the
// next. The constructor has filled rows_ by now, and the captions, files and earlier files are
// read from it.
void PrintAllDialog::_build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Keeps the dialog at the size its contents ask for, so it follows them as they change and the
    // user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* frame = new QFrame;
    set_role(frame, role::CARD);
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    const int m = setup_.look.px(14);
    col->setContentsMargins(m, m, m, m);
    col->setSpacing(setup_.look.px(4));
    // The streams and options scroll when the screen is too short for them,
    // so that "Print all" and Cancel below stay in reach.
    auto* grid_box = new QWidget;
    auto* grid = new QGridLayout(grid_box);
    grid->setContentsMargins(0, 0, 0, 0);
    body_ = new FittedScroll;
    body_->setObjectName("print_all_body");
    col->addWidget(body_);
    grid->setHorizontalSpacing(setup_.look.px(8));
    grid->setVerticalSpacing(setup_.look.px(4));
    int r = _build_heading(grid, 0);

    // The fill notes read the fit and turn boxes, and each row's note is
    // written as soon as the row exists, so the boxes are made first and
    // laid out below the rows.
    fit_chk_ = new QCheckBox(QStringLiteral("Scale to fit the paper (keep proportions)"));
    fit_chk_->setObjectName("print_all_fit");
    fit_chk_->setChecked(true);
    rotate_chk_ = new QCheckBox(QStringLiteral("Turn sideways pages to match the paper"));
    rotate_chk_->setObjectName("print_all_rotate");
    rotate_chk_->setChecked(true);

    // Must come before the rows, which fill their printer lists from listed_.
    listed_ = list_printers();
    have_printers_ = !listed_.empty();
    // Asked before the rows are built: _build_row ends in _show_info, which stores a printer for
    // the labels, and after that the memory would no longer look empty.
    preselect_pending_ = preference_needs_papers(setup_.printers, Stream::Labels);
    for (Row& row : rows_) r = _build_row(grid, r, row);

    _build_options(grid, r);

    // Made last: the scrolled part is complete only now.
    body_->hold(grid_box);
    // "Print all" starts off: it waits for the page counts, which the run's
    // total needs.
    run_.build_footer(col,
                      {QStringLiteral("print_all"), QStringLiteral("Print all"), setup_.look.px(420), Qt::AlignLeft},
                      [this] { _start(); });
    // These widgets exist only once build_footer has run, so code called earlier in _build,
    // _show_info included, must not use them.
    prog_ = run_.parts().bar;
    status_lbl_ = run_.parts().status;
    print_btn_ = run_.parts().go;
    cancel_btn_ = run_.parts().cancel;

    if (!have_printers_) status_lbl_->setText(NO_PRINTERS);
}

// The heading and the notices under it; returns the next free grid row.
int PrintAllDialog::_build_heading(QGridLayout* grid, int r) {
    // Row numbers grow only for notices that are shown. With both notices the function returns 3
    // when started at 0, and with neither it returns 1, so no gap is left in the grid.
    QString heading = QStringLiteral("Labels and invoices are sent as separate print jobs.");
    if (!setup_.outputs.when.isEmpty()) heading += QStringLiteral("   -   ") + setup_.outputs.when;
    auto* heading_lbl = new QLabel(heading);
    heading_lbl->setObjectName("print_all_heading");
    heading_lbl->setFont(setup_.look.font(9, true));
    // Spans the four columns a stream's line uses: tick box, printer, copies field and its
    // caption.
    grid->addWidget(heading_lbl, r++, 0, 1, 4);
    if (setup_.outputs.stale) {
        auto* stale = new QLabel(STALE_TEXT);
        stale->setObjectName("print_all_stale");
        stale->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
        stale->setWordWrap(true);
        stale->setMaximumWidth(setup_.look.px(420));
        stale->setAlignment(Qt::AlignLeft);
        grid->addWidget(stale, r++, 0, 1, 4);
    }
    if (setup_.flagged_labels > 0) {
        auto* flagged = new QLabel(flagged_labels_text(setup_.flagged_labels));
        flagged->setObjectName("print_all_flagged");
        flagged->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
        grid->addWidget(flagged, r++, 0, 1, 4);
    }
    return r;
}

// One stream's line: included or not, printer, copies, what it holds and
// the earlier files on offer; returns the next free grid row.
int PrintAllDialog::_build_row(QGridLayout* grid, int r, Row& row) {
    const QString prefix = QStringLiteral("print_all_") + QLatin1String(stream_key(row.stream));
    row.inc = new QCheckBox(row.caption);
    row.inc->setObjectName(prefix + "_inc");
    // A stream without files starts unticked and cannot be ticked; _earlier_toggled opens it once
    // earlier files are added.
    row.inc->setChecked(!row.files.empty());
    row.inc->setEnabled(!row.files.empty());
    row.printer = new QComboBox;
    row.printer->setObjectName(prefix + "_printer");
    row.printer->setEditable(false);
    row.printer->setMinimumContentsLength(30);
    // Keeps a long printer name from widening the dialog; the width comes from the 30 characters
    // set above.
    row.printer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const auto& n : listed_) row.printer->addItem(qs(n));
    // The papers are fetched only after _build, so labels with nothing remembered get a
    // provisional printer here and _on_caps settles the choice. With no printers listed the name
    // is "", findText gives -1 and nothing is selected.
    row.printer->setCurrentIndex(
        row.printer->findText(qs(preferred_printer(setup_.printers, row.stream, listed_,
                                                   [this](const std::string& n) { return caps_.info(n); })),
                              Qt::MatchExactly));
    // The limit of 99 does not bind _start, which reads the typed text through parse_copies and
    // takes larger numbers.
    row.copies = new MarginBox(1, 99, 1, QStringLiteral("1"));
    row.copies->setObjectName(prefix + "_copies");
    row.copies->setFixedWidth(chars_wide(row.copies, 5) + setup_.look.px(24));
    auto* copies_lbl = new QLabel(QStringLiteral("copies"));
    set_role(copies_lbl, role::HINT);
    row.info = new QLabel;
    row.info->setObjectName(prefix + "_info");
    set_role(row.info, role::HINT);

    grid->addWidget(row.inc, r, 0);
    grid->addWidget(row.printer, r, 1);
    grid->addWidget(row.copies, r, 2);
    grid->addWidget(copies_lbl, r, 3);
    ++r;
    grid->addWidget(row.info, r++, 1, 1, 3);
    if (!row.earlier.empty()) {
        row.earlier_chk =
            new QCheckBox(QStringLiteral("Also the %1 earlier file(s) in the folder").arg(row.earlier.size()));
        row.earlier_chk->setObjectName(prefix + "_earlier");
        QStringList names;
        for (const auto& e : row.earlier) names << QFileInfo(qs(e)).fileName();
        // Bare file names, one to a line; the folder is left out.
        row.earlier_chk->setToolTip(names.join(QLatin1Char('\n')));
        grid->addWidget(row.earlier_chk, r++, 1, 1, 3);
        // The handlers keep the stream and look the row up when they run, so they hold no
        // reference into the rows_ vector.
        const Stream stream = row.stream;
        connect(row.earlier_chk, &QCheckBox::toggled, this, [this, stream] {
            if (Row* it = _row(stream)) _earlier_toggled(*it);
        });
    }

    const Stream stream = row.stream;
    // Connected after the list is filled and selected, so building the row triggers no redraws;
    // the one call below writes the first info line.
    connect(row.printer, &QComboBox::currentIndexChanged, this, [this, stream] { _show_info(stream); });
    // `activated` comes only from the user's own pick, not from setCurrentIndex, so the
    // preselection in _on_caps does not mark the printer as touched.
    if (stream == Stream::Labels) connect(row.printer, &QComboBox::activated, this, [this] { labels_touched_ = true; });
    _show_info(stream);
    return r;
}

// Quality, fit and turn, every stream's, under a rule.
void PrintAllDialog::_build_options(QGridLayout* grid, int r) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, r++, 0, 1, 4);

    grid->addWidget(new QLabel(QStringLiteral("Quality")), r, 0);
    quality_box_ = new QComboBox;
    quality_box_->setObjectName("print_all_quality");
    for (const auto& c : DPI_CHOICES) quality_box_->addItem(qs(c));
    // Selects the entry with this text; on a list that cannot be edited, a text not in it would
    // change nothing.
    quality_box_->setCurrentText(qs(DEFAULT_DPI));
    quality_box_->setMinimumContentsLength(18);
    quality_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(quality_box_, r++, 1, 1, 3, Qt::AlignLeft);
    grid->addWidget(fit_chk_, r++, 0, 1, 4);
    grid->addWidget(rotate_chk_, r, 0, 1, 4);
    // Fit and turn change what plan_sheet answers, so the notes are rewritten. Quality is not
    // connected, as the notes do not use it; _start reads it when the run begins.
    connect(fit_chk_, &QCheckBox::toggled, this, &PrintAllDialog::_refresh_rows);
    connect(rotate_chk_, &QCheckBox::toggled, this, &PrintAllDialog::_refresh_rows);
}

// The pointer leads into rows_ and is meant for immediate use; null when no row has this stream.
PrintAllDialog::Row* PrintAllDialog::_row(Stream stream) {
    for (Row& r : rows_)
        if (r.stream == stream) return &r;
    return nullptr;
}

// Writes a line such as "24 page(s) in 2 file(s)   -   paper 4.00 x 6.00 in   -   fills 98%", then
// remembers the row's printer for its stream. Parts not known yet are left out, except the page
// count, which reads "...".
void PrintAllDialog::_show_info(Stream stream) {
    Row* row = _row(stream);
    if (!row) return;
    QStringList parts;
    const QString pages = row->measured ? QString::number(row->measured->pages) : PENDING;
    parts << QStringLiteral("%1 page(s) in %2 file(s)").arg(pages).arg(row->files.size());
    const std::string name = row->printer->currentText().toStdString();
    if (!name.empty()) {
        if (const auto info = caps_.info(name)) {
            parts
                << QStringLiteral("paper %1 x %2 in").arg(two_decimals(info->width_in), two_decimals(info->height_in));
            parts << _fill_note(*row, *info);
        }
    }
    // _fill_note answers with an empty string when it has nothing to say; without this the line
    // would end in a bare separator.
    parts.removeAll(QString());
    row->info->setText(parts.join(QStringLiteral("   -   ")));
    // Stored also when empty: an empty entry reads as no choice elsewhere.
    setup_.printers[stream] = name;
}

void PrintAllDialog::_refresh_rows() {
    _show_info(Stream::Labels);
    _show_info(Stream::Invoices);
}

// Plans only the stream's first page on the printer's area in pixels, with the boxes as they are
// ticked now. Later pages of another size may fill the paper differently.
QString PrintAllDialog::_fill_note(const Row& row, const PrinterInfo& info) const {
    // No files, a first page not measured yet or without a size, or paper
    // without a size: the note is left out.
    if (row.files.empty() || !row.measured || !row.measured->first_page) return {};
    if (info.px <= 0 || info.py <= 0) return {};
    const auto [w, h] = *row.measured->first_page;
    const SheetPlan at = plan_sheet(w, h, info.px, info.py, rotate_chk_->isChecked(), fit_chk_->isChecked());
    // `used` is already a percentage, so it is rounded but not multiplied: 86.5 gives 86 and 87.5
    // gives 88, halves going to the even number.
    QString note = QStringLiteral("fills %1%").arg(whole_percent(at.used));
    if (at.turned) note += QStringLiteral(" (turned 90 degrees)");
    return note;
}

// Checks the whole request before anything is sent, so a problem in one stream keeps the other
// from printing too. The checks run in a fixed order: copies, then an empty selection, then
// missing printers.
void PrintAllDialog::_start() {
    if (run_.busy() || !measured_) return;
    // Quality, fit and turn are every stream's; printer and copies its own.
    PrintRequest shared;
    shared.dpi = dpi_value(quality_box_->currentText().toStdString());
    shared.fit = fit_chk_->isChecked();
    shared.auto_rotate = rotate_chk_->isChecked();
    shared.dry_run = false;
    std::vector<StreamJob> jobs;
    long long total = 0;
    for (const Row& row : rows_) {
        // Skipped rows are not read further, so an unreadable copies field in an unticked row does
        // not stop the run.
        if (!row.inc->isChecked() || row.files.empty()) continue;
        const auto copies = parse_copies(row.copies->text_value());
        if (!copies) {
            // Nothing starts; the dialog stays as it was.
            status_lbl_->setText(QStringLiteral("Copies for %1 must be a whole number.").arg(row.caption));
            return;
        }
        // The job gets its own copy of the file list and the shared options; printer and copies
        // are then filled in for this stream alone.
        StreamJob job{row.stream, row.files, shared};
        job.request.printer = row.printer->currentText().toStdString();
        job.request.copies = *copies;
        jobs.push_back(std::move(job));
        // Counts sheets over all jobs: 24 label pages in 2 copies and 12 invoice pages in 1 make
        // 24 * 2 + 12 * 1 = 60.
        total += row.measured->pages * *copies;
    }
    if (jobs.empty()) {
        status_lbl_->setText(QStringLiteral("Nothing selected to print."));
        return;
    }
    // A row has no printer name when nothing is selected in its list, as on a system without
    // printers.
    if (std::any_of(jobs.begin(), jobs.end(), [](const StreamJob& j) { return j.request.printer.empty(); })) {
        status_lbl_->setText(QStringLiteral("Choose a printer for each selected item."));
        return;
    }
    // The jobs move into the work function, which therefore reads nothing from the dialog while it
    // prints.
    run_.start<PrintAllMessage>(
        [jobs = std::move(jobs), total](const JobContext<PrintAllMessage>& context) {
            print_streams(jobs, total, context);
        },
        [this](PrintAllMessage& message) { _on_run(message); });
}

// Takes the run's messages one at a time: progress and notes while it goes on, then an end, either
// done or failed.
void PrintAllDialog::_on_run(PrintAllMessage& message) {
    std::visit(overloaded{
                   [this](const SheetsSent& sent) { run_.progress(sent); },
                   [this](const PrintNote& note) { status_lbl_->setText(qs(note.text)); },
                   [this](const PrintAllDone& done) {
                       // A cancelled run ends here as well; stopped() decides whether the summary
                       // says "Cancelled" or "Sent", and done.sent supplies the counts.
                       setup_.report(print_all_summary(done.sent, run_.stopped()));
                       run_.finished();
                   },
                   [this](const JobFailed& failed) { run_.failed(qs(failed.text)); },
               },
               message);
}

// The event is refused so that Qt does not close the window by itself; whether and when it closes
// is left to run_.
void PrintAllDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    run_.close();
}

// Escape reaches a QDialog through reject, so it takes the same way out as the window's close
// button.
void PrintAllDialog::reject() { run_.close(); }

}  // namespace pw::app
