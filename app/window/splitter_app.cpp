#include "window/splitter_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/shell_geometry.h"
#include "printers.h"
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
    _build_footer(outer);
    _install_shortcuts();
    setAcceptDrops(true);
}

SplitterApp::~SplitterApp() {
    // The jobs first, so that none reports to what goes next; then the
    // windows that hold references into this one (print dialogs, the
    // viewer), while the members they refer to still exist.
    jobs_.stop_all();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isWindow()) delete child;
}

void SplitterApp::closeEvent(QCloseEvent* event) {
    jobs_.stop_all();
    QWidget::closeEvent(event);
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

    preview_->set_config_source([this] { return settings_->cfg(); });
    connect(input_->add_files_button(), &QPushButton::clicked, this, &SplitterApp::add_files);
    connect(input_->add_folder_button(), &QPushButton::clicked, this, &SplitterApp::add_folder);
    connect(input_->remove_button(), &QPushButton::clicked, this, &SplitterApp::remove_selected);
    connect(input_->clear_button(), &QPushButton::clicked, this, &SplitterApp::clear_files);
    connect(input_, &InputPanel::user_selected, this, &SplitterApp::load_selected);
    connect(settings_, &SettingsPanel::analysis_changed, preview_, &PreviewPanel::refresh);
    connect(settings_, &SettingsPanel::output_folder_chosen, this, &SplitterApp::scan_outputs);
    connect(preview_, &PreviewPanel::redrawn, settings_, [this] {
        settings_->_sync_match();
        settings_->_sync_nup();
    });
    connect(preview_, &PreviewPanel::status_message, this, &SplitterApp::set_status);
}

void SplitterApp::_build_footer(QBoxLayout* outer) {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 0, 14, 12);
    row->setSpacing(0);
    auto add = [row](QWidget* w, int left, int right) {
        if (left > 0) row->addSpacing(left);
        row->addWidget(w);
        if (right > 0) row->addSpacing(right);
    };
    auto button = [](const QString& text, const char* name, bool enabled) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setEnabled(enabled);
        return b;
    };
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

    add(go_btn_, 0, 0);
    add(print_lab_btn_, 8, 0);
    add(print_inv_btn_, 4, 4);
    add(print_all_btn_, 4, 4);
    add(view_btn_, 8, 0);
    add(open_btn_, 6, 6);
    add(prog_, 12, 12);
    add(status_, 0, 0);
    row->addStretch(1);
    outer->addWidget(footer);

    connect(go_btn_, &QPushButton::clicked, this, &SplitterApp::run_split);
    connect(print_lab_btn_, &QPushButton::clicked, this, [this] { open_print(QStringLiteral("labels")); });
    connect(print_inv_btn_, &QPushButton::clicked, this, [this] { open_print(QStringLiteral("invoices")); });
    connect(print_all_btn_, &QPushButton::clicked, this, &SplitterApp::open_print_all);
    connect(view_btn_, &QPushButton::clicked, this, [this] { open_viewer(); });
    connect(open_btn_, &QPushButton::clicked, this, &SplitterApp::open_out);
}

void SplitterApp::_install_shortcuts() {
    auto* page_up = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
    connect(page_up, &QShortcut::activated, preview_, [this] { preview_->step(-1); });
    auto* page_down = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
    connect(page_down, &QShortcut::activated, preview_, [this] { preview_->step(+1); });
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, &SplitterApp::add_files);
}

SplitConfig SplitterApp::cfg() const { return settings_->cfg(); }

void SplitterApp::set_status(const QString& text) { status_->setText(text); }

void SplitterApp::open_out() {
    const QString folder = settings_->out_box()->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    desktop_.open_path(folder);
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
