#pragma once
// The main window with the split job: printing switched on or off for the
// window's whole life, the output folder in the temporary folder, and helpers
// to run a split through the real "Split PDFs" button and wait for its end.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <optional>
#include <ostream>

#include "dialogs/output_viewer.h"
#include "orders.h"
#include "pdf/document.h"
#include "pdf_builder.h"
#include "print_device.h"
#include "printers.h"
#include "window_fixture.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pw::app::testing {

// A print system with no printers: enough for the window to offer printing.
class NoPrintersBackend final : public PrintBackend {
public:
    std::string name() const override { return "test"; }
    std::vector<std::string> enumerate_printers() override { return {}; }
    std::string default_printer() override { return {}; }
    std::unique_ptr<PrintDevice> new_device() override { return nullptr; }
};

// What a print action answers where printing is off.
#ifdef _WIN32
inline const QString NO_PRINTING = QStringLiteral("Printing is only available on Windows.");
#else
inline const QString NO_PRINTING = QStringLiteral("Printing is not available on this system.");
#endif

// The two shipped samples (3 and 4 order pages).
inline QString sample(const char* name) {
    return QDir::toNativeSeparators(QStringLiteral(PW_SOURCE_DIR "/examples/") + QLatin1String(name));
}

inline QStringList file_names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QFileInfo(p).fileName();
    return out;
}

inline QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Printing is decided when the window is built, so the choice is made here,
// before WindowTest builds it, and held until the window is gone.
template <bool Printing>
class SplitWindowT : public WindowTest {
protected:
    void SetUp() override {
        if (Printing) {
            scoped_.emplace(&backend_);
        } else {
            // The switch a user sets to run without printing, read the way
            // the program reads it at start.
            const QByteArray saved = qgetenv("PARCELWISE_PRINTING");
            qputenv("PARCELWISE_PRINTING", "off");
            loaded_ = load_print_backend();
            if (saved.isNull())
                qunsetenv("PARCELWISE_PRINTING");
            else
                qputenv("PARCELWISE_PRINTING", saved);
            ASSERT_EQ(loaded_, nullptr);
            scoped_.emplace(loaded_.get());
        }
        WindowTest::SetUp();
        ASSERT_EQ(window->printing_available(), Printing);
        out_dir = path_in_tmp("out");
    }
    void TearDown() override {
        // A split still running would post into the window's queue; let it end.
        if (window && !go()->isEnabled()) wait_until([&] { return go()->isEnabled(); }, 60000);
        WindowTest::TearDown();
        scoped_.reset();
    }

    QPushButton* go() const { return find<QPushButton>("go_btn"); }
    QProgressBar* bar() const { return find<QProgressBar>("prog"); }
    QLineEdit* out_box() const { return find<QLineEdit>("v_out"); }
    QString status() const { return text_of("status"); }
    // The status line after a split that wrote into `out_dir`.
    QString done_line(int labels, int invoices) const {
        return QStringLiteral("Done - %1 label page(s), %2 invoice page(s) in %3")
            .arg(labels)
            .arg(invoices)
            .arg(out_dir);
    }
    void set_check(const char* name, bool on) { find<QCheckBox>(name)->setChecked(on); }
    void set_combo(const char* name, const QString& text) {
        auto* c = find<QComboBox>(name);
        const int at = c->findText(text);
        ASSERT_GE(at, 0) << "no entry " << text.toStdString() << " in " << name;
        c->setCurrentIndex(at);
    }
    void type_margin(const QString& text) {
        QLineEdit* edit = find<QWidget>("v_margin")->findChild<QLineEdit*>();
        edit->selectAll();
        edit->del();
        if (!text.isEmpty()) QTest::keyClicks(edit, text);
    }

    // Queues `files` with the output folder set to `out_dir` (set first, so
    // the scan that queueing makes looks there).
    void queue(const QStringList& files, const QString& folder = {}) {
        out_box()->setText(folder.isEmpty() ? out_dir : folder);
        window->_add(files);
    }
    // Presses "Split PDFs" and waits until the job's answer has been taken in.
    void split_and_wait(int ms = 30000) {
        click("go_btn");
        ASSERT_FALSE(go()->isEnabled()) << "the split did not start";
        ASSERT_TRUE(wait_until([&] { return go()->isEnabled(); }, ms)) << "no answer from the split job";
    }
    // The viewer once it has drawn its first page.
    OutputViewer* drawn_viewer() {
        OutputViewer* v = window->viewer();
        if (!v) {
            ADD_FAILURE() << "no viewer";
            return nullptr;
        }
        EXPECT_TRUE(wait_until([&] { return v->renders() > 0; })) << "the viewer drew nothing";
        return v;
    }
    template <class T>
    T* in_viewer(const char* name) const {
        T* w = window->viewer() ? window->viewer()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << "no viewer widget named " << name;
        return w;
    }
    QString viewer_text(const char* label) const { return in_viewer<QLabel>(label)->text(); }
    QStringList viewer_titles() const {
        QStringList out;
        if (window->viewer())
            for (const auto& item : window->viewer()->items()) out << item.first;
        return out;
    }

    QString out_dir;

private:
    NoPrintersBackend backend_;
    std::unique_ptr<PrintBackend> loaded_;
    std::optional<ScopedPrintBackend> scoped_;
};

using SplitWindow = SplitWindowT<false>;
using PrintingWindow = SplitWindowT<true>;

}  // namespace pw::app::testing
