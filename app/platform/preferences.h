#pragma once
// What the program remembers between runs: the printer chosen per stream,
// the split settings and the recent input files; and the courier names the
// user keeps there. Kept where the desktop keeps such things for
// organisation "Parcelwise" (an INI file under the user's configuration
// folder; %APPDATA% on Windows), so tests can move it with
// QSettings::setPath. A portable copy (a file named `portable` beside the
// program) keeps them beside the program instead, in Parcelwise.ini, so they
// travel with its folder.
//
// Threads: UI thread only.

#include <QSettings>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/print_common.h"

namespace pw::app {

// The settings store of the program: the portable file when
// portable_settings_file names one for the program's folder, else the
// user's.
std::unique_ptr<QSettings> open_preferences();

// `program_dir`/Parcelwise.ini when a file (not a folder) named `portable`
// is in `program_dir`; empty otherwise.
QString portable_settings_file(const QString& program_dir);

// The printer memory as it was left by the last run; entries that are not
// a stream's printer are ignored.
PrinterMemory load_printers();
void save_printers(const PrinterMemory& printers);

// Files added to the queue, newest first, at most RECENT_MAX.
inline constexpr int RECENT_MAX = 8;
QStringList load_recent_files();
// Puts `paths` at the front of the list, in their order, without repeats.
void note_recent_files(const QStringList& paths);
void clear_recent_files();

// Courier names the user added to the built-in ones, by hand in the
// settings file: `names` under `[couriers]`, separated by commas, e.g.
//   [couriers]
//   names=Speedy Parcel, Zipline Express
// Blank entries are dropped.
std::vector<std::string> load_courier_names();

}  // namespace pw::app
