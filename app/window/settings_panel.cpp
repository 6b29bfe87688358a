/*
 * Builds the column of settings controls and translates between them, the engine's SplitConfig and
 * the stored preferences. The widgets themselves hold the state: cfg() reads them afresh on each
 * call, and values() and apply() copy them to and from a map keyed by object name, which
 * save_to(), restore_from() and restore_defaults() share. Controls are built first, with their
 * starting values, and connected afterwards. From then on a change refreshes the hints that depend
 * on it and emits analysis_changed, outputs_changed or both.
 */
#include "window/settings_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/text_util.h"
#include "platform/desktop.h"
#include "platform/theme.h"
#include "widgets/margin_box.h"
#include "window/settings_hints.h"

namespace pw::app {

namespace {

// The slider works in tenths of a percent so that its value is continuous
// for the user while QSlider itself counts whole steps.
constexpr int RATIO_STEPS_PER_PERCENT = 10;

// The length is passed along because a string_view need not end in a null character.
QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The on-screen names of a setting's choices, in the engine's table order.
template <class E>
QStringList screen_names() {
    // These texts are also what chosen() looks up again through from_screen, so the list and the
    // lookup must use the same column of the table.
    QStringList out;
    for (const auto& row : name_table<E>()) out << qt_text(row.screen);
    return out;
}

// The choice a drop-down shows; the engine's default for a text it does not
// know (the lists hold the table's names only, so that cannot happen).
template <class E>
E chosen(const QComboBox* box, E fallback) {
    return from_screen<E>(box->currentText().toStdString()).value_or(fallback);
}
// A text that names no page choice falls back to a default-constructed PageChoice; chosen_tiling()
// does the same with Tiling.
PageChoice chosen_page(const QComboBox* box) {
    return PageChoice::named(box->currentText().toStdString()).value_or(PageChoice());
}
Tiling chosen_tiling(const QComboBox* box) {
    return Tiling::named(box->currentText().toStdString()).value_or(Tiling());
}

QStringList qt_list(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& n : names) out << QString::fromStdString(n);
    return out;
}

QStringList preset_names() {
    QStringList out;
    for (const auto& p : PAGE_PRESETS) out << qt_text(p.name);
    return out;
}

// The object name does more than label the widget: the tooltips are found by it, and values() uses
// it as the key under which the choice is stored. An initial text that is not among the choices
// leaves the first entry selected, since setCurrentText() ignores unknown texts in a list that
// cannot be edited.
QComboBox* drop_down(const QStringList& choices, const QString& initial, const char* name, int chars = 0) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->addItems(choices);
    c->setCurrentText(initial);
    // Sized by a character count, not by the longest choice, so the panel
    // keeps its width; the open list still shows every choice whole.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Without a count of its own a list gets room for 8 characters.
    c->setMinimumContentsLength(chars > 0 ? chars : 8);
    // Focus comes by Tab or click but not by the wheel, which belongs to the panel's scrolling.
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

QLabel* plain_label(const QString& text) { return new QLabel(text); }

QLabel* hint_label(const QString& text) {
    auto* l = new QLabel(text);
    set_role(l, role::HINT);
    return l;
}

// A hint that wraps at a fixed width. Layouts ask for the height at the
// width they offer, which can exceed the label's maximum width; the label
// answers for the width it will really have, so its lines never overlap the
// control below it.
class WrappedHint : public QLabel {
public:
    explicit WrappedHint(int wrap_width) {
        set_role(this, role::HINT);
        setWordWrap(true);
        setMaximumWidth(wrap_width);
    }
    // With a maximum width of 270 and an offer of 300, the height is worked out for 270. Measured
    // at 300 the text might need one line fewer than it really takes.
    int heightForWidth(int w) const override { return QLabel::heightForWidth(std::min(w, maximumWidth())); }
};

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(CANVAS_BORDER));
    return line;
}

// Lays the parts out from left to right, each with its own gap in front; parts beyond the end of
// the gap list get none. The part at stretch_index takes the spare width, as the slider does in
// {v_ratio_, ratio_lbl_} with index 0. With no such index an empty stretch at the end keeps the
// parts together at the left.
QWidget* row_of(std::initializer_list<QWidget*> parts, std::initializer_list<int> gaps_before, int stretch_index = -1) {
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto gap = gaps_before.begin();
    int i = 0;
    for (QWidget* w : parts) {
        const int g = gap != gaps_before.end() ? *gap++ : 0;
        if (g > 0) lay->addSpacing(g);
        lay->addWidget(w, i == stretch_index ? 1 : 0);
        ++i;
    }
    if (stretch_index < 0) lay->addStretch(1);
    return row;
}

