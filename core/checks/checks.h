#pragma once
// Page checks: every cut verified after analysis against the page's text,
// drawings and barcodes (checks/page_checks.h), and what a seller reads of
// them. The evidence they look at is read once a page
// (reading/page_evidence.h); the "checked" detection mode that keeps the
// first candidate cut the checks pass is detection/checked_mode.h.
//
// Stateless; safe on several threads at once, each with its own documents.

#include <string>

#include "page_result.h"
#include "settings.h"

namespace pw {

// True when analysis with `cfg` reads the evidence and runs the checks: the
// checks are asked for, or the mode is "checked".
inline bool runs_checks(const SplitConfig& cfg) { return cfg.checks || cfg.mode == DetectionMode::Checked; }

// A check's sentence as a clause after "file page N: " ("the split line
// crosses content"): first letter lowered, final full stop dropped.
std::string check_clause(const PageCheck& check);

}  // namespace pw
