// The terminal side of 'zentrava-cli convert': a progress bar per file (a
// picture redrawn in place on a terminal, a line per tenth of the way
// otherwise) and the summary at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "item/batch.h"

namespace zv::cli {

class TProgressView {
  public:
    explicit TProgressView(const TConvertBatch& batch);
    // Draws when enough time has passed since the last drawing (or always).
    void Draw(bool stopping, bool always = false);
    // Draws nothing (standard output carries another report).
    void SetQuiet() { quiet_ = true; }

  private:
    std::string Bar(const TBatchEntry& e, bool stopping);

    const TConvertBatch& batch_;
    const bool tty_;
    bool drawn_ = false;
    bool quiet_ = false;
    std::chrono::steady_clock::time_point lastDraw_;
    // Per entry: when its progress began, and the step last printed.
    std::map<const TBatchEntry*, std::chrono::steady_clock::time_point> started_;
    std::map<const TBatchEntry*, int> lastPrinted_;
};

// One line per file: where it went, or why it did not; true when every file
// converted (or was stopped by the user).
// out: where the lines of converted files go (the failures go to stderr).
bool PrintSummary(const TConvertBatch& batch, bool stopped, FILE* out = stdout);

}  // namespace zv::cli
