/*
 * Answers the version and help switches and builds the texts behind them and the About box. The
 * switch tests just scan argv and the texts are plain strings, so none of them needs a window;
 * show_about alone goes through the Desktop it is given. The version text and the About text both
 * take their Qt part from qt_versions, so the two agree.
 */
#include "dialogs/about.h"

#include <QtGlobal>
#include <cstring>

#include "base/version.h"
#include "platform/desktop.h"

namespace pw::app {
namespace {

QString qt_versions() {
    return QStringLiteral("Qt %1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
}

}  // namespace

bool asks_for_version(int argc, const char* const* argv) {
    // Starts at 1 because argv[0] is the program's own name. The match is exact: "--version=1"
    // does not count.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

bool asks_for_help(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

QString usage_text() {
    return QStringLiteral(
        "Usage: parcelwise [FILE.pdf...]\n"
        "\n"
        "Opens the Parcelwise window with the PDF files given queued for splitting.\n"
        "\n"
        "Options:\n"
        "  -h, --help   show this text and exit\n"
        "  --version    show the versions of Parcelwise, MuPDF and Qt and exit\n"
        "\n"
        "parcelwise-cli splits from the command line, without a window.\n");
}

QString version_text() {
    // The pw:: is needed: a bare version_text would find this function, which takes no argument,
    // and hide the outer one.
    return QString::fromStdString(pw::version_text("parcelwise")) + qt_versions() + QLatin1Char('\n');
}

QString about_text() {
    return QStringLiteral("Parcelwise %1\n\n").arg(QString::fromLatin1(program_version())) +
           QStringLiteral(
               "Splits marketplace shipping PDFs into a PDF of shipping labels and a PDF of "
               "tax invoices, and prints them.\n\n") +
           QStringLiteral("MuPDF %1, %2\n\n").arg(QString::fromLatin1(mupdf_version()), qt_versions()) +
           QStringLiteral("Free software under the GNU Affero General Public License, version 3 or later.");
}

void show_about(Desktop& desktop, QWidget* parent) { desktop.info(parent, about_text()); }

}  // namespace pw::app