// Adds `w` to the settings' column with `above` and `below` pixels of room;
// a control not `full_width` keeps its own width at the left.
void place(QVBoxLayout* col, QWidget* w, int above, int below, bool full_width = false) {
    if (above > 0) col->addSpacing(above);
    // An empty alignment lets the widget fill the column, which wrapped hints and rows with a
    // stretching part rely on.
    col->addWidget(w, 0, full_width ? Qt::Alignment() : Qt::AlignLeft);
    if (below > 0) col->addSpacing(below);
}

// The settings' viewport: its natural size is fixed, but it is never
// narrower than its widest control needs (captions do not wrap), so nothing
// is cut off at the right whatever the width of the font in use.
class ControlsViewport : public QScrollArea {
public:
    explicit ControlsViewport(QSize natural) : natural_(natural) {}

    // The scroll bar's width is counted whether or not the bar is on show, so its appearance does
    // not cover the controls. This matters because the horizontal bar is switched off and could
    // not bring hidden parts into reach.
    QSize minimumSizeHint() const override {
        const int content = widget() ? widget()->minimumSizeHint().width() : 0;
        return {content + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
                QScrollArea::minimumSizeHint().height()};
    }
    QSize sizeHint() const override {
        return {std::max(natural_.width(), minimumSizeHint().width()), natural_.height()};
    }

private:
    QSize natural_;
};

}  // namespace

// Reads the margin as typed. Blank text means 0; anything else must be one finite number, or an
// Error carrying the text is thrown. cfg() passes that exception on to its caller, while apply()
// catches it.
double parse_margin(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0.0;
    bool ok = false;
    const double v = t.toDouble(&ok);  // C locale: "5.5", never "5,5"
    // Qt reads "inf" and "nan" as valid numbers, so the conversion flag alone would let them
    // through.
    if (!ok || !std::isfinite(v))
        throw Error("The margin must be a number of points; \"" + text.toStdString() + "\" is not a number.");
    return v;
}

SettingsPanel::SettingsPanel(const Look& look, Desktop& desktop, std::function<const PageResult*()> last_result,
                             QWidget* parent)
    : QGroupBox(parent), look_(look), desktop_(desktop), last_result_(std::move(last_result)) {
    _build_options();
    // Taken as soon as the controls stand at their starting values and before apply() can change
    // any of them; restore_defaults() puts back exactly this map.
    defaults_ = values();
    static const struct {
        const char* name;
        const char* tip;
    } TIPS[] = {
        {"v_mode", "How the cut between label and invoice is found on each page"},
        {"v_ratio", "Where the cut falls, as a share of the page height, when nothing else finds it"},
        {"v_pos_auto", "Tell from the words on the page which half is the label"},
        {"v_pos_top", "The label is always the upper half"},
        {"v_pos_bottom", "The label is always the lower half"},
        {"v_tight", "Crop each half to what is printed on it"},
        {"v_margin", "White space kept around the trimmed content, in points"},
        {"v_mklab", "Write the labels PDF"},
        {"v_lpage", "Page size of the labels PDF"},
        {"v_lrot",
         "Turn of each label, in degrees counter-clockwise (+90 = a quarter turn to the left); "
         "auto turns it to suit the page"},
        {"v_mkinv", "Write the invoices PDF"},
        {"v_ipage", "Page size of the invoices PDF"},
        {"v_irot",
         "Turn of each invoice, in degrees counter-clockwise (+90 = a quarter turn to the left); "
         "auto turns it to suit the page"},
        {"match_btn", "Put each invoice on its label's page size"},
        {"nup_btn", "Pack several labels and invoices on each A4 sheet"},
        {"v_sheet", "Sheet the crops are tiled onto"},
        {"v_lnup", "Labels on each sheet"},
        {"v_inup", "Invoices on each sheet"},
        {"v_guides", "Draw dashed lines to cut the sheets along"},
        {"v_out", "Folder the PDFs are written to"},
        {"pick_out_btn", "Choose the output folder"},
        {"v_combine", "One labels.pdf and one invoices.pdf for the whole queue, else a pair per input file"},
        {"v_order",
         "Order of the labels in the outputs; each invoice keeps its label's place, so label and "
         "invoice number N are always the same order"},
        {"v_picklist",
         "Also write picklist.pdf beside the outputs: quantity and orders per SKU or product, "
         "most first"},
    };
    // Widgets are found by object name because some of them, such as the radio buttons and the
    // folder button, have no member of their own. A name that finds nothing is skipped, so a
    // renamed control loses its tip without any error.
    for (const auto& t : TIPS)
        if (QWidget* w = findChild<QWidget*>(QLatin1String(t.name))) w->setToolTip(QString::fromUtf8(t.tip));
}

