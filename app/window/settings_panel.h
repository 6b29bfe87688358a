#pragma once
// The right-hand column of the main window: every split setting the user can
// change, turned into a SplitConfig on demand (`cfg`). Two one-click toggles
// put invoices on the label's page size and tile onto A4 sheets; their hints
// explain the current state with the crop of the page on show. The panel
// keeps no state beyond the values of its controls.

#include <QGroupBox>
#include <QVariantMap>
#include <functional>

#include "page_result.h"
#include "settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSettings;
class QSlider;
class QVBoxLayout;

namespace pw::app {

class Desktop;
class Look;
class MarginBox;

class SettingsPanel : public QGroupBox {
    Q_OBJECT
public:
    // `last_result`: the page result on show in the preview, or null.
    SettingsPanel(const Look& look, Desktop& desktop, std::function<const PageResult*()> last_result,
                  QWidget* parent = nullptr);

    // The settings as the controls show them now. Throws pw::Error when the
    // margin box holds text that is not a number.
    SplitConfig cfg() const;

    // The output folder box (read and filled in by the queue and the split).
    QLineEdit* out_box() const { return v_out_; }
    // "Merge all input files into one labels.pdf / invoices.pdf".
    bool combine() const;
    // "Create labels PDF" and "Create invoices PDF", readable also while the
    // margin box would make `cfg` fail.
    bool makes_labels() const;
    bool makes_invoices() const;

    // The controls' values by control name (the output folder excepted: it
    // follows the files queued), and back. A value that is not one of a
    // list's choices, or not a number where one is wanted, leaves that
    // control as it is.
    QVariantMap values() const;
    void apply(const QVariantMap& values);
    // Kept between runs under "settings/".
    void save_to(QSettings& store) const;
    void restore_from(const QSettings& store);
    // "Restore defaults": every control back to its value at start.
    void restore_defaults();

public slots:
    void toggle_match();
    void toggle_nup();
    void _sync_match();
    void _sync_nup();
    void pick_out();

signals:
    // A setting that changes page analysis moved: the preview redraws.
    void analysis_changed();
    // A folder was chosen with "...": the outputs there are looked for.
    void output_folder_chosen();
    // A setting that changes what a split writes moved (every setting but
    // the output folder, which only says where).
    void outputs_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panel, one builder a group of settings, then their signals.
    void _build_options();
    void _build_detection(QVBoxLayout* col);
    void _build_outputs(QVBoxLayout* col);
    void _build_tiling(QVBoxLayout* col);
    void _build_output_folder(QVBoxLayout* col);
    void _connect_controls();
    void _ratio_moved();
    double _ratio_percent() const;

    const Look& look_;
    Desktop& desktop_;
    std::function<const PageResult*()> last_result_;
    int wheel_remainder_ = 0;  // part of a notch left over from fine-grained wheels

    QScrollArea* scroll_ = nullptr;
    QComboBox* v_mode_ = nullptr;
    QLabel* mode_hint_ = nullptr;
    void _sync_mode_hint();
    QSlider* v_ratio_ = nullptr;
    QLabel* ratio_lbl_ = nullptr;
    QButtonGroup* v_pos_ = nullptr;
    QCheckBox* v_tight_ = nullptr;
    MarginBox* v_margin_ = nullptr;
    QCheckBox* v_mklab_ = nullptr;
    QComboBox* v_lpage_ = nullptr;
    QComboBox* v_lrot_ = nullptr;
    QCheckBox* v_mkinv_ = nullptr;
    QComboBox* v_ipage_ = nullptr;
    QComboBox* v_irot_ = nullptr;
    QPushButton* match_btn_ = nullptr;
    QLabel* match_hint_ = nullptr;
    QPushButton* nup_btn_ = nullptr;
    QLabel* nup_hint_ = nullptr;
    QComboBox* v_sheet_ = nullptr;
    QComboBox* v_lnup_ = nullptr;
    QComboBox* v_inup_ = nullptr;
    QCheckBox* v_guides_ = nullptr;
    QLineEdit* v_out_ = nullptr;
    QCheckBox* v_combine_ = nullptr;
    QComboBox* v_order_ = nullptr;
    QCheckBox* v_picklist_ = nullptr;
    QVariantMap defaults_;
};

// The margin box's text as points: blanks only count as 0; anything that is
// not a finite number throws pw::Error with a message for the user.
double parse_margin(const QString& text);

}  // namespace pw::app
