#include "window/splitter_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <climits>

#include "dialogs/about.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/shell_geometry.h"
#include "printers.h"
#include "window/flow_layout.h"
#include "window/input_panel.h"
#include "window/settings_panel.h"

namespace pw::app {

namespace {

bool is_pdf_name(const QString& text) { return text.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive); }

}  // namespace

QStringList pdf_arguments(const QStringList& args) {
    QStringList out;
    for (const QString& a : args)
        if (is_pdf_name(a)) out << a;
    return out;
}

SplitterApp::SplitterApp(Desktop& desktop, QWidget* parent)
    : QWidget(parent),
      desktop_(desktop),
      look_(dpi_scale_from(platform::screen_dpi())),
      // Asked once: the print actions stay off for the whole run when the
      // printing services could not be loaded.
      printing_(pw::printing_available()) {
    // The printers chosen in an earlier run are preselected again.
    printers_ = load_printers();
    // Fonts follow the display scale through `look_` (pixel-sized fonts when
    // the scale exceeds 1.01), so nothing is changed in the toolkit here.
    setWindowTitle(APP_TITLE);
    setObjectName("main_window");
    set_role(this, role::WINDOW);
    setAttribute(Qt::WA_StyledBackground);

    QSize screen(1280, 820);
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    const auto [aw, ah] = work_area_or(platform::work_area(), screen.width(), screen.height());
    const WindowGeometry g = window_geometry(ui(), aw, ah);
    resize(g.w, g.h);
    move(g.x, g.y);
    setMinimumSize(g.min_w, g.min_h);

    // A flat, plain theme where the toolkit has it; its default otherwise.
    if (QStyle* flat = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(flat);
    qApp->setStyleSheet(look_.style_sheet());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _build_header(outer);
    _build_body(outer);
    // After the body: the Edit menu acts on the preview.
    _build_menu(outer);
    _build_footer(outer);
    _install_shortcuts();
    _set_tooltips();
    // The settings of the last run, once everything they redraw exists.
    settings_->restore_from(*open_preferences());
    setAcceptDrops(true);
}

SplitterApp::~SplitterApp() {
    // The jobs first, so that none reports to what goes next; then the
    // windows that hold references into this one (print dialogs, the
    // viewer), while the members they refer to still exist.
    jobs_.stop_all();
    save_printers(printers_);
    settings_->save_to(*open_preferences());
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isWindow()) delete child;
}

void SplitterApp::closeEvent(QCloseEvent* event) {
    jobs_.stop_all();
    save_printers(printers_);
    settings_->save_to(*open_preferences());
    QWidget::closeEvent(event);
}

void SplitterApp::_set_tooltips() {
    // Said once here for the columns built elsewhere, by their controls' names.
    static const struct {
        const char* name;
        const char* tip;
        // clang-format off
    } TIPS[] = {
        {"files_list", "The PDFs to split, in order; pick one to preview it"},
        {"add_files_btn", "Add PDF files to the queue (Ctrl+O)"},
        {"add_folder_btn", "Add every PDF of a folder to the queue"},
        {"remove_btn", "Take the selected file off the queue"},
        {"clear_btn", "Empty the queue"},
        {"prev_btn", "Previous page (PageUp)"},
        {"next_btn", "Next page (PageDown); Home and End go to the first and last page"},
        {"reset_btn", "Forget the cut dragged on this page and detect it again"},
        {"apply_all_btn", "Use this page's cut on every page of this file"},
        {"reset_all_btn", "Forget every cut and choice made by hand in this file and detect them again"},
        {"holds_box", "What this page holds: the split writes only that side when it is one document"},
        {"next_check_btn", "Go to the next page in the queue that the checks flagged"},
        {"go_btn", "Write the labels PDF and the invoices PDF for the whole queue (Enter)"},
        {"print_lab_btn", "Print the labels this split wrote"},
        {"print_inv_btn", "Print the invoices this split wrote"},
        {"print_all_btn", "Print labels and invoices, each on its own printer"},
        {"view_btn", "Look through the PDFs in the output folder page by page"},
        {"open_btn", "Open the output folder in the file manager"},
        {"prog", "Files of the queue split so far"},
    };
    // clang-format on
    for (const auto& t : TIPS)
        if (QWidget* w = findChild<QWidget*>(QLatin1String(t.name))) w->setToolTip(QString::fromUtf8(t.tip));
}