// The order of the steps matters: tiling needs the page-size lists made by the outputs part,
// connecting needs all the controls, and the event filter reaches only the widgets that exist when
// it is installed.
void SettingsPanel::_build_options() {
    setTitle(QStringLiteral(" Settings "));
    setObjectName("settings_panel");
    set_role(this, role::TITLED);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(8, 8, 2, 8);
    frame->setSpacing(0);

    scroll_ = new ControlsViewport(QSize(look_.px(272), look_.px(260)));
    scroll_->setObjectName("settings_scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The controls always take the viewport's width; the scrollable height is
    // whatever they need, recomputed by the layout on every size change.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setProperty("role", QString::fromLatin1(role::CARD));
    frame->addWidget(scroll_);

    auto* card = new QFrame;
    card->setObjectName("settings_card");
    set_role(card, role::CARD);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(0);

    _build_detection(col);
    place(col, separator(), 6, 6, true);
    _build_outputs(col);
    place(col, separator(), 6, 6, true);
    _build_tiling(col);
    place(col, separator(), 6, 6, true);
    _build_output_folder(col);
    col->addStretch(1);

    scroll_->setWidget(card);
    // Connected only now, so that setting the starting values above emits nothing from this panel.
    // The build steps call the _sync functions themselves to fill in the first hints.
    _connect_controls();

    // The wheel scrolls the panel wherever the pointer is over it, also
    // above a drop-down, the slider or the margin box, which would otherwise
    // take the notch and change a setting by accident.
    scroll_->viewport()->installEventFilter(this);
    card->installEventFilter(this);
    // The search goes through all levels, so the rows, the labels and the line edit inside the
    // margin box are covered too. A control added to the card after this point would need the
    // filter installed on it separately.
    for (QWidget* w : card->findChildren<QWidget*>()) w->installEventFilter(this);
}

void SettingsPanel::_build_detection(QVBoxLayout* col) {
    place(col, plain_label(QStringLiteral("Detection")), 0, 0);
    v_mode_ = drop_down(screen_names<DetectionMode>(), "checked", "v_mode");
    place(col, v_mode_, 2, 0, true);
    // Follows the mode picked (_sync_mode_hint); wraps for the longer ones.
    mode_hint_ = new WrappedHint(look_.px(270));
    mode_hint_->setObjectName("mode_hint");
    place(col, mode_hint_, 1, 8, true);
    // Called by hand because the list is not connected yet.
    _sync_mode_hint();

    place(col, plain_label(QStringLiteral("Ratio fallback (% of page height)")), 0, 0);
    v_ratio_ = new QSlider(Qt::Horizontal);
    v_ratio_->setObjectName("v_ratio");
    // In slider steps the range is 100 to 900, one arrow key moves 10 (1%), a page step 50 (5%),
    // and the start is 460 (46%). Dragging can stop on any step between.
    v_ratio_->setRange(10 * RATIO_STEPS_PER_PERCENT, 90 * RATIO_STEPS_PER_PERCENT);
    v_ratio_->setSingleStep(RATIO_STEPS_PER_PERCENT);
    v_ratio_->setPageStep(5 * RATIO_STEPS_PER_PERCENT);
    v_ratio_->setValue(46 * RATIO_STEPS_PER_PERCENT);
    ratio_lbl_ = plain_label(QStringLiteral("46%"));
    ratio_lbl_->setObjectName("ratio_lbl");
    // A fixed width keeps the slider from changing length as the number beside it changes.
    ratio_lbl_->setFixedWidth(chars_wide(ratio_lbl_, 5));
    place(col, row_of({v_ratio_, ratio_lbl_}, {0, 6}, 0), 2, 8, true);

    place(col, plain_label(QStringLiteral("Label is on the")), 0, 0);
    v_pos_ = new QButtonGroup(this);
    auto* pos_auto = new QRadioButton(QStringLiteral("Auto"));
    auto* pos_top = new QRadioButton(QStringLiteral("Top"));
    auto* pos_bottom = new QRadioButton(QStringLiteral("Bottom"));
    const std::pair<QRadioButton*, const char*> positions[] = {
        {pos_auto, "auto"}, {pos_top, "top"}, {pos_bottom, "bottom"}};
    // Each button carries two texts: the object name, which values() stores, and the "value"
    // property, which cfg() turns into a LabelPosition. Changing the first affects saved settings,
    // changing the second affects the engine's choice.
    for (const auto& [button, value] : positions) {
        button->setObjectName(QStringLiteral("v_pos_") + value);
        button->setProperty("value", QString::fromLatin1(value));
        v_pos_->addButton(button);
    }
    pos_auto->setChecked(true);
    place(col, row_of({pos_auto, pos_top, pos_bottom}, {0, 8, 8}), 2, 8, true);

    v_tight_ = new QCheckBox(QStringLiteral("Trim to content (remove blank margins)"));
    v_tight_->setObjectName("v_tight");
    v_tight_->setChecked(true);
    place(col, v_tight_, 0, 0);

    v_margin_ = new MarginBox(0, 40, 1, QStringLiteral("6"));
    v_margin_->setObjectName("v_margin");
    v_margin_->setFixedWidth(chars_wide(v_margin_, 6) + 28);
    place(col, row_of({plain_label(QStringLiteral("Margin")), v_margin_, hint_label(QStringLiteral("pt"))}, {0, 6, 6}),
          2, 8, true);
}

void SettingsPanel::_build_outputs(QVBoxLayout* col) {
    v_mklab_ = new QCheckBox(QStringLiteral("Create labels PDF"));
    v_mklab_->setObjectName("v_mklab");
    v_mklab_->setChecked(true);
    place(col, v_mklab_, 0, 0);
    // The label list offers the page presets only. The invoice list below has choices of its own,
    // among which toggle_match() expects to find both MATCH_LABEL and "source".
    v_lpage_ = drop_down(preset_names(), "source", "v_lpage", 18);
    v_lrot_ = drop_down(screen_names<Rotation>(), "0", "v_lrot", 6);
    place(col, row_of({v_lpage_, v_lrot_}, {0, 5}), 2, 8, true);

    v_mkinv_ = new QCheckBox(QStringLiteral("Create invoices PDF"));
    v_mkinv_->setObjectName("v_mkinv");
    v_mkinv_->setChecked(true);
    place(col, v_mkinv_, 0, 0);
    v_ipage_ = drop_down(qt_list(INVOICE_PAGE_CHOICES), "source", "v_ipage", 18);
    v_irot_ = drop_down(screen_names<Rotation>(), "0", "v_irot", 6);
    place(col, row_of({v_ipage_, v_irot_}, {0, 5}), 2, 4, true);

    match_btn_ = new QPushButton;
    match_btn_->setObjectName("match_btn");
    place(col, match_btn_, 0, 1, true);
    match_hint_ = new WrappedHint(look_.px(270));
    match_hint_->setObjectName("match_hint");
    place(col, match_hint_, 0, 8, true);  // wrapped texts need the width to wrap in
    // Needs the button and hint made just above as well as the page and rotation lists it reads.
    _sync_match();
}

void SettingsPanel::_build_tiling(QVBoxLayout* col) {
    place(col, plain_label(QStringLiteral("Print several per sheet")), 0, 0);
    nup_btn_ = new QPushButton;
    nup_btn_->setObjectName("nup_btn");
    place(col, nup_btn_, 2, 1, true);
    nup_hint_ = new WrappedHint(look_.px(270));
    nup_hint_->setObjectName("nup_hint");
    place(col, nup_hint_, 0, 4, true);
    auto tiling_row = [&](const QString& caption, QComboBox* combo) {
        auto* cap = plain_label(caption);
        // Both the caption's fixed width and the stretch on the drop-down are needed for the three
        // lists to start and end at the same place.
        cap->setFixedWidth(chars_wide(cap, 16));
        place(col, row_of({cap, combo}, {0, 0}, 1), 1, 1, true);
    };
    v_sheet_ = drop_down(qt_list(SHEET_CHOICES), "A4 portrait", "v_sheet");
    tiling_row(QStringLiteral("Sheet"), v_sheet_);
    v_lnup_ = drop_down(qt_list(NUP_CHOICES), QString::fromStdString(NUP_OFF), "v_lnup");
    tiling_row(QStringLiteral("Labels per sheet"), v_lnup_);
    v_inup_ = drop_down(qt_list(NUP_CHOICES), QString::fromStdString(NUP_OFF), "v_inup");
    tiling_row(QStringLiteral("Invoices per sheet"), v_inup_);
    v_guides_ = new QCheckBox(QStringLiteral("Dashed cut guides between cells"));
    v_guides_->setObjectName("v_guides");
    v_guides_->setChecked(true);
    place(col, v_guides_, 2, 8);
    // This also switches the two page-size lists on or off, and _sync_nup() does not test those
    // for null, so _build_outputs() must have run before.
    _sync_nup();
}

void SettingsPanel::_build_output_folder(QVBoxLayout* col) {
    place(col, plain_label(QStringLiteral("Output folder")), 0, 0);
    v_out_ = new QLineEdit;
    v_out_->setObjectName("v_out");
    auto* pick = new QPushButton(QStringLiteral("..."));
    // No member is kept for this button; _connect_controls() finds it again by this name, so the
    // two must change together.
    pick->setObjectName("pick_out_btn");
    pick->setFixedWidth(chars_wide(pick, 3) + 22);
    place(col, row_of({v_out_, pick}, {0, 4}, 0), 2, 6, true);
    v_combine_ = new QCheckBox(QStringLiteral("Merge all input files into one labels.pdf / invoices.pdf"));
    v_combine_->setObjectName("v_combine");
    v_combine_->setChecked(true);
    place(col, v_combine_, 0, 0);
    auto* order_cap = plain_label(QStringLiteral("Order labels"));
    v_order_ = drop_down(screen_names<OutputOrder>(), QStringLiteral("as in the files"), "v_order", 12);
    place(col, row_of({order_cap, v_order_}, {0, 6}), 6, 2, true);
    v_picklist_ = new QCheckBox(QStringLiteral("Write pick list"));
    v_picklist_->setObjectName("v_picklist");
    place(col, v_picklist_, 0, 0);
    auto* restore = new QPushButton(QStringLiteral("Restore defaults"));
    restore->setObjectName("restore_defaults_btn");
    restore->setToolTip(QStringLiteral("Put every setting above back to how the program first starts"));
    place(col, restore, 8, 0);
    connect(restore, &QPushButton::clicked, this, &SettingsPanel::restore_defaults);
}

void SettingsPanel::_connect_controls() {
    // Qt calls slots in the order they were connected, so the hint already fits the new mode when
    // listeners hear of the change.
    connect(v_mode_, &QComboBox::currentIndexChanged, this, &SettingsPanel::_sync_mode_hint);
    connect(v_mode_, &QComboBox::currentIndexChanged, this, &SettingsPanel::analysis_changed);
    connect(v_ratio_, &QSlider::valueChanged, this, &SettingsPanel::_ratio_moved);
    // Picking another button toggles two of them, the old one off and the new one on. Reacting
    // only to the one switched on gives a single signal for each pick; the same test is used for
    // outputs_changed below.
    connect(v_pos_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked) emit analysis_changed();
    });
    connect(v_tight_, &QCheckBox::toggled, this, &SettingsPanel::analysis_changed);
    // The margin has two sources of change: the box's stepped signal leads to analysis_changed,
    // while each change of text in its line edit leads to outputs_changed further down.
    connect(v_margin_, &MarginBox::stepped, this, &SettingsPanel::analysis_changed);
    // The match hint quotes the size a label is written at, which depends on the label's page and
    // rotation, and it depends on whether the invoice page is set to match. The invoice rotation
    // plays no part in the text and is not connected.
    connect(v_lpage_, &QComboBox::currentTextChanged, this, &SettingsPanel::_sync_match);
    connect(v_lrot_, &QComboBox::currentTextChanged, this, &SettingsPanel::_sync_match);
    connect(v_ipage_, &QComboBox::currentTextChanged, this, &SettingsPanel::_sync_match);
    connect(match_btn_, &QPushButton::clicked, this, &SettingsPanel::toggle_match);
    connect(nup_btn_, &QPushButton::clicked, this, &SettingsPanel::toggle_nup);
    connect(v_sheet_, &QComboBox::currentTextChanged, this, &SettingsPanel::_sync_nup);
    connect(v_lnup_, &QComboBox::currentTextChanged, this, &SettingsPanel::_sync_nup);
    connect(v_inup_, &QComboBox::currentTextChanged, this, &SettingsPanel::_sync_nup);
    connect(findChild<QPushButton*>(QStringLiteral("pick_out_btn")), &QPushButton::clicked, this,
            &SettingsPanel::pick_out);
    // A control may be connected more than once: the mode list, for instance, refreshes its hint,
    // emits analysis_changed and then emits outputs_changed. A new setting has to join these lists
    // to be announced, and those in values() and apply() to be kept.
    for (QComboBox* box : {v_mode_, v_lpage_, v_lrot_, v_ipage_, v_irot_, v_sheet_, v_lnup_, v_inup_, v_order_})
        connect(box, &QComboBox::currentIndexChanged, this, &SettingsPanel::outputs_changed);
    for (QCheckBox* box : {v_tight_, v_mklab_, v_mkinv_, v_guides_, v_combine_, v_picklist_})
        connect(box, &QCheckBox::toggled, this, &SettingsPanel::outputs_changed);
    connect(v_ratio_, &QSlider::valueChanged, this, &SettingsPanel::outputs_changed);
    connect(v_pos_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked) emit outputs_changed();
    });
    if (QLineEdit* margin = v_margin_->findChild<QLineEdit*>())
        connect(margin, &QLineEdit::textChanged, this, &SettingsPanel::outputs_changed);
}

