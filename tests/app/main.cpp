// The window tests drive real widgets, so they need a QApplication; without a
// display they run on Qt's offscreen platform (CTest sets it too). What the
// program remembers between runs goes to a temporary folder, emptied before
// every test, so no test reads another's choices or touches the user's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/preferences.h"

namespace {

class FreshPreferences : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { pw::app::open_preferences()->clear(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    // Also for the real program the tests start.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("APPDATA", config.path().toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPreferences);
    return RUN_ALL_TESTS();
}
