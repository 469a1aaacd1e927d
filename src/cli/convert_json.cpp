/*
 * Writes the progress of a conversion batch as JSON lines. TJsonProgress hooks itself into the
 * batch's item events, and Report turns an entry's current state into one line, with JsonString
 * keeping names and messages valid. What was last said about an entry is held in seen_, keyed by
 * the entry's address, so entries must stay in place while the reporter lives. ReportWaiting
 * belongs before the start and ReportEnds after the batch is over.
 */
#include "cli/convert_json.h"

#include <cinttypes>

#include "item/media_item.h"

namespace zv::cli {

namespace {

// The length of the UTF-8 sequence at s[i], 0 when it is not one (overlong,
// surrogate, cut short or past U+10FFFF).
size_t Utf8Length(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    // C0, C1 and F5 upwards get 0 because they can begin no valid sequence.
    size_t n = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    // These four tests narrow the second byte where the lead byte alone allows too much: E0 9F BF
    // would be an overlong U+07FF, and ED A0 80 the surrogate U+D800.
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return n;
}

// An end outranks started, so an entry that stopped before it began says "stopped", not "waiting".
const char* StateWord(const TBatchEntry& e, bool started) {
    const char* end = EndWord(e.End);
    if (*end) return end;
    return started ? "converting" : "waiting";
}

}  // namespace

const char* EndWord(TItemEnd end) {
    switch (end) {
        case TItemEnd::Finished:
            return "done";
        case TItemEnd::Stopped:
            return "stopped";
        case TItemEnd::Failed:
            return "failed";
        default:
            return "";
    }
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            // One byte is replaced and skipped, so reading resumes at the very next byte and a
            // valid character after a broken one survives.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            // Six characters and the terminator need seven bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    return out + "\"";
}

// The earlier handlers are kept and called first. The new ones capture this, so the batch must
// outlive the reporter, whose destructor puts the old ones back.
TJsonProgress::TJsonProgress(TConvertBatch& batch, FILE* out) : batch_(batch), out_(out) {
    prevProgress_ = batch_.OnItemProgress;
    prevEnded_ = batch_.OnItemEnded;
    batch_.OnItemProgress = [this](TBatchEntry& e) {
        if (prevProgress_) prevProgress_(e);
        Report(e, true);
    };
    batch_.OnItemEnded = [this](TBatchEntry& e) {
        if (prevEnded_) prevEnded_(e);
        Report(e, true);
    };
}

TJsonProgress::~TJsonProgress() {
    batch_.OnItemProgress = prevProgress_;
    batch_.OnItemEnded = prevEnded_;
}

void TJsonProgress::ReportWaiting() {
    for (const auto& e : batch_.Entries())
        if (!seen_.count(e.get())) Report(*e, false);
}

void TJsonProgress::ReportEnds() {
    // Entries that already had their final line are dropped inside Report, so none gets two.
    for (const auto& e : batch_.Entries())
        if (e->End != TItemEnd::Running) Report(*e, false);
}

void TJsonProgress::Report(const TBatchEntry& e, bool event) {
    TSeen& seen = seen_[&e];
    if (seen.Final) return;  // one final line, nothing after it
    const auto now = std::chrono::steady_clock::now();
    // Waiting until the task's first progress report.
    if (event && !seen.Started && e.End == TItemEnd::Running) {
        seen.Started = true;
        seen.Start = now;
    }
    const bool final = e.End != TItemEnd::Running;
    int percent = e.End == TItemEnd::Finished ? 100 : e.Percent;
    // A lower figure than the last one reported is raised to it: 38 after 40 is written as 40, and
    // a failure at 40 stays at 40.
    if (percent < seen.Percent) percent = seen.Percent;
    seen.Percent = percent;
    seen.Final = final;

    std::string fps = "null", eta = "null";
    if (seen.Started && e.Fps >= 0) fps = std::to_string(e.Fps);
    if (!final && seen.Started) {
        // Assumes a steady pace: 20 s spent on 30 of 120 units leaves 20 * 90 / 30 = 60 s. Both
        // durations must be above zero, which also rules out a division by zero.
        if (e.CurrentDuration > 0 && e.TotalDuration > 0) {
            const double elapsed = std::chrono::duration<double>(now - seen.Start).count();
            double remain = elapsed * static_cast<double>(e.TotalDuration - e.CurrentDuration) /
                            static_cast<double>(e.CurrentDuration);
            eta = std::to_string(static_cast<int64_t>(remain < 0 ? 0 : remain + 0.5));
        }
    } else if (final) {
        eta = "0";
    }
    std::string error = "null";
    if (e.End == TItemEnd::Failed) error = JsonString(e.ErrorMsg);

    // Further profiles of the file: every output of its one pass.
    std::string outputs;
    if (e.OutputFiles.size() > 1) {
        outputs = ",\"outputs\":[";
        for (size_t i = 0; i < e.OutputFiles.size(); ++i)
            outputs += (i ? "," : "") + JsonString(e.OutputFiles[i]);
        outputs += "]";
    }
    std::string line = "{\"file\":" + JsonString(e.Item->Info().SourcePath) +
                       ",\"output\":" + JsonString(OutputName ? OutputName(e) : e.OutputFile) +
                       outputs + ",\"state\":\"" + StateWord(e, seen.Started || e.Started) +
                       "\",\"percent\":" + std::to_string(percent) + ",\"fps\":" + fps +
                       ",\"eta\":" + eta + ",\"error\":" + error +
                       ",\"final\":" + (final ? "true" : "false") + "}\n";
    std::fputs(line.c_str(), out_);
    // Flushed per line because output to a pipe is otherwise held back until its buffer fills.
    std::fflush(out_);
}

}  // namespace zv::cli
