// Where the settings live: beside the program when a file named `portable`
// is next to it, under the user's profile otherwise.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "platform/preferences.h"

namespace pw::app::testing {
namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(Preferences, PortableMarkerDecidesTheFile) {
    struct Case {
        const char* what;
        void (*make)(const QDir&);
        bool portable;
    };
    const Case cases[] = {
        {"nothing beside the program", [](const QDir&) {}, false},
        {"an empty file named portable", [](const QDir& d) { touch(d.filePath("portable")); }, true},
        {"a folder named portable", [](const QDir& d) { d.mkdir("portable"); }, false},
        {"portable.txt, not portable", [](const QDir& d) { touch(d.filePath("portable.txt")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        c.make(QDir(tmp.path()));
        const QString file = portable_settings_file(tmp.path());
        EXPECT_EQ(file.toStdString(), c.portable ? QDir(tmp.path()).filePath("Parcelwise.ini").toStdString() : "");
    }
}

// The program's own store follows the marker beside the running program:
// what it writes lands in Parcelwise.ini there, and the user's store keeps
// what it had.
TEST(Preferences, ProgramWithMarkerKeepsSettingsBesideIt) {
    const QDir here(QCoreApplication::applicationDirPath());
    const QString marker = here.filePath("portable");
    const QString ini = here.filePath("Parcelwise.ini");
    ASSERT_FALSE(QFile::exists(marker)) << "a stray " << marker.toStdString();
    const QStringList user_before = load_recent_files();

    touch(marker);
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(marker);
        QFile::remove(ini);
    });
    note_recent_files({"C:/orders/portable-run.pdf"});
    EXPECT_EQ(open_preferences()->fileName().toStdString(), ini.toStdString());
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("recent/files").toStringList().join(';').toStdString(),
              "C:/orders/portable-run.pdf");

    QFile::remove(marker);
    EXPECT_NE(open_preferences()->fileName().toStdString(), ini.toStdString());
    EXPECT_EQ(load_recent_files().join(';').toStdString(), user_before.join(';').toStdString());
}

// The printers chosen per stream are stored under the streams' words, the
// keys earlier versions wrote; an empty choice removes its key.
TEST(Preferences, PrintersAreStoredUnderTheStreamsWords) {
    const auto restore = qScopeGuard([before = load_printers()] { save_printers(before); });
    save_printers({{Stream::Labels, "Thermal"}, {Stream::Invoices, "Office"}});
    const QString file = open_preferences()->fileName();
    {
        const QSettings stored(file, QSettings::IniFormat);
        EXPECT_EQ(stored.value("printers/labels").toString().toStdString(), "Thermal");
        EXPECT_EQ(stored.value("printers/invoices").toString().toStdString(), "Office");
    }
    save_printers({{Stream::Labels, ""}});
    {
        const QSettings stored(file, QSettings::IniFormat);
        EXPECT_FALSE(stored.contains("printers/labels"));
        EXPECT_FALSE(stored.contains("printers/invoices"));
    }
    QSettings(file, QSettings::IniFormat).setValue("printers/invoices", "Kept");
    EXPECT_EQ(load_printers(), (PrinterMemory{{Stream::Invoices, "Kept"}}));
}

}  // namespace
}  // namespace pw::app::testing
