// 'zentrava-cli convert --progress json': one JSON object per line on
// standard output for each report of a file, for supervisors and front ends.
// A file's first line says waiting, its last one (with "final": true) how it
// ended; its percent never goes back.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "item/batch.h"

namespace zv::cli {

// The text as a JSON string with its quotes. Bytes that are not UTF-8 (a
// file name may hold any) become U+FFFD, so that every line stays JSON.
std::string JsonString(const std::string& text);

// How an item ended, as the bars and the JSON reports say it; empty while it runs.
const char* EndWord(TItemEnd end);

class TJsonProgress {
  public:
    // Reports through the batch's item events (the ones set before are still
    // called) into out. Main thread only, like the batch.
    TJsonProgress(TConvertBatch& batch, FILE* out);
    ~TJsonProgress();
    TJsonProgress(const TJsonProgress&) = delete;
    TJsonProgress& operator=(const TJsonProgress&) = delete;

    // The name reported as an entry's output, when it is not the one the
    // batch writes (a chunk job renames its output at the end).
    std::function<std::string(const TBatchEntry&)> OutputName;

    // A waiting line for every entry, before the start.
    void ReportWaiting();
    // Final lines for entries that ended without their event (the batch
    // stopped before they started, say).
    void ReportEnds();

  private:
    struct TSeen {
        int Percent = 0;
        bool Final = false;
        bool Started = false;
        std::chrono::steady_clock::time_point Start;
    };
    // event: from the batch's events, which mean the task has begun.
    void Report(const TBatchEntry& e, bool event);

    TConvertBatch& batch_;
    FILE* out_;
    std::function<void(TBatchEntry&)> prevProgress_, prevEnded_;
    std::map<const TBatchEntry*, TSeen> seen_;
};

}  // namespace zv::cli
