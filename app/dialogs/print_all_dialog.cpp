#include "dialogs/print_all_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "platform/desktop.h"
#include "document.h"
#include "window/splitter_app.h"
#include "window/margin_box.h"
#include "dialogs/print_common.h"
#include "print_job.h"
#include "quality.h"
#include "platform/theme.h"

namespace pw::app {

namespace {

const QString AMBER = QStringLiteral("#b45309");
const QString STALE_TEXT = QStringLiteral("These are from an earlier run - press Split PDFs to refresh them.");
const QString NO_PRINTERS = QStringLiteral("No printers found on this system.");

QString qs(const std::string& s) { return QString::fromStdString(s); }

int clamp_int(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

std::vector<std::string> std_paths(const QStringList& paths) {
    std::vector<std::string> out;
    for (const QString& p : paths) out.push_back(p.toStdString());
    return out;
}

}  // namespace

QString print_all_summary(const SentSheets& sent, bool cancelled) {
    QStringList parts;
    for (const auto& [key, n] : sent) parts << QStringLiteral("%1 %2").arg(n).arg(qs(key));
    const QString what = parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral(", "));
    return (cancelled ? QStringLiteral("Cancelled - ") : QStringLiteral("Sent - ")) + what + QStringLiteral(" sheet(s).");
}

PrintAllDialog::PrintAllDialog(SplitterApp* app)
    : QDialog(app), app_(app), run_(this, [this](const Message& m) { return _pump(m); }) {
    setWindowTitle(QStringLiteral("Print all"));
    setObjectName("print_all_dialog");
    set_role(this, role::CARD);
    setAttribute(Qt::WA_StyledBackground);

    // The streams as they are now; later scans of the folder do not reach
    // an open dialog.
    rows_.push_back(Row{"labels", QStringLiteral("Labels"), std_paths(app_->out_labels())});
    rows_.push_back(Row{"invoices", QStringLiteral("Invoices"), std_paths(app_->out_invoices())});
    for (Row& r : rows_) r.pages = _count(r.files);
    _build();

    const QRect main = app_->geometry();
    move(main.x() + app_->px(150), main.y() + app_->px(130));
    setWindowModality(Qt::ApplicationModal);
    show();
}

PrintAllDialog::~PrintAllDialog() = default;

long long PrintAllDialog::_count(const std::vector<std::string>& files) {
    long long n = 0;
    for (const auto& f : files) {
        try {
            n += Document::open(f).page_count();
        } catch (const std::exception&) {
            // Counts 0; printing it later reports the reason.
        }
    }
    return n;
}

void PrintAllDialog::_build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* frame = new QFrame;
    set_role(frame, role::CARD);
    outer->addWidget(frame);
    auto* grid = new QGridLayout(frame);
    const int m = app_->px(14);
    grid->setContentsMargins(m, m, m, m);
    grid->setHorizontalSpacing(app_->px(8));
    grid->setVerticalSpacing(app_->px(4));
    int r = 0;

    QString heading = QStringLiteral("Labels and invoices are sent as separate print jobs.");
    const auto status = app_->outputs_status();
    if (!status.when.isEmpty()) heading += QStringLiteral("   -   ") + status.when;
    auto* heading_lbl = new QLabel(heading);
    heading_lbl->setObjectName("print_all_heading");
    heading_lbl->setFont(app_->font(9, true));
    grid->addWidget(heading_lbl, r++, 0, 1, 4);
    if (status.stale) {
        auto* stale = new QLabel(STALE_TEXT);
        stale->setObjectName("print_all_stale");
        stale->setStyleSheet(QStringLiteral("color: %1;").arg(AMBER));
        stale->setWordWrap(true);
        stale->setMaximumWidth(app_->px(420));
        stale->setAlignment(Qt::AlignLeft);
        grid->addWidget(stale, r++, 0, 1, 4);
    }

    // The fill notes read the fit and turn boxes, and each row's note is
    // written as soon as the row exists, so the boxes are made first and
    // laid out below the rows.
    fit_chk_ = new QCheckBox(QStringLiteral("Scale to fit the paper (keep proportions)"));
    fit_chk_->setObjectName("print_all_fit");
    fit_chk_->setChecked(true);
    rotate_chk_ = new QCheckBox(QStringLiteral("Turn sideways pages to match the paper"));
    rotate_chk_->setObjectName("print_all_rotate");
    rotate_chk_->setChecked(true);

