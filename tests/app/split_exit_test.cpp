// Closing the main window ends the real program at once, also while a split
// job is running on its background thread or the output viewer is open.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "orders.h"

namespace pw::app::testing {
namespace {

TEST(SplitExit, ClosingTheWindowEndsTheProgramAtOnce) {
    struct Case {
        const char* name;
        int files;
        int pages;                    // in each file
        const char* close_when;       // see the program's hidden options
        const char* status_at_close;  // how the status line begins when the window closes
        bool outputs_written;
    };
    const Case cases[] = {
        // Closed once the first of many files is done: mid-split.
        {"during a split", 12, 60, "progress", "Working...", false},
        // Closed once the split is done and the viewer is open.
        {"with the viewer open", 1, 1, "viewer", "Done - 1 label page(s)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        QStringList args;
        for (int i = 0; i < c.files; ++i) {
            args << tmp.filePath(QStringLiteral("orders%1.pdf").arg(i));
            fixture::orders_document(c.pages).save(args.back().toStdString());
        }
        args << "--split-on-start"
             << "--close-when" << c.close_when;

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PARCELWISE_PRINTING", "off");
        env.insert("XDG_RUNTIME_DIR", tmp.path());  // else Qt warns on the error output
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(tmp.path());
        app.start(PW_APP_EXE, args);
        ASSERT_TRUE(app.waitForStarted(10000));

        // Wait for the program to say it closes its window, then time its end.
        QByteArray err;
        QElapsedTimer since_close;
        const QByteArray said = "closing the window; status: ";
        QElapsedTimer overall;
        overall.start();
        while (!err.contains('\n') || !err.contains(said)) {
            if (overall.elapsed() > 60000 || app.state() == QProcess::NotRunning) break;
            app.waitForReadyRead(50);
            err += app.readAllStandardError();
        }
        since_close.start();
        ASSERT_TRUE(err.contains(said)) << "the window was never closed: " << err.toStdString();
        // It may have ended while its last words were being read.
        const bool ended = app.state() == QProcess::NotRunning || app.waitForFinished(5000);
        const qint64 took = since_close.elapsed();
        if (!ended) app.kill();
        err += app.readAllStandardError();

        ASSERT_TRUE(ended) << "still running 5 s after the window closed";
        EXPECT_LE(took, 2000) << "the program took " << took << " ms to end";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << err.toStdString();
        const QByteArray status = err.mid(err.indexOf(said) + said.size());
        EXPECT_TRUE(status.startsWith(c.status_at_close)) << err.toStdString();
        // No crash report, no complaint from a library or from Qt about
        // threads or objects left behind.
        static const QRegularExpression trouble(
            "terminate|abort|fault|fatal|error|mupdf|Sanitizer|QThread|QObject|Destroyed while",
            QRegularExpression::CaseInsensitiveOption);
        for (const QByteArray& line : err.split('\n')) {
            if (!line.startsWith(said)) {
                EXPECT_FALSE(QString::fromUtf8(line).contains(trouble)) << line.toStdString();
            }
        }

        const QString out = tmp.filePath("split_output");
        EXPECT_EQ(QFileInfo::exists(out + "/labels.pdf"), c.outputs_written);
        EXPECT_EQ(QFileInfo::exists(out + "/invoices.pdf"), c.outputs_written);
    }
}

}  // namespace
}  // namespace pw::app::testing
