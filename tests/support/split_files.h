#pragma once
// The split loop with one configuration for every input, as most tests run
// it: reporting (inputs done, inputs) after each input and the log lines.

#include <string>
#include <vector>

#include "split.h"

namespace pw::test {

inline BatchSplit split_files(const std::vector<std::string>& paths, const SplitConfig& cfg, const std::string& out_dir,
                              bool combine = false, const ProgressFn& progress = {}, const LogFn& log = {}) {
    const int n = int(paths.size());
    int done = 0;
    SplitHooks hooks;
    // An input is done when the next one opens, or when the run ends.
    hooks.progress = [&](const SplitProgress& p) {
        if (p.stage == SplitStage::Opening && p.file > done) {
            if (progress) progress(p.file, n);
            done = p.file;
        }
    };
    hooks.log = log;
    BatchSplit batch = split_many(SplitRun{paths, out_dir, cfg, combine, {}}, hooks);
    if (progress && n > 0) progress(n, n);
    return batch;
}

}  // namespace pw::test
