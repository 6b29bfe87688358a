#pragma once
// The program's version text and its About box. The version is answered
// before QApplication exists, so `parcelwise --version` works without a
// display; the About box goes through the Desktop seam like every other
// message, so tests read it from a scripted desktop.

#include <QString>

class QWidget;

namespace pw::app {

class Desktop;

// True when the command line asks for the version.
bool asks_for_version(int argc, const char* const* argv);
// True when the command line asks for help ("--help" or "-h").
bool asks_for_help(int argc, const char* const* argv);

// What `parcelwise --help` prints: the command line and its options.
QString usage_text();

// "parcelwise X.Y.Z", "MuPDF X.Y.Z" and "Qt X.Y.Z (built with X.Y.Z)", one a
// line: the Qt the program runs on can be newer than the one it was built
// with.
QString version_text();

// Name and version, what the program does, the libraries it runs on and
// its licence.
QString about_text();

// Shows about_text() in an information box.
void show_about(Desktop& desktop, QWidget* parent);

}  // namespace pw::app
