#pragma once
// The outputs the main window found in its output folder, as the output
// viewer and the print dialogs are told of them.

#include <QString>
#include <QStringList>

namespace pw::app {

// When the outputs found were written ("written 14:07", empty when none
// exists) and whether they may come from another set of orders than the
// queue now holds.
struct OutputsStatus {
    QString when;
    bool stale = false;
};

struct FoundOutputs {
    QStringList labels;    // paths, in the order listed
    QStringList invoices;
    OutputsStatus status;
};

}  // namespace pw::app
