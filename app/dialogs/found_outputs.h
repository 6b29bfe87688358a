#pragma once
// The outputs the main window found in its output folder, as the output
// viewer and the print dialogs are told of them.

#include <QString>
#include <QStringList>

namespace pw::app {

// When the outputs found were written ("written 14:07", empty when none
// exists) and whether they may come from another set of orders than the
// queue now holds; and the other label and invoice PDFs lying in the folder
// (other days, other queues), which are shown apart as earlier and printed
// only when the user ticks them, so that nothing prints twice.
struct OutputsStatus {
    QString when;
    bool stale = false;
    QStringList earlier_labels;
    QStringList earlier_invoices;
};

// `labels` and `invoices` are what the last split in this window wrote:
// what is printed.
struct FoundOutputs {
    QStringList labels;  // paths, in the order listed
    QStringList invoices;
    OutputsStatus status;
    // The pick list the last split wrote, while it is still there; empty
    // when it wrote none.
    QString picklist{};
    // Its labels per courier, "Delhivery 41, Ekart 17, Other 2"; empty when
    // the split did not read the labels.
    QString couriers{};
    // The pages the last split flagged, one line a page: "a.pdf page 3: the
    // split line crosses content".
    QStringList flagged{};
};

}  // namespace pw::app
