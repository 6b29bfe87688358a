/*
 * Builds the window that pages through the PDFs of a split and draws one page at a time. populate
 * asks the main window what is there, fills the drop-down from items_ and calls load, which reads
 * the chosen file into doc_ and calls render; paging, resizing and choosing another file come back
 * to render through step, a debounce timer and load. doc_, path_ and page_no_ belong together: a
 * failed load or an empty list clears the document and the path, so stepping has nothing to draw
 * and printing no file to send. _close does its work once, whichever way the user leaves.
 */
#include "dialogs/output_viewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>

#include "base/text_util.h"
#include "dialogs/print_common.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/shell_geometry.h"
#include "platform/theme.h"
#include "settings.h"
#include "split.h"
#include "widgets/canvas.h"

namespace pw::app {

namespace {

// How long the canvas size must stay unchanged before the page is drawn again.
constexpr int RESIZE_DEBOUNCE_MS = 120;
constexpr int MIN_CANVAS = 60;        // below this no page is drawn
constexpr double PAGE_MARGIN = 14.0;  // px around the page on the canvas

const QString SUMMARY_CLR = QStringLiteral("#6b7280");
const QString STALE_CLR = QStringLiteral("#b45309");
const QString SIZE_CLR = QStringLiteral("#111827");

const QString NOTHING_YET = QStringLiteral("Nothing to show yet - run a split first.");
const QString NO_PAGE = QStringLiteral("- / -");

// 1536 -> "1,536".
QString with_thousands(long long n) {
    // The sign is set aside first, or it would count as a digit: -123 would come out as "-,123".
    QString digits = QString::number(std::llabs(n));
    // Works from the right: 1234567 has 7 digits, so commas go in at 4 and then at 1, giving
    // "1,234,567". With three digits or fewer the loop does not run. The index has to be signed,
    // as it ends at zero or below.
    for (auto at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// The label has no parent yet; the layout it is added to hands it to the viewer, which then
// deletes it. The same holds for button().
QLabel* bg_label(const QString& text, const char* name, const QString& colour = {}) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    set_role(l, role::BG_LABEL);
    if (!colour.isEmpty()) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return l;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

}  // namespace

// An A4 page of 595 x 842 points gives "8.26 x 11.69 in", "210 x 297 mm", "595 x 842 pt" and "(A4
// portrait)". The name is tested on the unrounded sides, and a page of no known size simply goes
// without one.
QString describe_size(double w, double h) {
    QString name;
    // Width is compared with width and height with height, so a turned page gets the landscape
    // name. The known sizes lie more than 4 points apart on at least one side, so no page can
    // match two of them.
    for (const KnownSize& k : KNOWN_SIZES)
        if (std::abs(w - k.width) <= 2.0 && std::abs(h - k.height) <= 2.0) {
            name = QStringLiteral("  (%1)").arg(QLatin1String(k.name));
            break;
        }
    return QString::asprintf("%.2f x %.2f in   -   %lld x %lld mm   -   %lld x %lld pt", w / PT_PER_INCH,
                             h / PT_PER_INCH, round_half_even(w * PT_MM), round_half_even(h * PT_MM),
                             round_half_even(w), round_half_even(h)) +
           name;
}

// The order matters: _build makes the labels that set_summary and populate write to, and
// links.rescan must be callable already, because populate runs before the constructor returns.
OutputViewer::OutputViewer(QWidget* owner, const Look& look, Desktop& desktop, bool printing, ViewerLinks links,
                           const QString& summary)
    : QWidget(owner, Qt::Window), look_(look), desktop_(desktop), printing_(printing), links_(std::move(links)) {
    setWindowTitle(QStringLiteral("Output preview"));
    setObjectName("output_viewer");
    set_role(this, role::WINDOW);
    setAttribute(Qt::WA_StyledBackground);
    pending_render_.setSingleShot(true);
    pending_render_.setInterval(RESIZE_DEBOUNCE_MS);
    connect(&pending_render_, &QTimer::timeout, this, &OutputViewer::render);
    _build();
    set_summary(summary);
    _place_on_screen();
    // Shown before it is filled, so that the layout has given the canvas its real size when
    // populate draws the first page; render skips a canvas that is still too small.
    show();
    populate();
}

OutputViewer::~OutputViewer() = default;

void OutputViewer::set_summary(const QString& summary) {
    if (summary.isEmpty()) return;
    summary_lbl_->setText(QStringLiteral("   ") + summary);
    // _build leaves the label hidden, so a viewer without a summary shows just the title.
    summary_lbl_->show();
}

void OutputViewer::_place_on_screen() {
    // Used only when Qt reports no primary screen.
    QSize screen(1280, 820);
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    const auto [aw, ah] = work_area_or(platform::work_area(), screen.width(), screen.height());
    const int w = std::min(look_.px(980), aw - look_.px(40));
    const int h = std::min(look_.px(760), ah - look_.px(70));
    // Floor division: a negative spare space still gives an edge at 0.
    auto floor_div = [](int a, int b) { return int(std::floor(double(a) / b)); };
    setMinimumSize(look_.px(680), look_.px(480));
    resize(w, h);
    // Centred across, with a third of the spare height above. In a 1280 x 820 area with unscaled
    // pixels the window is 980 x 750 and goes to x = 150, y = 23. The lower bound of 0 keeps the
    // title bar reachable when the window is larger than the area.
    move(std::max(0, floor_div(aw - w, 2)), std::max(0, floor_div(ah - h, 3)));
}

void OutputViewer::_build() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 12);
    col->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Output preview"));
    title->setObjectName("viewer_title");
    set_role(title, role::TITLE);
    summary_lbl_ = bg_label(QString(), "viewer_summary", SUMMARY_CLR);
    summary_lbl_->setContentsMargins(0, 6, 0, 0);  // sits lower than the title
    summary_lbl_->hide();
    header->addWidget(title);
    header->addWidget(summary_lbl_);
    header->addStretch(1);
    col->addLayout(header);

