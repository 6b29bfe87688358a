#pragma once
// The left-hand column of the main window: the buttons that fill and empty
// the input queue, the list of queued files and the count line. A view
// only: the queue itself and what its changes set off live in the main
// window, which the preview, the settings and the split job share.

#include <QGroupBox>

class QLabel;
class QListWidget;
class QPushButton;

namespace pw::app {

class InputPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit InputPanel(QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QLabel* count_label() const { return count_lbl_; }
    QPushButton* add_files_button() const { return add_files_; }
    QPushButton* add_folder_button() const { return add_folder_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* clear_button() const { return clear_; }

    // As narrow as its controls allow: the preview beside it takes the rest.
    QSize sizeHint() const override;

    // Row of the selected entry, or -1.
    int selected_row() const;
    // Selects `row` (or nothing for -1) without announcing it as the user's
    // choice: selecting by program must not open the file by itself.
    void select_quietly(int row);

signals:
    // The user selected an entry with the mouse or the keyboard.
    void user_selected();

private:
    QListWidget* list_ = nullptr;
    QLabel* count_lbl_ = nullptr;
    QPushButton* add_files_ = nullptr;
    QPushButton* add_folder_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* clear_ = nullptr;
};

}  // namespace pw::app
