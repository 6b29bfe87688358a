/*
 * Puts up Qt's stock modal dialogs and hands paths to the system's opener. Each dialog blocks its
 * caller until it closes, and cancelling a picker or a question comes back as an empty value,
 * false or nullopt. No state is kept between calls.
 */
#include "platform/desktop.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "platform/platform.h"
#include "platform/theme.h"

namespace pw::app {

QStringList SystemDesktop::open_files(QWidget* parent, const QString& title, const QStringList& filters) {
    // Qt takes several filters as one string parted by double semicolons.
    const QStringList chosen = QFileDialog::getOpenFileNames(parent, title, QString(), filters.join(";;"));
    QStringList native;
    for (const QString& p : chosen) native << QDir::toNativeSeparators(p);
    return native;
}

QString SystemDesktop::pick_folder(QWidget* parent, const QString& title) {
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(parent, title));
}

void SystemDesktop::info(QWidget* parent, const QString& text) { QMessageBox::information(parent, APP_TITLE, text); }

void SystemDesktop::warning(QWidget* parent, const QString& text) { QMessageBox::warning(parent, APP_TITLE, text); }

void SystemDesktop::error(QWidget* parent, const QString& text) { QMessageBox::critical(parent, APP_TITLE, text); }

bool SystemDesktop::ask(QWidget* parent, const QString& text, const QString& yes) {
    QMessageBox box(QMessageBox::Question, APP_TITLE, text, QMessageBox::Cancel, parent);
    QPushButton* go = box.addButton(yes, QMessageBox::AcceptRole);
    // Enter then cancels, so going on takes a deliberate choice.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The clicked button is compared because exec()'s result is not meaningful for a custom
    // button; Escape or closing the box counts as Cancel and gives false.
    return box.clickedButton() == go;
}

std::optional<QString> SystemDesktop::password(QWidget* parent, const QString& text) {
    QInputDialog box(parent);
    box.setWindowTitle(APP_TITLE);
    box.setLabelText(text);
    box.setTextEchoMode(QLineEdit::Password);
    box.setOkButtonText(QStringLiteral("Open"));
    box.setCancelButtonText(QStringLiteral("Skip"));
    // An empty password confirmed with Open is still a value; leaving the dialog any other way
    // gives nullopt.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue();
}

// toStdString gives UTF-8, the encoding that shell_open widens from on Windows.
bool SystemDesktop::open_path(const QString& path) { return platform::shell_open(path.toStdString()); }

bool open_or_tell(Desktop& desktop, QWidget* parent, const QString& path) {
    if (desktop.open_path(path)) return true;
    // The same shape as the viewer's "Could not open" box: the file once,
    // then the reason.
    desktop.error(parent, QStringLiteral("Could not open %1\n\nNo program on this computer is set up to open it.")
                              .arg(QDir::toNativeSeparators(path)));
    return false;
}

}  // namespace pw::app