    stale_lbl_ = bg_label(QString(), "viewer_stale", STALE_CLR);
    col->addWidget(stale_lbl_);
    couriers_lbl_ = bg_label(QString(), "viewer_couriers", SUMMARY_CLR);
    couriers_lbl_->setWordWrap(true);
    couriers_lbl_->hide();
    col->addWidget(couriers_lbl_);
    // The pages the split flagged, each with its file, page and reason; a
    // click shows that page in the main window, where its cut can be put
    // right.
    flagged_list_ = new QListWidget;
    flagged_list_->setObjectName("viewer_flagged");
    flagged_list_->setToolTip(
        QStringLiteral("Pages the checks flagged when split; click one to show it in the main window"));
    flagged_list_->setMaximumHeight(look_.px(90));
    flagged_list_->hide();
    col->addWidget(flagged_list_);
    connect(flagged_list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row number is the index the main window gets, so the list must stay in the order of
        // FoundOutputs::flagged, unsorted and unfiltered. The link may be left unset; a click then
        // does nothing.
        if (links_.show_flagged) links_.show_flagged(flagged_list_->row(item));
    });

    auto* files = new QHBoxLayout;
    files->setSpacing(0);
    file_box_ = new QComboBox;
    file_box_->setObjectName("viewer_file");
    file_box_->setEditable(false);
    file_box_->setMinimumContentsLength(34);
    // The width follows the 34 characters set above and not the longest entry, so a long file name
    // cannot widen the window.
    file_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* prev = button(QStringLiteral("◀"), "viewer_prev");
    auto* next = button(QStringLiteral("▶"), "viewer_next");
    for (QPushButton* b : {prev, next}) {
        b->setFixedWidth(chars_wide(b, 3) + 22);  // three characters plus the button's padding
        // A click on an arrow leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
    }
    page_lbl_ = bg_label(NO_PAGE, "viewer_page_lbl");
    page_lbl_->setAlignment(Qt::AlignCenter);
    page_lbl_->setFixedWidth(chars_wide(page_lbl_, 12));
    files->addWidget(bg_label(QStringLiteral("File"), "viewer_file_lbl"));
    files->addSpacing(6);
    files->addWidget(file_box_);
    files->addSpacing(14);
    files->addWidget(prev);
    files->addWidget(page_lbl_);
    files->addWidget(next);
    files->addStretch(1);
    col->addLayout(files);

