// The About box and `parcelwise --version`: the version CMake declares, the
// MuPDF built in and the Qt the program runs on, and a version answer that
// needs no display.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <mupdf/fitz/version.h>
#include <vector>

#include "base/version.h"
#include "dialogs/about.h"
#include "scripted_desktop.h"

namespace pw::app::testing {
namespace {

// The box text is split into lines and checked by position: title, purpose, library versions and
// licence sit at indexes 0, 2, 4 and 6. The lines between them are not checked.
TEST(About, ShowsOneInformationBoxWithVersionsLicenceAndPurpose) {
    ScriptedDesktop desktop;
    show_about(desktop, nullptr);
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].kind, QStringLiteral("info"));
    const QStringList lines = desktop.shown[0].text.split(QLatin1Char('\n'));
    // Stops the test here, since index 6 is read below.
    ASSERT_GE(lines.size(), 7) << desktop.shown[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Parcelwise ") + QString::fromLatin1(pw::program_version()));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("labels")) && lines[2].contains(QStringLiteral("invoices")))
        << lines[2].toStdString();
    // FZ_VERSION and QT_VERSION_STR are literals joined at compile time, while qVersion() asks the
    // Qt library loaded at run time, so the two Qt numbers may differ.
    EXPECT_EQ(lines[4], QStringLiteral("MuPDF " FZ_VERSION ", Qt ") + QString::fromLatin1(qVersion()) +
                            QStringLiteral(" (built with " QT_VERSION_STR ")"));
    EXPECT_EQ(lines[6],
              QStringLiteral("Free software under the GNU Affero General Public License, version 3 or later."));
    EXPECT_TRUE(desktop.asked.isEmpty());
}

TEST(About, VersionIsAskedForByTheExactOptionAnywhereOnTheCommandLine) {
    struct Case {
        std::vector<const char*> argv;
        bool asks;
    };
    // The false cases are near misses: a longer word, a single dash, and a file name containing
    // the word.
    const Case cases[] = {
        {{"parcelwise", "--version"}, true},
        {{"parcelwise", "orders.pdf", "--version"}, true},
        {{"parcelwise"}, false},
        {{"parcelwise", "orders.pdf"}, false},
        {{"parcelwise", "--versions"}, false},
        {{"parcelwise", "-version"}, false},
        {{"parcelwise", "version.pdf"}, false},
    };
    // These vectors have no null pointer at the end, unlike a real argv, so the count alone bounds
    // the search.
    for (const Case& c : cases) EXPECT_EQ(asks_for_version(int(c.argv.size()), c.argv.data()), c.asks) << c.argv.back();
}

// The real program with no display and Qt told to use X11: making the
// QApplication would abort, so the answers must come before it.
class NoDisplay : public ::testing::Test {
protected:
    // A run that timed out keeps code -1, so the callers' check for 0 fails too.
    struct Run {
        int code = -1;
        QString out;
        QString err;
    };
    static Run run(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Replaces any platform inherited from the test run; one that needs no display, such as
        // offscreen, would let a QApplication start and hide a late answer.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(PW_APP_EXE), args);
        Run r;
        // Also false when the program could not be started. ADD_FAILURE is used because a fatal
        // assertion cannot return from a function that yields a Run.
        if (!program.waitForFinished(30'000)) {
            ADD_FAILURE() << "the program did not end";
            program.kill();
            // Reaps the killed process before QProcess is destroyed.
            program.waitForFinished();
            return r;
        }
        // After a crash the exit code means nothing, so the kind of exit is checked first.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        r.code = program.exitCode();
        r.out = QString::fromUtf8(program.readAllStandardOutput());
        r.err = QString::fromUtf8(program.readAllStandardError());
        return r;
    }
};

TEST_F(NoDisplay, ProgramPrintsItsVersion) {
    const Run r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QString& out = r.out;
    // Catches stray output, but not a mistake inside version_text() itself; the line checks below
    // cover that.
    EXPECT_EQ(out, version_text());
    const QStringList lines = out.split(QLatin1Char('\n'));
    // Splitting after the last newline adds an empty fourth piece.
    ASSERT_EQ(lines.size(), 4) << out.toStdString();  // three lines, each ended
    EXPECT_EQ(lines[0], QStringLiteral("parcelwise ") + QString::fromLatin1(pw::program_version()));
    EXPECT_EQ(lines[1], QStringLiteral("MuPDF " FZ_VERSION));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Qt 6\\.\\d+\\.\\d+ \\(built with 6\\.\\d+\\.\\d+\\)$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
}

// Help is answered before any window, also with files named beside it.
TEST_F(NoDisplay, ProgramPrintsItsUsage) {
    for (const QStringList& args : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
                                    QStringList{QStringLiteral("orders.pdf"), QStringLiteral("--help")}}) {
        const Run r = run(args);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, usage_text()) << args.join(' ').toStdString();
        // Tested apart from usage_text(), which would match itself even if empty.
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: parcelwise "))) << r.out.toStdString();
    }
}

}  // namespace
}  // namespace pw::app::testing