bool SettingsPanel::eventFilter(QObject* watched, QEvent* event) {
    // Fonts arrive with the style sheet after construction: let the viewport
    // ask for its width again whenever the controls' layout changes.
    if (event->type() == QEvent::LayoutRequest && watched == scroll_->widget()) scroll_->updateGeometry();
    // Other events go on as usual; from here down only the wheel is dealt with.
    if (event->type() != QEvent::Wheel) return QGroupBox::eventFilter(watched, event);
    // An open drop-down list is a window of its own and scrolls itself.
    if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() != window()) return false;
    // Touchpads and fine wheels send parts of a notch, so what is left over is carried to the next
    // event. Three deltas of 50 add up to 150, which makes one notch of 120 and leaves 30.
    // Division and remainder both round toward zero, so -150 gives -1 and leaves -30 in the same
    // way.
    const auto* wheel = static_cast<QWheelEvent*>(event);
    wheel_remainder_ += wheel->angleDelta().y();
    const int notches = wheel_remainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheel_remainder_ %= QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) {
        // A notch away from the user (positive delta) scrolls up.
        QScrollBar* bar = scroll_->verticalScrollBar();
        // The scroll bar holds the value to its own range, so no check for the ends is needed.
        bar->setValue(bar->value() - notches * look_.px(30));
    }
    // Marks the event as handled, so the control under the pointer does not see it, even when the
    // movement was too small to scroll yet.
    return true;
}