    canvas_ = new Canvas(QColor(CANVAS_BG), QColor(CANVAS_BORDER));
    canvas_->setObjectName("viewer_canvas");
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets the layout squeeze the canvas instead of holding the window open; below MIN_CANVAS
    // render leaves it alone.
    canvas_->setMinimumSize(1, 1);
    col->addWidget(canvas_, 1);

    auto* info = new QHBoxLayout;
    size_lbl_ = bg_label(QString(), "viewer_size_lbl");
    // The style sheet sets every widget's font, so the size and weight go
    // there too; setFont alone would be overridden.
    const QString ten_points = look_.point_scale() ? QStringLiteral("%1px").arg(std::lround(10 * *look_.point_scale()))
                                                   : QStringLiteral("10pt");
    size_lbl_->setFont(look_.font(10, true));
    // With a point scale of 1.5 the size is "15px"; without one it stays "10pt".
    size_lbl_->setStyleSheet(QStringLiteral("color: %1; font-size: %2; font-weight: bold;").arg(SIZE_CLR, ten_points));
    meta_lbl_ = bg_label(QString(), "viewer_meta_lbl", SUMMARY_CLR);
    info->addWidget(size_lbl_);
    info->addStretch(1);
    info->addWidget(meta_lbl_);
    col->addLayout(info);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    print_btn_ = button(QStringLiteral("Print this file..."), "viewer_print_btn");
    set_role(print_btn_, role::GO);
    // Stays off until load has opened a file.
    print_btn_->setEnabled(false);
    auto* print_all = button(QStringLiteral("Print all..."), "viewer_print_all_btn");
    auto* external = button(QStringLiteral("Open in PDF viewer"), "viewer_open_ext_btn");
    auto* folder = button(QStringLiteral("Open folder"), "viewer_open_folder_btn");
    auto* close = button(QStringLiteral("Close"), "viewer_close_btn");
    footer->addWidget(print_btn_);
    footer->addWidget(print_all);
    footer->addWidget(external);
    footer->addWidget(folder);
    footer->addStretch(1);
    footer->addWidget(close);
    col->addLayout(footer);

    // activated fires for the user's choice only, not for changes made in code. populate can
    // therefore clear and refill the box without loading a file for each step, and calls load
    // itself once at the end.
    connect(file_box_, &QComboBox::activated, this, [this](int) { load(); });
    connect(prev, &QPushButton::clicked, this, [this] { step(-1); });
    connect(next, &QPushButton::clicked, this, [this] { step(+1); });
    connect(canvas_, &Canvas::resized, this, &OutputViewer::_on_resize);
    connect(print_btn_, &QPushButton::clicked, this, &OutputViewer::_print);
    connect(print_all, &QPushButton::clicked, this, [this] { links_.print_all(); });
    connect(external, &QPushButton::clicked, this, &OutputViewer::_open_external);
    connect(folder, &QPushButton::clicked, this, [this] { links_.open_folder(); });
    connect(close, &QPushButton::clicked, this, &OutputViewer::_close);

