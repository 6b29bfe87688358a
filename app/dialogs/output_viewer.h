#pragma once
// The output viewer: what the split actually wrote. Every label and invoice
// PDF found in the output folder (and the split's pick list), page by page, with each page's exact size
// (inches, millimetres, points, and the paper's name when it is a known one),
// the file's page count, its size on disk and whether its pages differ in
// size. From here a file is printed, opened in the desktop's PDF viewer, or
// its folder opened.
//
// Runs on the UI thread only and starts no thread. The document on show is
// read into memory and opened from there, so the viewer holds no handle on
// the file: a later split can replace it (on Windows an open file could not
// be replaced) while it is on show.

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "dialogs/found_outputs.h"
#include "pdf/document.h"
#include "split.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace pw::app {

class Canvas;
class Desktop;
class Look;

// Millimetres a point (25.4 / 72).
inline constexpr double PT_MM = 0.35277777777777775;

struct KnownSize {
    double width;
    double height;
    const char* name;
};
// Named paper sizes in points, searched in this order.
inline constexpr KnownSize KNOWN_SIZES[] = {
    {595, 842, "A4 portrait"},     {842, 595, "A4 landscape"},     {420, 595, "A5 portrait"},
    {595, 420, "A5 landscape"},    {288, 432, "4x6 in"},           {432, 288, "6x4 in"},
    {612, 792, "Letter portrait"}, {792, 612, "Letter landscape"},
};

// "4.00 x 6.00 in   -   102 x 152 mm   -   288 x 432 pt  (4x6 in)": a page of
// w x h points; the name when both sides are within 2 points of a known size.
QString describe_size(double w, double h);

class OutputViewer;

// What the viewer asks of the main window.
struct ViewerLinks {
    // Looks in the output folder again and says what is there now.
    std::function<FoundOutputs()> rescan;
    // "Print this file...": the print dialog over one file of a stream
    // ("labels" or "invoices"), titled `title`.
    std::function<void(const QString& title, std::vector<std::string> files, Stream stream)> print_file;
    // "Print all..." and "Open folder".
    std::function<void()> print_all;
    std::function<void()> open_folder;
    // Shows the `index`th flagged page of the last split in the main
    // window's preview.
    std::function<void(int index)> show_flagged;
    // The viewer is going; the next one asked for is built anew.
    std::function<void(OutputViewer*)> closed;
};

class OutputViewer : public QWidget {
    Q_OBJECT
public:
    // Builds and shows the window as a top-level window owned by `owner`,
    // then fills it (`populate`). `printing` says whether the print actions
    // can work at all. `summary` is shown beside the title when given.
    OutputViewer(QWidget* owner, const Look& look, Desktop& desktop, bool printing, ViewerLinks links,
                 const QString& summary = {});
    ~OutputViewer() override;

    // (title, path) of every file in the drop-down: labels first, then
    // invoices, the pick list, and the earlier files.
    const std::vector<std::pair<QString, QString>>& items() const { return items_; }
    const QString& path() const { return path_; }
    int page_no() const { return page_no_; }
    bool has_document() const { return doc_.has_value(); }
    // How many pages were drawn: resizes are debounced, and tests hold them to it.
    int renders() const { return renders_; }

    QString _selected() const;
    // Shows `summary` beside the title (a later split's counts); an empty
    // one leaves the header as it is.
    void set_summary(const QString& summary);

public slots:
    void populate();
    void load();
    void step(int d);
    void render();
    void _print();
    void _open_external();
    void _close();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _build();
    void _place_on_screen();
    void _on_resize();

    const Look& look_;
    Desktop& desktop_;
    bool printing_;
    ViewerLinks links_;
    std::vector<std::pair<QString, QString>> items_;
    std::optional<Document> doc_;
    QString path_;
    int page_no_ = 0;
    QImage image_;  // the page on show, held while the canvas shows it
    QTimer pending_render_;
    int renders_ = 0;
    bool closing_ = false;

    QLabel* summary_lbl_ = nullptr;
    QLabel* stale_lbl_ = nullptr;
    QLabel* couriers_lbl_ = nullptr;
    QListWidget* flagged_list_ = nullptr;
    QComboBox* file_box_ = nullptr;
    QLabel* page_lbl_ = nullptr;
    Canvas* canvas_ = nullptr;
    QLabel* size_lbl_ = nullptr;
    QLabel* meta_lbl_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
};

}  // namespace pw::app
