#pragma once
// The main window with a room of fake printers in place of the print
// system, and output PDFs of chosen page sizes in its output folder, for
// the print dialog and print-all dialog tests.

#include <QLineEdit>
#include <QPointer>
#include <QSizeF>
#include <string>
#include <vector>

#include "jobs/job_runner.h"
#include "pdf_builder.h"
#include "print_fakes.h"
#include "window/settings_panel.h"
#include "window_fixture.h"

namespace pw::app::testing {

// Printers used across the tests: a 4x6 in thermal printer at 203 dpi, an
// office printer whose printable area is 7.93 x 11.30 in at 600 dpi, and a
// 4x6 in printer in landscape.
inline constexpr const char* THERMAL = "Thermal";
inline constexpr const char* OFFICE = "Office";
inline constexpr const char* WIDE = "Wide";

class PrintTest : public WindowTest {
protected:
    PrintTest() : scoped_(&room) {
        room.add(THERMAL, 812, 1218, 203);
        room.add(OFFICE, 4760, 6779, 600);
        room.add(WIDE, 1218, 812, 203);
        room.set_default(OFFICE);
    }

    void TearDown() override {
        // A job must be gone before the printers it uses are.
        room.release_gate();
        EXPECT_TRUE(wait_until([] { return JobRunner::threads_alive() == 0; }, 20000));
        WindowTest::TearDown();
    }

    QString out_dir() const {
        QDir().mkpath(tmp.filePath("out"));
        return tmp.filePath("out");
    }

    // A PDF in the output folder with one page per size (points); each page
    // has a black block in its top-left corner, a quarter of its width and
    // height, so the way it is turned can be seen.
    QString write_pdf(const QString& name, const std::vector<QSizeF>& sizes) const {
        fixture::PdfBuilder pdf;
        for (const QSizeF& s : sizes)
            pdf.add_page(s.width(), s.height())
                .filled_rect({0, 0, s.width() / 4, s.height() / 4}, 0.0)
                .text(s.width() / 2, s.height() / 2, "Order", 12);
        const QString path = QDir(out_dir()).filePath(name);
        pdf.save(path.toStdString());
        return QDir::toNativeSeparators(path);
    }
    QString write_pdf(const QString& name, int pages, QSizeF size) const {
        return write_pdf(name, std::vector<QSizeF>(std::size_t(pages), size));
    }
    // A file named like an output that is not a PDF.
    QString write_junk(const QString& name) const {
        const QString path = QDir(out_dir()).filePath(name);
        fixture::write_file(path.toStdString(), {'n', 'o', 't', ' ', 'a', ' ', 'P', 'D', 'F', '\n'});
        return QDir::toNativeSeparators(path);
    }
    // A PDF whose page tree is empty.
    QString write_empty_pdf(const QString& name) const {
        const std::string text =
            "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[]/Count 0>> endobj\n"
            "trailer <</Root 1 0 R>>\n%%EOF\n";
        const QString path = QDir(out_dir()).filePath(name);
        fixture::write_file(path.toStdString(), std::vector<unsigned char>(text.begin(), text.end()));
        return QDir::toNativeSeparators(path);
    }

    // Points the window at the output folder and lets it find the outputs,
    // every one of them taken as written by the window's last split.
    void scan() {
        window->settings()->out_box()->setText(out_dir());
        QStringList written;
        for (const QString& name : QDir(out_dir()).entryList({"*.pdf"}, QDir::Files))
            written << QDir(out_dir()).filePath(name);
        window->take_split_outputs(written);
        window->scan_outputs();
    }

    static std::vector<std::string> std_paths(const QStringList& paths) {
        std::vector<std::string> out;
        for (const QString& p : paths) out.push_back(p.toStdString());
        return out;
    }

    template <class T>
    static T* part(QWidget* dialog, const char* name) {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << "no widget named " << name;
        return w;
    }
    static QString label(QWidget* dialog, const char* name) { return part<QLabel>(dialog, name)->text(); }

    // The main window's status line.
    QString main_status() const {
        for (QLabel* l : window->findChildren<QLabel*>("status"))
            if (l->window() == window.get()) return l->text();
        ADD_FAILURE() << "no status line";
        return {};
    }

    template <class D>
    static bool wait_gone(const QPointer<D>& dialog, int ms = 20000) {
        return wait_until([&] { return dialog.isNull(); }, ms);
    }
    // Until the dialog's page counts and the picture it asked for last are in.
    template <class D>
    static bool settled(const QPointer<D>& dialog, int ms = 10000) {
        return wait_until([&] { return dialog && !dialog->working(); }, ms);
    }
    template <class D>
    static bool settled(D* dialog, int ms = 10000) {
        return settled(QPointer<D>(dialog), ms);
    }

    PrinterRoom room;

private:
    ScopedPrintBackend scoped_;
};

}  // namespace pw::app::testing