// 463 steps are 46.3 percent; dividing as a double keeps the tenth.
double SettingsPanel::_ratio_percent() const { return double(v_ratio_->value()) / RATIO_STEPS_PER_PERCENT; }

// The text shows a whole percent while the setting keeps its tenths: at 463 steps the label reads
// "46%", but cfg() uses 0.463.
void SettingsPanel::_ratio_moved() {
    ratio_lbl_->setText(QString::number(round_half_even(_ratio_percent())) + "%");
    emit analysis_changed();
}

bool SettingsPanel::combine() const { return v_combine_->isChecked(); }

bool SettingsPanel::makes_labels() const { return v_mklab_->isChecked(); }

bool SettingsPanel::makes_invoices() const { return v_mkinv_->isChecked(); }

// Collects the settings from the controls as they stand. It throws when the margin text is not a
// number, so every caller must expect that. Fields with no control here, such as manual cuts, page
// holds, the sheet margin and the gutter, keep SplitConfig's defaults.
SplitConfig SettingsPanel::cfg() const {
    SplitConfig c;
    c.mode = chosen(v_mode_, DetectionMode::Checked);
    // The slider can only give 0.10 to 0.90, so these wider bounds change nothing unless its range
    // is widened.
    c.ratio = std::clamp(_ratio_percent() / 100.0, 0.02, 0.98);
    c.tight_crop = v_tight_->isChecked();
    c.margin = parse_margin(v_margin_->text_value());
    // With no button checked the position stays at SplitConfig's own default; a value that is not
    // recognised becomes Auto.
    if (const QAbstractButton* b = v_pos_->checkedButton())
        c.label_position =
            from_screen<LabelPosition>(b->property("value").toString().toStdString()).value_or(LabelPosition::Auto);
    c.label_page = chosen_page(v_lpage_);
    c.invoice_page = chosen_page(v_ipage_);
    c.label_rotate = chosen(v_lrot_, Rotation::R0);
    c.invoice_rotate = chosen(v_irot_, Rotation::R0);
    c.make_labels = v_mklab_->isChecked();
    c.make_invoices = v_mkinv_->isChecked();
    c.label_nup = chosen_tiling(v_lnup_);
    c.invoice_nup = chosen_tiling(v_inup_);
    c.nup_sheet = chosen_page(v_sheet_);
    c.nup_guides = v_guides_->isChecked();
    c.order = chosen(v_order_, OutputOrder::Files);
    c.picklist = v_picklist_->isChecked();
    return c;
}