    const std::vector<std::string> names = list_printers();
    for (Row& row : rows_) {
        const QString prefix = QStringLiteral("print_all_") + qs(row.key);
        row.inc = new QCheckBox(row.caption);
        row.inc->setObjectName(prefix + "_inc");
        row.inc->setChecked(!row.files.empty());
        row.inc->setEnabled(!row.files.empty());
        row.printer = new QComboBox;
        row.printer->setObjectName(prefix + "_printer");
        row.printer->setEditable(false);
        row.printer->setMinimumContentsLength(30);
        row.printer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        for (const auto& n : names) row.printer->addItem(qs(n));
        row.printer->setCurrentIndex(
            row.printer->findText(qs(preferred_printer(app_->printers(), row.key, names)), Qt::MatchExactly));
        row.copies = new MarginBox(1, 99, 1, QStringLiteral("1"));
        row.copies->setObjectName(prefix + "_copies");
        row.copies->setFixedWidth(chars_wide(row.copies, 5) + app_->px(24));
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

        const std::string key = row.key;
        connect(row.printer, &QComboBox::currentIndexChanged, this, [this, key] { _show_info(key); });
        _show_info(key);
    }

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, r++, 0, 1, 4);

    grid->addWidget(new QLabel(QStringLiteral("Quality")), r, 0);
    quality_box_ = new QComboBox;
    quality_box_->setObjectName("print_all_quality");
    for (const auto& c : DPI_CHOICES) quality_box_->addItem(qs(c));
    quality_box_->setCurrentText(qs(DEFAULT_DPI));
    quality_box_->setMinimumContentsLength(18);
    quality_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(quality_box_, r++, 1, 1, 3, Qt::AlignLeft);
    grid->addWidget(fit_chk_, r++, 0, 1, 4);
    grid->addWidget(rotate_chk_, r++, 0, 1, 4);
    connect(fit_chk_, &QCheckBox::toggled, this, &PrintAllDialog::_refresh_rows);
    connect(rotate_chk_, &QCheckBox::toggled, this, &PrintAllDialog::_refresh_rows);

    prog_ = new QProgressBar;
    prog_->setObjectName("print_all_prog");
    prog_->setFixedWidth(app_->px(420));
    prog_->setRange(0, 1);
    prog_->setValue(0);
    prog_->setTextVisible(false);
    grid->addWidget(prog_, r++, 0, 1, 4, Qt::AlignLeft);
    status_lbl_ = new QLabel;
    status_lbl_->setObjectName("print_all_status");
    set_role(status_lbl_, role::HINT);
    grid->addWidget(status_lbl_, r++, 0, 1, 4);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_btn_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_btn_->setObjectName("print_all_cancel");
    cancel_btn_->setAutoDefault(false);
    print_btn_ = new QPushButton(QStringLiteral("Print all"));
    print_btn_->setObjectName("print_all_go");
    print_btn_->setAutoDefault(false);
    set_role(print_btn_, role::GO);
    buttons->addWidget(cancel_btn_);
    buttons->addWidget(print_btn_);
    grid->addLayout(buttons, r++, 0, 1, 4);
    connect(print_btn_, &QPushButton::clicked, this, &PrintAllDialog::_start);
    connect(cancel_btn_, &QPushButton::clicked, this, [this] { _close(); });

    if (names.empty()) {
        print_btn_->setEnabled(false);
        status_lbl_->setText(NO_PRINTERS);
    }
    adjustSize();
}

PrintAllDialog::Row* PrintAllDialog::_row(const std::string& key) {
    for (Row& r : rows_)
        if (r.key == key) return &r;
    return nullptr;
}

void PrintAllDialog::_show_info(const std::string& key) {
    Row* row = _row(key);
    if (!row) return;
    QStringList parts;
    parts << QStringLiteral("%1 page(s) in %2 file(s)").arg(row->pages).arg(row->files.size());
    const std::string name = row->printer->currentText().toStdString();
    if (!name.empty()) {
        if (const auto info = printer_info(name)) {
            parts << QStringLiteral("paper %1 x %2 in").arg(two_decimals(info->width_in), two_decimals(info->height_in));
            parts << _fill_note(*row, *info);
        }
    }
    parts.removeAll(QString());
    row->info->setText(parts.join(QStringLiteral("   -   ")));
    // Stored also when empty: an empty entry reads as no choice elsewhere.
    app_->printers()[key] = name;
}

void PrintAllDialog::_refresh_rows() {
    _show_info("labels");
    _show_info("invoices");
}

QString PrintAllDialog::_fill_note(const Row& row, const PrinterInfo& info) const {
    if (row.files.empty()) return {};
    try {
        double w = 0, h = 0;
        {
            const Document doc = Document::open(row.files.front());
            const Page page(doc, 0);
            w = page.rect().width();
            h = page.rect().height();
        }
        const PaperPlacement at =
            place_on_paper(w, h, info.px, info.py, rotate_chk_->isChecked(), fit_chk_->isChecked());
        QString note = QStringLiteral("fills %1%").arg(whole_percent(at.used));
        if (at.turned) note += QStringLiteral(" (turned 90 degrees)");
        return note;
    } catch (const std::exception&) {
        // No file, no first page, or no size: the note is left out.
        return {};
    }
}