void SplitterApp::_build_menu(QBoxLayout* outer) {
    auto* bar = new QMenuBar;
    bar->setObjectName("menu_bar");
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName("file_menu");
    QAction* add = file->addAction(QStringLiteral("&Add files..."), this, &SplitterApp::add_files);
    add->setObjectName("add_files_action");
    add->setShortcut(QKeySequence::Open);
    QAction* folder = file->addAction(QStringLiteral("Add &folder..."), this, &SplitterApp::add_folder);
    folder->setObjectName("add_folder_action");
    recent_menu_ = file->addMenu(QStringLiteral("&Recent files"));
    recent_menu_->setObjectName("recent_menu");
    // Filled as it opens, so it lists what other windows of the program
    // queued meanwhile too.
    connect(recent_menu_, &QMenu::aboutToShow, this, &SplitterApp::_fill_recent_menu);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setObjectName("quit_action");
    quit->setShortcut(QKeySequence::Quit);
    // Undo and redo of the cuts and page choices made by hand.
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName("edit_menu");
    QAction* undo = edit->addAction(QStringLiteral("&Undo"), preview_, &PreviewPanel::undo);
    undo->setObjectName("undo_action");
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(false);
    QAction* redo = edit->addAction(QStringLiteral("&Redo"), preview_, &PreviewPanel::redo);
    redo->setObjectName("redo_action");
    // Ctrl+Y as well as the platform's own (Ctrl+Shift+Z on Linux).
    QList<QKeySequence> redo_keys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redo_keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y))) redo_keys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    redo->setShortcuts(redo_keys);
    redo->setEnabled(false);
    connect(preview_, &PreviewPanel::history_changed, this, [undo, redo](bool can_undo, bool can_redo) {
        undo->setEnabled(can_undo);
        redo->setEnabled(can_redo);
    });
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName("help_menu");
    QAction* about = help->addAction(QStringLiteral("&About Parcelwise"), this, [this] { show_about(desktop_, this); });
    about->setObjectName("about_action");
    // Shortcuts of menu actions work only where the actions belong to a
    // shown widget; the menu bar is one, but the window is what has focus.
    addActions({add, quit, undo, redo});
    outer->setMenuBar(bar);
}

void SplitterApp::_fill_recent_menu() {
    recent_menu_->clear();
    const QStringList recent = load_recent_files();
    for (const QString& path : recent) {
        QAction* a = recent_menu_->addAction(QDir::toNativeSeparators(path), this, [this, path] { _add({path}); });
        a->setEnabled(QFileInfo(path).isFile());
    }
    if (recent.isEmpty()) {
        recent_menu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
        return;
    }
    recent_menu_->addSeparator();
    recent_menu_->addAction(QStringLiteral("Clear list"), this, [] { clear_recent_files(); });
}

void SplitterApp::_build_header(QBoxLayout* outer) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 6);
    row->setSpacing(0);
    auto* title = new QLabel(APP_TITLE);
    title->setObjectName("title_lbl");
    set_role(title, role::TITLE);
    auto* subtitle = new QLabel(QStringLiteral("   Split shipping labels and tax invoices into separate PDFs"));
    subtitle->setObjectName("subtitle_lbl");
    set_role(subtitle, role::BG_LABEL);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(HINT_TEXT));
    subtitle->setContentsMargins(0, 6, 0, 0);  // sits lower than the title
    row->addWidget(title);
    row->addWidget(subtitle);
    row->addStretch(1);
    outer->addWidget(header);
}

void SplitterApp::_build_body(QBoxLayout* outer) {
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(14, 0, 14, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);

    input_ = new InputPanel;
    preview_ = new PreviewPanel(look_);
    settings_ = new SettingsPanel(look_, desktop_, [this]() -> const PageResult* {
        const auto& r = preview_->last_result();
        return r ? &*r : nullptr;
    });
    grid->addWidget(input_, 0, 0);
    grid->addWidget(preview_, 0, 1);
    grid->addWidget(settings_, 0, 2);
    // Minimum widths of the side columns; they grow only to what their
    // controls need, the preview takes the rest.
    grid->setColumnMinimumWidth(0, px(250));
    grid->setColumnMinimumWidth(2, px(300));
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 0);
    grid->setRowStretch(0, 1);
    outer->addWidget(body, 1);

    // The order of the outputs and the pick list change nothing on a page, so
    // the preview and its checks never see them and choosing them redoes
    // no page.
    preview_->set_config_source([this] {
        SplitConfig c = settings_->cfg();
        c.order = OutputOrder::Files;
        c.picklist = false;
        return c;
    });
    connect(input_->add_files_button(), &QPushButton::clicked, this, &SplitterApp::add_files);
    connect(input_->add_folder_button(), &QPushButton::clicked, this, &SplitterApp::add_folder);
    connect(input_->remove_button(), &QPushButton::clicked, this, &SplitterApp::remove_selected);
    connect(input_->clear_button(), &QPushButton::clicked, this, &SplitterApp::clear_files);
    connect(input_, &InputPanel::user_selected, this, &SplitterApp::load_selected);
    // Every file queued, however it came, joins the recent files.
    connect(
        input_->list()->model(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) { note_recent_files(files_.mid(first, last - first + 1)); });
    connect(settings_, &SettingsPanel::analysis_changed, preview_, &PreviewPanel::refresh);
    connect(settings_, &SettingsPanel::output_folder_chosen, this, &SplitterApp::scan_outputs);
    connect(preview_, &PreviewPanel::redrawn, settings_, [this] {
        settings_->_sync_match();
        settings_->_sync_nup();
    });
    connect(preview_, &PreviewPanel::status_message, this, &SplitterApp::set_status);
    connect(preview_, &PreviewPanel::edited, this, &SplitterApp::_note_edit);
    connect(settings_, &SettingsPanel::outputs_changed, this, &SplitterApp::_note_edit);
}