// Switches between invoices sized to their labels and invoices at their source size. Switching
// back always sets "source" and "0", not whatever was chosen before, and leaves the invoices box
// checked.
void SettingsPanel::toggle_match() {
    const QString match = QString::fromStdString(MATCH_LABEL);
    if (v_ipage_->currentText() == match) {
        v_ipage_->setCurrentText(QStringLiteral("source"));
        v_irot_->setCurrentText(QStringLiteral("0"));
    } else {
        v_ipage_->setCurrentText(match);
        v_irot_->setCurrentText(QStringLiteral("auto"));
        // Matching has an effect only when invoices are written, so that output is switched on as
        // well.
        v_mkinv_->setChecked(true);
    }
    // The page list calls this already when its text changes; the call here covers a list that did
    // not change.
    _sync_match();
}

// Sets the button's caption and the hint from the invoice page list, so picking the matching
// choice by hand and pressing the button end in the same display. It only reads the settings and
// emits nothing.
void SettingsPanel::_sync_match() {
    if (!match_btn_ || !match_hint_) return;
    const bool matches = chosen_page(v_ipage_).is_match_label();
    match_btn_->setText(matches ? QStringLiteral("✓  Invoice matches label size")
                                : QStringLiteral("Make invoice label-sized"));
    if (!matches) {
        match_hint_->setText(
            QStringLiteral("Invoices keep their own size. Click to put them on the same label stock as the labels."));
        return;
    }
    // There may be no callback, or no page result yet. The hint then leaves out the size and still
    // reads as a full sentence, because the size text brings its own leading space.
    const PageResult* r = last_result_ ? last_result_() : nullptr;
    const std::string size =
        r ? label_size_text(r->label_rect, chosen_page(v_lpage_), chosen(v_lrot_, Rotation::R0)) : std::string();
    match_hint_->setText(QStringLiteral("Each invoice is written at its label's page size%1 and turned to fit, so both "
                                        "PDFs print on the same stock. Click again to undo.")
                             .arg(QString::fromStdString(size)));
}

