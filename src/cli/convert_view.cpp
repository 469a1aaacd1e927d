/*
 * Shows a batch's progress and its closing report. Draw throttles itself and takes one line per
 * entry from Bar, which fits names by terminal columns and keeps the moment it first saw an entry
 * running to estimate the time left. A terminal gets the block of lines overwritten in place;
 * other output gets a line only when an entry's step changes. PrintSummary needs no view: it reads
 * from the batch how the entries ended.
 */
#include "cli/convert_view.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "cli/convert_json.h"
#include "item/media_item.h"
#include <unistd.h>

namespace zv::cli {

namespace {

// Length of a UTF-8 character told from its first byte: 0x41 gives 1, 0xC3 gives 2, 0xE4 gives 3.
// Callers step by it, so they must stand on a first byte.
size_t CharBytes(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// Columns a text takes on a terminal: wide for CJK, one for the rest.
int DisplayWidth(const std::string& s) {
    int w = 0;
    for (size_t i = 0; i < s.size(); i += CharBytes(static_cast<unsigned char>(s[i])))
        w += CharBytes(static_cast<unsigned char>(s[i])) >= 3 ? 2 : 1;
    return w;
}

// Pads or cuts to exactly width columns so that the bars line up. With width 28, fifteen CJK
// characters need 30 columns: 13 are kept (26), then "~" and one space fill the rest.
std::string FitName(const std::string& s, int width) {
    if (DisplayWidth(s) <= width)
        return s + std::string(static_cast<size_t>(width - DisplayWidth(s)), ' ');
    std::string out;
    int w = 0;
    for (size_t i = 0; i < s.size();) {
        size_t len = CharBytes(static_cast<unsigned char>(s[i]));
        int cw = len >= 3 ? 2 : 1;
        if (w + cw > width - 1) break;
        out += s.substr(i, len);
        w += cw;
        i += len;
    }
    out += "~";
    return out + std::string(static_cast<size_t>(width - w - 1), ' ');
}

// Hours are not wrapped into days: 3725 gives 01:02:05 and 360000 gives 100:00:00.
std::string Clock(int64_t seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buf;
}

}  // namespace

// The last drawing is set ten seconds back so that the first Draw passes either interval.
TProgressView::TProgressView(const TConvertBatch& batch)
    : batch_(batch),
      tty_(isatty(STDOUT_FILENO)),
      lastDraw_(std::chrono::steady_clock::now() - std::chrono::seconds(10)) {}

std::string TProgressView::Bar(const TBatchEntry& e, bool stopping) {
    const int kBar = 24;
    // Rounds down, so 99% fills 23 of the 24 cells. Percent must stay within 0 to 100, or one of
    // the two counts below turns negative and becomes huge as size_t.
    int filled = e.Percent * kBar / 100;
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBar - filled), '.') + "]";
    char tail[96];
    if (e.End != TItemEnd::Running) {
        std::snprintf(tail, sizeof tail, " %3d%%  %s", e.Percent, EndWord(e.End));
    } else if (!e.Started) {
        std::snprintf(tail, sizeof tail, " %3d%%  %s", e.Percent,
                      stopping ? "stopping" : "waiting");
    } else {
        auto now = std::chrono::steady_clock::now();
        // Timed from when the file started, not from its first report: the
        // first report already has a second of work behind it.
        if (!started_.count(&e)) started_[&e] = now;
        std::string eta = "--:--:--";
        if (started_.count(&e) && e.CurrentDuration > 0 && e.TotalDuration > 0) {
            // Assumes the rest runs at the average speed so far: 30 s spent on a quarter of the
            // duration leaves 30 * 75 / 25 = 90 s, shown as 00:01:30.
            double elapsed = std::chrono::duration<double>(now - started_[&e]).count();
            double remain = elapsed * static_cast<double>(e.TotalDuration - e.CurrentDuration) /
                            static_cast<double>(e.CurrentDuration);
            eta = Clock(static_cast<int64_t>(remain < 0 ? 0 : remain));
        }
        char fps[16] = "   - fps";
        if (e.Fps >= 0) std::snprintf(fps, sizeof fps, "%4d fps", e.Fps);
        std::snprintf(tail, sizeof tail, " %3d%%  %s  ETA %s%s", e.Percent, fps, eta.c_str(),
                      stopping ? "  stopping" : "");
    }
    return FitName(e.Item->Info().SourceName, 28) + " " + bar + tail;
}

