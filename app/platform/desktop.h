#pragma once
// Every modal window and desktop hand-off of the program goes through this
// one interface: file and folder pickers, message boxes titled with the
// program's name, and "open with the default application". Windows take a
// Desktop instead of calling QFileDialog or QMessageBox themselves, so tests
// install a scripted one and never block on a modal window.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace pw::app {

class Desktop {
public:
    virtual ~Desktop() = default;

    // Several existing files; empty when the dialog is cancelled. `filters`
    // are Qt filter strings, the first one preselected.
    virtual QStringList open_files(QWidget* parent, const QString& title, const QStringList& filters) = 0;
    // One folder; empty when the dialog is cancelled.
    virtual QString pick_folder(QWidget* parent, const QString& title) = 0;

    // Message boxes titled with the program's name.
    virtual void info(QWidget* parent, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A question with `yes` as the button that goes on and Cancel as the
    // default; true when the user chose `yes`.
    virtual bool ask(QWidget* parent, const QString& text, const QString& yes) = 0;
    // A password typed into a hidden field under `text`; none when the user
    // skips. What is typed is never shown.
    virtual std::optional<QString> password(QWidget* parent, const QString& text) = 0;

    // Opens a file or folder with the desktop's default application; false
    // when the desktop did not take the request (no program set up for it).
    [[nodiscard]] virtual bool open_path(const QString& path) = 0;
};

// Hands `path` to the desktop and, when nothing takes it, tells the user
// with a box over `parent`. Returns whether it was handed over.
bool open_or_tell(Desktop& desktop, QWidget* parent, const QString& path);

// The real dialogs and the desktop's shell.
class SystemDesktop final : public Desktop {
public:
    QStringList open_files(QWidget* parent, const QString& title, const QStringList& filters) override;
    QString pick_folder(QWidget* parent, const QString& title) override;
    void info(QWidget* parent, const QString& text) override;
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text, const QString& yes) override;
    std::optional<QString> password(QWidget* parent, const QString& text) override;
    [[nodiscard]] bool open_path(const QString& path) override;
};

}  // namespace pw::app