// Counts as on when either stream tiles: with labels off and invoices at 4, a click switches both
// off. Only when both are off does it set 4 labels, automatic invoices and the A4 portrait sheet,
// replacing any other sheet chosen.
void SettingsPanel::toggle_nup() {
    const QString off = QString::fromStdString(NUP_OFF);
    if (v_lnup_->currentText() != off || v_inup_->currentText() != off) {
        v_lnup_->setCurrentText(off);
        v_inup_->setCurrentText(off);
    } else {
        // Each of these changes runs _sync_nup() through its signal, so the hint passes through
        // states in between before the call at the end settles it.
        v_sheet_->setCurrentText(QStringLiteral("A4 portrait"));
        v_lnup_->setCurrentText(QStringLiteral("4"));
        v_inup_->setCurrentText(QString::fromStdString(NUP_AUTO));
    }
    _sync_nup();
}

// Brings the button, the hint and the two page-size lists into line with the tiling choices. The
// page-size lists are switched separately, so tiling only the labels still leaves the invoice page
// free to choose.
void SettingsPanel::_sync_nup() {
    if (!nup_btn_ || !nup_hint_ || !v_inup_ || !v_sheet_) return;
    const Tiling lab_choice = chosen_tiling(v_lnup_);
    const Tiling inv_choice = chosen_tiling(v_inup_);
    const bool tiling = lab_choice.tiles() || inv_choice.tiles();
    // A stream that tiles takes the sheet's size, not its page size (its
    // rotation still turns the crops in their cells): the page-size list
    // that has no effect is off, so nobody sets it and expects a change.
    v_lpage_->setEnabled(!lab_choice.tiles());
    v_ipage_->setEnabled(!inv_choice.tiles());
    nup_btn_->setText(tiling ? QStringLiteral("✓  Tiling onto sheets")
                             : QStringLiteral("A4 sheet: 4 labels + max invoices"));
    if (!tiling) {
        nup_hint_->setText(
            QStringLiteral("One crop per page. Click to pack 4 labels on an A4 sheet and fit as many "
                           "invoices as will go without shrinking."));
        return;
    }
    const PageChoice sheet = chosen_page(v_sheet_);
    QStringList parts;
    // Without a page result there is no crop to plan with, and the hint names only the sheet.
    // nup_plan() also returns nothing for a stream that does not tile or does not fit, and that
    // stream is then left out.
    if (const PageResult* r = last_result_ ? last_result_() : nullptr) {
        const std::string lab = nup_plan(r->label_rect, lab_choice, chosen(v_lrot_, Rotation::R0), sheet);
        const std::string inv = nup_plan(r->invoice_rect, inv_choice, chosen(v_irot_, Rotation::R0), sheet);
        if (!lab.empty()) parts << QString::fromStdString(lab) + " labels";
        if (!inv.empty()) parts << QString::fromStdString(inv) + " invoices";
    }
    // Labels at "4 (2x2)" and invoices at "6 (3x2)" give " - 4 (2x2) labels and 6 (3x2) invoices
    // per sheet"; a single stream is joined without the "and".
    const QString detail = parts.isEmpty() ? QString() : " - " + parts.join(" and ") + " per sheet";
    // Passing both texts in one arg() call replaces the two markers in a single pass, so a percent
    // sign inside the first text is not taken for a marker.
    nup_hint_->setText(QStringLiteral("Tiling onto %1%2. Page-size and rotation settings above are ignored while "
                                      "tiling. Click again to undo.")
                           .arg(qt_text(sheet.name()), detail));
}

void SettingsPanel::pick_out() {
    const QString folder = desktop_.pick_folder(this, QStringLiteral("Choose output folder"));
    // An empty result leaves the present folder alone and emits nothing.
    if (folder.isEmpty()) return;
    // Set before the signal, so a listener that reads the field finds the new folder.
    v_out_->setText(folder);
    emit output_folder_chosen();
}