void TProgressView::Draw(bool stopping, bool always) {
    if (quiet_) return;
    auto now = std::chrono::steady_clock::now();
    if (!always && now - lastDraw_ < std::chrono::milliseconds(tty_ ? 200 : 1000)) return;
    lastDraw_ = now;
    const auto& entries = batch_.Entries();
    if (tty_) {
        std::string s;
        // The cursor rests below the block, so it goes up one row per entry; this relies on the
        // entry count staying the same between drawings.
        if (drawn_) s += "\x1b[" + std::to_string(entries.size()) + "A";
        for (const auto& e : entries) s += "\r\x1b[2K" + Bar(*e, stopping) + "\n";
        std::fputs(s.c_str(), stdout);
        drawn_ = true;
    } else {
        // A log, not a picture: a line per file every tenth of the way.
        for (const auto& e : entries) {
            // Waiting is -1, running 0 to 10, ended 1000: 37% gives 3, and an entry ending after
            // 100% still differs from step 10 and gets its last line.
            int step = e->End != TItemEnd::Running ? 1000 : !e->Started ? -1 : e->Percent / 10;
            auto it = lastPrinted_.find(e.get());
            if (it != lastPrinted_.end() && it->second == step) continue;
            std::fprintf(stdout, "%s\n", Bar(*e, stopping).c_str());
            lastPrinted_[e.get()] = step;
        }
    }
    std::fflush(stdout);
}

bool PrintSummary(const TConvertBatch& batch, bool stopped, FILE* out) {
    bool allGood = true;
    for (const auto& e : batch.Entries()) {
        const std::string& source = e->Item->Info().SourcePath;
        switch (e->End) {
            case TItemEnd::Finished:
                std::fprintf(out, "%s -> %s\n", source.c_str(), e->OutputFile.c_str());
                // The further profiles' outputs of the same pass.
                for (size_t i = 1; i < e->OutputFiles.size(); ++i)
                    std::fprintf(out, "%s -> %s\n", source.c_str(), e->OutputFiles[i].c_str());
                if (e->EndedEarly) {
                    // Tenths hide a shortfall under a second.
                    const int digits = e->ExpectedDuration - e->OutputDuration < 1000000 ? 2 : 1;
                    // Durations are in microseconds. With one digit, 9.96 s against 10 s would
                    // print as 10.0 twice. The warning leaves the result true.
                    std::fprintf(stderr,
                                 "%s: warning: the source ended early: the output is %.*f s "
                                 "long, the source %.*f s%s%s\n",
                                 source.c_str(), digits, e->OutputDuration / 1e6, digits,
                                 e->ExpectedDuration / 1e6, e->InputError.empty() ? "" : ": ",
                                 e->InputError.c_str());
                }
                break;
            case TItemEnd::Stopped:
                // A stopped entry counts as a failure unless the caller says the batch itself was
                // stopped.
                if (!stopped) {
                    allGood = false;
                    std::fprintf(stderr, "%s: failed: the conversion did not finish\n",
                                 source.c_str());
                    break;
                }
                std::fprintf(out, "%s -> %s (stopped%s)\n", source.c_str(), e->OutputFile.c_str(),
                             std::filesystem::exists(e->OutputFile) ? "" : ", nothing written");
                break;
            // Takes failed entries and those in a state without a case above; only Failed uses its
            // own message.
            default: {
                allGood = false;
                std::string note;
                if (!e->PartialLeft.empty())
                    note = " (the unfinished output could not be removed: it is left as " +
                           e->PartialLeft + ")";
                else if (e->OutputRemoved)
                    note = " (the unfinished output was removed)";
                std::fprintf(stderr, "%s: failed: %s%s\n", source.c_str(),
                             e->End == TItemEnd::Failed ? e->ErrorMsg.c_str()
                                                        : "the conversion did not finish",
                             note.c_str());
            }
        }
    }
    return allGood;
}

}  // namespace zv::cli