void SplitterApp::_build_footer(QBoxLayout* outer) {
    auto* footer = new QWidget;
    // On a narrow screen the progress bar and the status line go on to a
    // second line rather than cutting the buttons' captions.
    auto* row = new FlowLayout(footer, 6);
    row->setContentsMargins(14, 0, 14, 12);
    // clang-format off
    auto button = [](const QString& text, const char* name, bool enabled) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setEnabled(enabled);
        return b;
    };
    // clang-format on
    go_btn_ = button(QStringLiteral("Split PDFs"), "go_btn", true);
    set_role(go_btn_, role::GO);
    print_lab_btn_ = button(QStringLiteral("Print labels..."), "print_lab_btn", false);
    print_inv_btn_ = button(QStringLiteral("Print invoices..."), "print_inv_btn", false);
    print_all_btn_ = button(QStringLiteral("Print all..."), "print_all_btn", false);
    view_btn_ = button(QStringLiteral("View output..."), "view_btn", false);
    open_btn_ = button(QStringLiteral("Open output folder"), "open_btn", false);
    prog_ = new QProgressBar;
    prog_->setObjectName("prog");
    prog_->setFixedWidth(px(230));
    prog_->setRange(0, 1);
    prog_->setValue(0);
    prog_->setTextVisible(false);
    status_ = new QLabel(QStringLiteral("Add a PDF to begin."));
    status_->setObjectName("status");
    set_role(status_, role::BG_LABEL);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(STATUS_TEXT));

    row->add(go_btn_);
    row->add(print_lab_btn_, 8);
    row->add(print_inv_btn_, 4);
    row->add(print_all_btn_, 8);
    row->add(view_btn_, 12);
    row->add(open_btn_, 6);
    row->add(prog_, 18);
    row->add(status_, 12);
    outer->addWidget(footer);

    connect(go_btn_, &QPushButton::clicked, this, [this] { run_split(); });
    connect(print_lab_btn_, &QPushButton::clicked, this, [this] { open_print(Stream::Labels); });
    connect(print_inv_btn_, &QPushButton::clicked, this, [this] { open_print(Stream::Invoices); });
    connect(print_all_btn_, &QPushButton::clicked, this, &SplitterApp::open_print_all);
    connect(view_btn_, &QPushButton::clicked, this, [this] { open_viewer(); });
    connect(open_btn_, &QPushButton::clicked, this, [this] { open_out(); });
}

void SplitterApp::_install_shortcuts() {
    auto* page_up = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
    connect(page_up, &QShortcut::activated, preview_, [this] { preview_->step(-1); });
    auto* page_down = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
    connect(page_down, &QShortcut::activated, preview_, [this] { preview_->step(+1); });
    // Home and End go to the first and last page; a line edit with the
    // focus keeps them for its cursor (it overrides shortcuts).
    auto* home = new QShortcut(QKeySequence(Qt::Key_Home), this);
    connect(home, &QShortcut::activated, preview_, [this] { preview_->show_page(0); });
    auto* end = new QShortcut(QKeySequence(Qt::Key_End), this);
    connect(end, &QShortcut::activated, preview_, [this] { preview_->show_page(INT_MAX); });
    // Enter splits, as a dialog's default button would, in keyPressEvent:
    // not as a shortcut, which would take the key before the focused control
    // (an open drop-down list makes its choice with it).

    // From the queue straight to the actions on it, then the queue's own
    // buttons; the preview and the settings follow as they are laid out.
    QWidget* chain[] = {input_->list(),
                        go_btn_,
                        print_lab_btn_,
                        print_inv_btn_,
                        print_all_btn_,
                        view_btn_,
                        open_btn_,
                        input_->add_files_button(),
                        input_->add_folder_button(),
                        input_->remove_button(),
                        input_->clear_button()};
    for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void SplitterApp::keyPressEvent(QKeyEvent* event) {
    // Only what the focused control left unused comes here.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
        // While a split runs the button is off and so is Enter.
        if (go_btn_->isEnabled() && !QApplication::activePopupWidget()) go_btn_->animateClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

SplitConfig SplitterApp::cfg() const { return settings_->cfg(); }

void SplitterApp::set_status(const QString& text) { status_->setText(text); }

void SplitterApp::open_out(QWidget* over) {
    const QString folder = settings_->out_box()->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    open_or_tell(desktop_, over ? over : this, folder);
}

namespace {

QStringList dropped_pdfs(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && is_pdf_name(url.toLocalFile())) out << url.toLocalFile();
    return out;
}

}  // namespace

void SplitterApp::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_pdfs(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void SplitterApp::dropEvent(QDropEvent* event) {
    const QStringList pdfs = dropped_pdfs(event->mimeData());
    if (pdfs.isEmpty()) return;
    event->acceptProposedAction();
    _add(pdfs);
}

}  // namespace pw::app