    // Paging from the keyboard, wherever the focus is in the window (also
    // on the file list, which would otherwise change file with these keys).
    close->setDefault(true);
    // Kept for keyPressEvent: Qt lets Enter press the default button by itself only in a QDialog,
    // and this window is a plain QWidget.
    close_btn_ = close;
    auto key = [this](QKeySequence seq, auto slot) {
        auto* s = new QShortcut(seq, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    for (const auto k : {Qt::Key_PageUp, Qt::Key_Left}) key(QKeySequence(k), [this] { step(-1); });
    for (const auto k : {Qt::Key_PageDown, Qt::Key_Right}) key(QKeySequence(k), [this] { step(+1); });
    // Half of INT_MAX goes past either end of the document, and adding it to the page number
    // cannot overflow; step clamps the sum to the first or last page.
    key(QKeySequence(Qt::Key_Home), [this] { step(-INT_MAX / 2); });
    key(QKeySequence(Qt::Key_End), [this] { step(INT_MAX / 2); });
}

void OutputViewer::keyPressEvent(QKeyEvent* event) {
    // Escape leaves and Enter presses Close, the default button, but only
    // as keys the focused control left unused: an open file list closes or
    // chooses with them and the viewer stays.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == 0;
    if (plain && !QApplication::activePopupWidget()) {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            _close();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            // Shows the button going down and up, and its clicked signal then runs _close a moment
            // later, after this handler has returned.
            close_btn_->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void OutputViewer::populate() {
    // Asked anew on every fill, so files added or removed since the last one are taken into
    // account. The order of the loops below is the order of the drop-down.
    const FoundOutputs found = links_.rescan();
    items_.clear();
    for (const QString& p : found.labels) items_.emplace_back(QStringLiteral("Labels - ") + QFileInfo(p).fileName(), p);
    for (const QString& p : found.invoices)
        items_.emplace_back(QStringLiteral("Invoices - ") + QFileInfo(p).fileName(), p);
    // The pick list is printed on the office printer, like the invoices.
    if (!found.picklist.isEmpty())
        items_.emplace_back(QStringLiteral("Pick list - ") + QFileInfo(found.picklist).fileName(), found.picklist);
    // Files of earlier runs come after this split's own, marked as such, so
    // the first file on show is always one the split just wrote.
    for (const QString& p : found.status.earlier_labels)
        items_.emplace_back(QStringLiteral("Labels (earlier) - ") + QFileInfo(p).fileName(), p);
    for (const QString& p : found.status.earlier_invoices)
        items_.emplace_back(QStringLiteral("Invoices (earlier) - ") + QFileInfo(p).fileName(), p);
    // Box and items_ are refilled together, since _selected looks the shown title up in items_.
    file_box_->clear();
    for (const auto& item : items_) file_box_->addItem(item.first);

    couriers_lbl_->setText(found.couriers.isEmpty() ? QString()
                                                    : QStringLiteral("Labels per courier: ") + found.couriers);
    couriers_lbl_->setVisible(!found.couriers.isEmpty());
    flagged_list_->clear();
    flagged_list_->addItems(found.flagged);
    flagged_list_->setVisible(!found.flagged.isEmpty());

    const OutputsStatus& status = found.status;
    stale_lbl_->setText(status.stale
                            ? status.when + QStringLiteral("  -  these are from an earlier run; press Split PDFs to "
                                                           "refresh them.")
                            : QString());

    if (!items_.empty()) {
        // A refill always goes back to the first file and its first page, whatever was on show
        // before.
        file_box_->setCurrentIndex(0);
        load();
        return;
    }
    // Nothing left to show: a document from an earlier fill must not stay
    // on show under an empty list.
    pending_render_.stop();
    // Document, path and page number are reset together, so that has_document(), path() and the
    // print and open actions agree that nothing is loaded.
    doc_.reset();
    path_.clear();
    page_no_ = 0;
    canvas_->clear_items();
    image_ = QImage();
    page_lbl_->setText(NO_PAGE);
    meta_lbl_->clear();
    size_lbl_->setText(NOTHING_YET);
    print_btn_->setEnabled(false);
}

// Finds the path by the title shown. The prefixes are part of that title and keep a file of this
// split apart from an earlier one with the same name. Empty when the box is empty.
QString OutputViewer::_selected() const {
    const QString shown = file_box_->currentText();
    for (const auto& [title, path] : items_)
        if (title == shown) return path;
    return {};
}

void OutputViewer::load() {
    const QString chosen = _selected();
    // Nothing chosen leaves the current document as it is; populate does the clearing for an empty
    // list.
    if (chosen.isEmpty()) return;
    doc_.reset();  // closing never fails in a way worth telling
    try {
        // Read whole and opened from memory: no handle stays on the file.
        QFile f(chosen);
        // Thrown inside the try so that an unreadable file and a broken PDF end in the same
        // handler, with one message and the same clean-up.
        if (!f.open(QIODevice::ReadOnly))
            throw Error(chosen.toStdString() + " could not be read (" + f.errorString().toStdString() + ")");
        const QByteArray data = f.readAll();
        f.close();
        const std::vector<unsigned char> bytes(data.begin(), data.end());
        doc_.emplace(Document::open_memory(bytes, chosen.toStdString()));
    } catch (const std::exception& e) {
        doc_.reset();
        // The old file is closed: printing or opening must not fall back on
        // it while another title is chosen.
        path_.clear();
        print_btn_->setEnabled(false);
        desktop_.error(this, QStringLiteral("Could not open %1\n\n%2").arg(chosen, QString::fromStdString(e.what())));
        return;
    }
    // Set only once the document is open, so path_ names the file that doc_ was read from.
    path_ = chosen;
    page_no_ = 0;
    // Even with a document open, the button stays off when printing cannot work.
    print_btn_->setEnabled(printing_);
    render();
}

void OutputViewer::step(int d) {
    if (!doc_ || doc_->page_count() == 0) return;
    // On the last page of five, page_no_ is 4 and a step of +1 gives 5, which is brought back to
    // 4. The page is then simply drawn again. The page count must be above zero here, or the upper
    // bound would fall below the lower one.
    page_no_ = std::clamp(page_no_ + d, 0, doc_->page_count() - 1);
    render();
}

void OutputViewer::_on_resize() { pending_render_.start(); }  // restarts: one render after the last change

void OutputViewer::render() {
    // Drawing now makes a waiting resize render needless, so a page is not drawn twice.
    pending_render_.stop();
    if (!doc_ || doc_->page_count() == 0) return;
    const int cw = canvas_->width();
    const int ch = canvas_->height();
    // A canvas this small may not be laid out yet; the resize that enlarges it starts the timer
    // and brings the page.
    if (cw < MIN_CANVAS || ch < MIN_CANVAS) return;

    Rect r;
    QImage img;
    try {
        const Page page(*doc_, page_no_);
        r = page.rect();
        // The smaller ratio lets the whole page fit inside the margins. On an 800 x 600 canvas a
        // 288 x 432 page allows 772 / 288 = 2.68 across and 572 / 432 = 1.32 down, so 1.32 is used
        // and the image is about 381 x 572 pixels.
        const double scale = std::min((cw - 2 * PAGE_MARGIN) / r.width(), (ch - 2 * PAGE_MARGIN) / r.height());
        const RgbImage rgb = render_page(page, scale);
        // This QImage only borrows the pixels of rgb, which end with the try block. The conversion
        // below makes the copy that outlives them.
        const QImage wrapped(rgb.pixels.data(), rgb.width, rgb.height, rgb.stride, QImage::Format_RGB888);
        img = wrapped.convertToFormat(QImage::Format_RGB32);  // a copy the canvas paints fastest
    } catch (const std::exception& e) {
        std::cerr << "Parcelwise: could not draw page " << page_no_ + 1 << " of " << path_.toStdString()
                  << " in the output preview: " << e.what() << std::endl;
        return;
    }
    // Reached only when a page was drawn: the early returns and a failed page are not counted.
    ++renders_;
    image_ = img;

    const double iw = image_.width(), ih = image_.height();
    // Half the space left over on each side: for an image 572 high on a canvas 600 high, oy is 14.
    const double ox = (cw - iw) / 2.0, oy = (ch - ih) / 2.0;
    canvas_->clear_items();
    canvas_->add_rect(QRectF(QPointF(ox + 3, oy + 3), QPointF(ox + iw + 3, oy + ih + 3)), QColor(), QColor(PAGE_SHADOW),
                      0, {"shadow"});
    canvas_->add_image(QPointF(ox, oy), image_, {"page"});
    canvas_->add_rect(QRectF(QPointF(ox, oy), QPointF(ox + iw, oy + ih)), QColor(PAGE_OUTLINE), QColor(), 1,
                      {"outline"});

    const int count = doc_->page_count();
    // page_no_ counts from 0, the label from 1.
    page_lbl_->setText(QStringLiteral("%1 / %2").arg(page_no_ + 1).arg(count));
    size_lbl_->setText(describe_size(r.width(), r.height()));

    const double kb = double(QFileInfo(path_).size()) / 1024.0;  // 0 when it cannot be read
    // Sides are rounded to whole points, so 595.28 and 595 count as the same width. A set keeps
    // each size once, and more than one entry means the pages differ; width and height are kept in
    // order, so portrait beside landscape is mixed too.
    std::set<std::pair<long long, long long>> sizes;
    for (int i = 0; i < count; ++i) {
        try {
            const Rect pr = Page(*doc_, i).rect();
            sizes.insert({round_half_even(pr.width()), round_half_even(pr.height())});
        } catch (const std::exception&) {
            // A page that cannot be loaded has no size to compare.
        }
    }
    const QString mixed = sizes.size() > 1 ? QStringLiteral("  -  mixed page sizes") : QString();
    // A file of 1,572,864 bytes reads "1,536 KB".
    meta_lbl_->setText(QStringLiteral("%1 page(s)  -  %2 KB").arg(count).arg(with_thousands(round_half_even(kb))) +
                       mixed);
}

void OutputViewer::_print() {
    // The button is disabled in this case, but the slot is public and can be called directly; it
    // then explains instead of opening a dialog.
    if (!printing_) {
        desktop_.info(this, printing_unavailable_text());
        return;
    }
    // Empty after a failed load or when nothing was found.
    if (path_.isEmpty()) return;
    // The pick list goes to the office printer, like the invoices.
    const std::optional<Stream> stream = output_stream(QFileInfo(path_).fileName().toStdString());
    // One file goes out as a list of one. Where the name yields no stream, Invoices is taken.
    links_.print_file(QStringLiteral("Print ") + QFileInfo(path_).fileName(), {path_.toStdString()},
                      stream.value_or(Stream::Invoices));
}

void OutputViewer::_open_external() {
    // The page on show comes from memory, so the file itself may be gone by now; nothing is opened
    // then.
    if (path_.isEmpty() || !QFileInfo(path_).isFile()) return;
    open_or_tell(desktop_, this, path_);
}

void OutputViewer::_close() {
    // The Close button, Escape and the window's own close event all lead here. The flag lets the
    // first one through, so the main window is told once.
    if (closing_) return;
    closing_ = true;
    // Stopped before the document goes, so that no delayed render follows.
    pending_render_.stop();
    doc_.reset();
    // Called while this object is still whole, so the main window can compare the pointer and drop
    // it before the deletion below.
    links_.closed(this);
    hide();
    // Deletion waits for the event loop, because this often runs inside a signal of the viewer's
    // own button, which would otherwise be destroyed during its own call.
    deleteLater();
}

void OutputViewer::closeEvent(QCloseEvent* event) {
    // Closing from the title bar takes the same path as the button; without this the window would
    // only be hidden and the main window not told.
    _close();
    event->accept();
}

}  // namespace pw::app