void SettingsPanel::_sync_mode_hint() {
    mode_hint_->setText(QString::fromStdString(mode_hint(chosen(v_mode_, DetectionMode::Checked))));
}

namespace {

// QSettings takes the slash as a group separator, so the mode is kept as v_mode inside the group
// "settings".
const QString STORE_GROUP = QStringLiteral("settings/");

}  // namespace

// Copies the raw state of the controls, not the engine's values: list choices as their on-screen
// text, the margin as typed even if it is no number, and the position as a button's object name.
// The keys are object names, so renaming a control cuts it off from what was stored before. The
// output folder is not included.
QVariantMap SettingsPanel::values() const {
    QVariantMap out;
    for (const QComboBox* box : {v_mode_, v_lpage_, v_lrot_, v_ipage_, v_irot_, v_sheet_, v_lnup_, v_inup_, v_order_})
        out[box->objectName()] = box->currentText();
    for (const QCheckBox* chk : {v_tight_, v_mklab_, v_mkinv_, v_guides_, v_combine_, v_picklist_})
        out[chk->objectName()] = chk->isChecked();
    // Stored in slider steps, 460 for 46%, so a change to RATIO_STEPS_PER_PERCENT would alter the
    // meaning of saved values.
    out[v_ratio_->objectName()] = v_ratio_->value();
    out[v_margin_->objectName()] = v_margin_->text_value();
    if (const QAbstractButton* b = v_pos_->checkedButton()) out[QStringLiteral("v_pos")] = b->objectName();
    return out;
}

// Sets each control named in the map and leaves the others as they are, so a partial or older map
// is fine. The controls emit their usual signals on the way, which means listeners may be called
// several times before the last one below.
void SettingsPanel::apply(const QVariantMap& values) {
    auto take = [&](const QObject* control) { return values.value(control->objectName()); };
    // Choices are matched by their exact text rather than by position, so a reordered list still
    // restores correctly. A text no longer offered is passed over and the present choice stays.
    for (QComboBox* box : {v_mode_, v_lpage_, v_lrot_, v_ipage_, v_irot_, v_sheet_, v_lnup_, v_inup_, v_order_})
        if (const QVariant v = take(box); v.isValid())
            if (const int at = box->findText(v.toString(), Qt::MatchExactly); at >= 0) box->setCurrentIndex(at);
    for (QCheckBox* chk : {v_tight_, v_mklab_, v_mkinv_, v_guides_, v_combine_, v_picklist_})
        if (const QVariant v = take(chk); v.isValid()) chk->setChecked(v.toBool());
    if (const QVariant v = take(v_ratio_); v.isValid()) {
        bool ok = false;
        // The conversion also accepts digits kept as text; anything else clears ok and leaves the
        // slider alone. A stored 950 would end up as 900.
        const int steps = v.toInt(&ok);
        if (ok) v_ratio_->setValue(steps);  // held to the slider's range by the slider
    }
    if (const QVariant v = take(v_margin_); v.isValid()) {
        // Only a number is taken back: a margin left unreadable would stop
        // the next run's preview and split.
        try {
            // Called only for its exception: it throws before the box is touched, so a bad text
            // leaves the present margin. Blank text passes, as it means 0.
            parse_margin(v.toString());
            v_margin_->set_text_value(v.toString());
        } catch (const std::exception&) {}
    }
    // The names are compared one by one, and an unknown one leaves the checked button as it is.
    if (const QVariant v = values.value(QStringLiteral("v_pos")); v.isValid())
        for (QAbstractButton* b : v_pos_->buttons())
            if (b->objectName() == v.toString()) b->setChecked(true);
    // Run once more with all controls in place, since the calls made along the way saw only part
    // of the new values. analysis_changed is then emitted even if nothing differed.
    _sync_match();
    _sync_nup();
    emit analysis_changed();
}

// Writes every entry each time, including a margin that is not a number; such a text is turned
// away by apply() when it is read back.
void SettingsPanel::save_to(QSettings& store) const {
    const QVariantMap now = values();
    for (auto it = now.begin(); it != now.end(); ++it) store.setValue(STORE_GROUP + it.key(), it.value());
}

void SettingsPanel::restore_from(const QSettings& store) {
    QVariantMap kept;
    // Asks only for the names the present controls use, so other entries in the store are ignored
    // and controls without an entry keep their value.
    for (const QString& name : values().keys())
        if (const QVariant v = store.value(STORE_GROUP + name); v.isValid()) kept[name] = v;
    // With nothing stored, as on a first start, the controls are not touched and no signal is
    // sent.
    if (!kept.isEmpty()) apply(kept);
}

// The map holds an entry for everything values() covers, so all of those controls go back, with
// the same signals as any other apply().
void SettingsPanel::restore_defaults() { apply(defaults_); }

}  // namespace pw::app