void PrintAllDialog::_start() {
    if (busy_) return;
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (!row.inc->isChecked() || row.files.empty()) continue;
        const auto copies = parse_copies(row.copies->text_value());
        if (!copies) {
            // Nothing starts; the dialog stays as it was.
            status_lbl_->setText(QStringLiteral("Copies for %1 must be a whole number.").arg(row.caption));
            return;
        }
        jobs.push_back(Job{i, row.key, row.files, row.printer->currentText().toStdString(), *copies, row.pages});
    }
    if (jobs.empty()) {
        status_lbl_->setText(QStringLiteral("Nothing selected to print."));
        return;
    }
    if (std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.printer.empty(); })) {
        status_lbl_->setText(QStringLiteral("Choose a printer for each selected item."));
        return;
    }
    Options opt;
    opt.dpi = dpi_value(quality_box_->currentText().toStdString());
    opt.fit = fit_chk_->isChecked();
    opt.rotate = rotate_chk_->isChecked();
    opt.dry = false;
    for (const Job& j : jobs) opt.grand += j.pages * j.copies;

    busy_ = true;
    print_btn_->setEnabled(false);
    cancel_btn_->setText(QStringLiteral("Stop"));
    try {
        run_.start([jobs = std::move(jobs), opt](MessageQueue& queue, const std::atomic<bool>& cancelled) {
            _work(jobs, opt, queue, cancelled);
        });
    } catch (const std::exception& e) {
        _failed(QString::fromUtf8(e.what()));
    }
}

void PrintAllDialog::_work(const std::vector<Job>& jobs, const Options& opt, MessageQueue& queue,
                           const std::atomic<bool>& cancelled) {
    long long sheets = 0;
    // Stream index and sheets, in the order the streams were printed.
    std::vector<long long> sent;
    for (const Job& job : jobs) {
        if (cancelled.load()) break;
        queue.post("msg", "Printing " + job.key + " on " + job.printer + "...");
        for (const auto& file : job.files) {
            if (cancelled.load()) break;
            const long long base = sheets;
            const int n = print_pdf(
                file, job.printer, job.copies, opt.dpi, opt.rotate, opt.fit,
                [&](int a, int) { queue.post("p", std::vector<long long>{base + a, opt.grand}); },
                [&] { return cancelled.load(); }, opt.dry);
            sheets += n;
            if (sent.empty() || sent[sent.size() - 2] != (long long)job.stream) {
                sent.push_back((long long)job.stream);
                sent.push_back(0);
            }
            sent.back() += n;
        }
    }
    queue.post("done", std::move(sent));
}

bool PrintAllDialog::_pump(const Message& m) {
    if (m.kind == "p") {
        const auto& ab = std::get<std::vector<long long>>(m.payload);
        prog_->setMaximum(clamp_int(std::max(1LL, ab[1])));
        prog_->setValue(clamp_int(ab[0]));
        status_lbl_->setText(QStringLiteral("Sheet %1 of %2").arg(ab[0]).arg(ab[1]));
    } else if (m.kind == "msg") {
        status_lbl_->setText(qs(std::get<std::string>(m.payload)));
    } else if (m.kind == "done") {
        const auto& pairs = std::get<std::vector<long long>>(m.payload);
        SentSheets sent;
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
            sent.emplace_back(rows_.at(std::size_t(pairs[i])).key, pairs[i + 1]);
        busy_ = false;
        app_->set_status(print_all_summary(sent, run_.cancelled()));
        _close(true);
        return false;
    } else if (m.kind == "err") {
        _failed(qs(std::get<std::string>(m.payload)));
    }
    return true;
}

void PrintAllDialog::_failed(const QString& text) {
    busy_ = false;
    print_btn_->setEnabled(true);
    cancel_btn_->setText(QStringLiteral("Cancel"));
    status_lbl_->setText(QStringLiteral("Failed."));
    app_->desktop().error(this, text);
}

void PrintAllDialog::_close(bool force) {
    if (busy_ && !force) {
        // The worker stops before its next sheet and skips the remaining
        // files and streams; its "done" closes the dialog.
        run_.cancel();
        status_lbl_->setText(QStringLiteral("Cancelling..."));
        return;
    }
    hide();
    deleteLater();
}

void PrintAllDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    _close();
}

void PrintAllDialog::reject() { _close(); }

}  // namespace pw::app
