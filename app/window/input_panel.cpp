/*
 * Builds the column of buttons, file list and count label, and tells the user's selections apart
 * from the program's. A selection change in the list reaches user_selected() through one
 * connection, which select_quietly() silences by blocking the list's signals. The buttons are not
 * connected here; the owner reaches them through the accessors.
 */
#include "window/input_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/theme.h"

namespace pw::app {

namespace {

// The buttons arrive without a parent; adding them to the row's layout makes them children of the
// frame. The stretch at the end keeps them to the left.
QFrame* button_row(QPushButton* first, QPushButton* second) {
    auto* row = new QFrame;
    set_role(row, role::CARD);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(first);
    lay->addSpacing(4);
    lay->addWidget(second);
    lay->addSpacing(4);
    lay->addStretch(1);
    return row;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

}  // namespace

InputPanel::InputPanel(QWidget* parent) : QGroupBox(parent) {
    setTitle(QStringLiteral(" Input PDFs "));
    setObjectName("input_panel");
    set_role(this, role::TITLED);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(0);

    add_files_ = button(QStringLiteral("Add files"), "add_files_btn");
    add_folder_ = button(QStringLiteral("Add folder"), "add_folder_btn");
    col->addWidget(button_row(add_files_, add_folder_));
    col->addSpacing(6);

    list_ = new QListWidget;
    list_->setObjectName("files_list");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long names and their marks wrap rather than run off the side, where
    // a seller would have to scroll to read which file needs a look.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setResizeMode(QListView::Adjust);
    // Wrapped entries differ in height, so the list must measure each one instead of reusing the
    // first one's size.
    list_->setUniformItemSizes(false);
    col->addWidget(list_, 1);

    col->addSpacing(6);
    remove_ = button(QStringLiteral("Remove"), "remove_btn");
    clear_ = button(QStringLiteral("Clear all"), "clear_btn");
    col->addWidget(button_row(remove_, clear_));

    count_lbl_ = new QLabel(QStringLiteral("No files loaded"));
    count_lbl_->setObjectName("count_lbl");
    set_role(count_lbl_, role::HINT);
    col->addSpacing(6);
    col->addWidget(count_lbl_, 0, Qt::AlignLeft);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // Clearing the selection also raises this signal, so an empty selection is filtered out.
        if (selected_row() >= 0) emit user_selected();
    });
}

QSize InputPanel::sizeHint() const { return {minimumSizeHint().width(), QGroupBox::sizeHint().height()}; }

int InputPanel::selected_row() const {
    const auto picked = list_->selectedItems();
    return picked.isEmpty() ? -1 : list_->row(picked.first());
}

void InputPanel::select_quietly(int row) {
    // Blocks the list's signals until the method returns, covering both the clearing and the new
    // selection. Selecting directly through list() would still emit user_selected().
    const QSignalBlocker quiet(list_);
    // Comes before the range check, so -1 or a row past the end leaves nothing selected.
    list_->clearSelection();
    if (row >= 0 && row < list_->count()) {
        list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
}

}  // namespace pw::app
