// zentrava-cli convert: converts files with a catalog profile, building the
// items and option records the way the conversion list does, all files at
// once through the encoder component, with a progress bar per file.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "encoder/encoder.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/comma_text.h"
#include "profiles/data_adapter.h"
#include "profiles/data_service.h"
#include "runtime/bitmap.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "runtime/media_utils.h"
#include <signal.h>
#include <unistd.h>

#ifdef ZV_HAVE_WATERMARK
#include "app/watermark/watermark.h"
#endif

namespace zv::cli {
namespace {

void PrintConvertHelp(FILE* out) {
    std::fprintf(
        out,
        "Usage: zentrava-cli convert --profile NAME [OPTIONS] FILE...\n"
        "Converts each FILE with a profile of the catalog; all files run at once.\n\n"
        "  --profile NAME        profile by id (zv.common.mp4_h264), name (MP4) or full name\n"
        "  --video ENTRY         the profile's video entry to use instead of its default\n"
        "  --audio ENTRY         the profile's audio entry to use instead of its default\n"
        "  --size WxH            output picture size (\"source\" keeps the source size)\n"
        "  --vbitrate RATE       video bitrate: 1500K, 2M or bits per second\n"
        "  --abitrate RATE       audio bitrate: 128K or bits per second\n"
        "  --rate R              frame rate (25, 30000/1001, ntsc, ...)\n"
        "  --channels N          audio channels\n"
        "  --samplerate HZ       audio sample rate\n"
        "  --volume PCT          audio volume in percent (100 = unchanged)\n"
        "  --clip START-END      convert only this range (seconds or hh:mm:ss[.mmm])\n"
        "  --crop L,T,R,B        cut these percentages off the left, top, right, bottom\n"
        "  --watermark TEXT      draw TEXT on every frame\n"
        "  --wm-pos LEFT,TOP     the text's top-left corner in percent (default 5,5)\n"
        "  --ext EXT             output extension instead of the profile's\n"
        "  --opt NAME=VALUE      an engine option for the output (repeatable)\n"
        "  --input-opt NAME=VALUE  an engine option for the input (repeatable)\n"
        "  -o, --output-dir DIR  output folder (default: Documents/Video Converter)\n"
        "  -h, --help            show this help\n\n"
        "Ctrl-C stops every conversion; the files written so far are finalised.\n"
        "A second Ctrl-C quits at once.\n"
        "Exit status: 0 when every file was converted, 1 when any failed,\n"
        "2 for a usage error, 130 when stopped by Ctrl-C.\n");
}

struct Args {
    std::string profile, video, audio, size, vbitrate, abitrate, rate, channels, samplerate;
    std::string volume, clip, crop, watermark, wmPos = "5,5", ext, outputDir;
    bool hasWatermark = false;
    std::vector<std::string> opts, inputOpts, files;
};

[[noreturn]] void Usage(const std::string& msg) {
    std::fprintf(stderr, "zentrava-cli convert: %s\n\n", msg.c_str());
    PrintConvertHelp(stderr);
    std::exit(2);
}

// Fills a from args; exits with 2 on a usage error, returns false for --help.
bool ParseArgs(const std::vector<std::string>& args, Args& a) {
    struct Opt {
        const char* name;
        std::string* value;
    };
    const Opt valued[] = {
        {"--profile", &a.profile},
        {"--video", &a.video},
        {"--audio", &a.audio},
        {"--size", &a.size},
        {"--vbitrate", &a.vbitrate},
        {"--abitrate", &a.abitrate},
        {"--rate", &a.rate},
        {"--channels", &a.channels},
        {"--samplerate", &a.samplerate},
        {"--volume", &a.volume},
        {"--clip", &a.clip},
        {"--crop", &a.crop},
        {"--watermark", &a.watermark},
        {"--wm-pos", &a.wmPos},
        {"--ext", &a.ext},
        {"-o", &a.outputDir},
        {"--output-dir", &a.outputDir},
    };
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (optionsDone || s.empty() || s[0] != '-' || s == "-") {
            a.files.push_back(s);
            continue;
        }
        if (s == "--") {
            optionsDone = true;
            continue;
        }
        if (s == "-h" || s == "--help") return false;
        std::string name = s, value;
        bool inlineValue = false;
        if (size_t eq = s.find('='); eq != std::string::npos && s.rfind("--", 0) == 0) {
            name = s.substr(0, eq);
            value = s.substr(eq + 1);
            inlineValue = true;
        }
        auto next = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) Usage(name + " needs a value");
            return args[++i];
        };
        if (name == "--opt") {
            a.opts.push_back(next());
            continue;
        }
        if (name == "--input-opt") {
            a.inputOpts.push_back(next());
            continue;
        }
        bool known = false;
        for (const Opt& o : valued) {
            if (name == o.name) {
                *o.value = next();
                known = true;
                break;
            }
        }
        if (!known) Usage("unknown option '" + s + "'");
        if (name == "--watermark") a.hasWatermark = true;
    }
    if (a.profile.empty()) Usage("--profile is required");
    if (a.files.empty()) Usage("no input files");
    for (const std::string& o : a.opts)
        if (o.find('=') == std::string::npos) Usage("--opt wants NAME=VALUE, got '" + o + "'");
    for (const std::string& o : a.inputOpts)
        if (o.find('=') == std::string::npos)
            Usage("--input-opt wants NAME=VALUE, got '" + o + "'");
    return true;
}

// "1500K", "1.5M", "128k" or bits per second to the item's "<n>K" form.
bool BitrateText(const std::string& s, std::string& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || v <= 0) return false;
    std::string unit(end);
    double k;
    if (unit == "K" || unit == "k")
        k = v;
    else if (unit == "M" || unit == "m")
        k = v * 1000;
    else if (unit.empty())
        k = v / 1000;
    else
        return false;
    out = std::to_string(static_cast<int64_t>(std::llround(k))) + "K";
    return true;
}

bool WholeNumber(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

// Seconds ("12.5") or a clock time ("00:01:02.5") to µs.
bool ParseTime(const std::string& s, int64_t& us) {
    return !s.empty() && ff::av_parse_time(&us, s.c_str(), 1) >= 0 && us >= 0;
}

bool ParsePercents(const std::string& s, size_t count, std::vector<long double>& out) {
    out.clear();
    std::string rest = s;
    while (true) {
        size_t comma = rest.find(',');
        std::string part = rest.substr(0, comma);
        if (!part.empty() && part.back() == '%') part.pop_back();
        char* end = nullptr;
        long double v = std::strtold(part.c_str(), &end);
        if (part.empty() || *end != '\0' || v < 0 || v > 100) return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
    }
    return out.size() == count;
}

const TProfile* FindProfile(const TGeneral& g, const std::string& name) {
    const TProfile* byName = nullptr;
    const TProfile* byFullName = nullptr;
    for (const auto& cat : g.Catalogs) {
        for (const auto& p : cat.Adp->Profiles) {
            if (p->UniqueId == name || p->UniqueId == "zv." + name) return p.get();
            if (!byName && SameTextIgnoreCase(p->Name, name)) byName = p.get();
            if (!byFullName && p->FullName == name) byFullName = p.get();
        }
    }
    return byName ? byName : byFullName;
}

std::string JoinLines(const std::string& a, const std::vector<std::string>& lines) {
    std::string s = a;
    for (const std::string& l : lines) {
        if (!s.empty()) s += "\n";
        s += l;
    }
    return s;
}

// The operation log of the items goes to the terminal.
class StderrLog : public ILogSink {
  public:
    void AppendLine(const std::string& line) override {
        if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    void SetText(const std::string&) override {}
};

std::atomic<bool> g_interrupted{false};

// The first signal asks for a clean stop; a second one (say, while a file
// that does not answer is being opened) ends the process at once.
void OnSigint(int sig) {
    if (g_interrupted.exchange(true)) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// Columns a text takes on a terminal: wide for CJK, one for the rest.
int DisplayWidth(const std::string& s) {
    int w = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        w += len >= 3 ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return w;
}

std::string FitName(const std::string& s, int width) {
    if (DisplayWidth(s) <= width)
        return s + std::string(static_cast<size_t>(width - DisplayWidth(s)), ' ');
    std::string out;
    int w = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        int cw = len >= 3 ? 2 : 1;
        if (w + cw > width - 1) break;
        out += s.substr(i, len);
        w += cw;
        i += len;
    }
    out += "~";
    return out + std::string(static_cast<size_t>(width - w - 1), ' ');
}

std::string Clock(int64_t seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buf;
}

struct Job {
    std::string source;
    std::unique_ptr<TFFDecoder> probe;
    std::unique_ptr<TMediaItem> item;
    std::string output;
    int task = -1;
#ifdef ZV_HAVE_WATERMARK
    std::unique_ptr<TWatermarkDrawer> drawer;
#endif
    // Progress, written on the main thread.
    int percent = 0;
    int fps = -1;
    int64_t current = 0, total = -1;
    std::chrono::steady_clock::time_point started;
    bool startedSet = false;
    int lastPrinted = -100;
    // The end, written by the terminate notifier.
    bool ended = false, finished = false, failed = false;
    std::string error;
};

std::string Bar(const Job& j, bool stopping) {
    const int kBar = 24;
    int filled = (j.finished && !j.failed ? 100 : j.percent) * kBar / 100;
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(kBar - filled), '.') + "]";
    char tail[96];
    if (j.ended) {
        const char* what = j.failed ? "failed" : j.finished ? "done" : "stopped";
        std::snprintf(tail, sizeof tail, " %3d%%  %s", j.finished && !j.failed ? 100 : j.percent,
                      what);
    } else {
        std::string eta = "--:--:--";
        if (j.startedSet && j.current > 0 && j.total > 0) {
            double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - j.started).count();
            double remain =
                elapsed * static_cast<double>(j.total - j.current) / static_cast<double>(j.current);
            eta = Clock(static_cast<int64_t>(remain < 0 ? 0 : remain));
        }
        char fps[16] = "   - fps";
        if (j.fps >= 0) std::snprintf(fps, sizeof fps, "%4d fps", j.fps);
        std::snprintf(tail, sizeof tail, " %3d%%  %s  ETA %s%s", j.percent, fps, eta.c_str(),
                      stopping ? "  stopping" : "");
    }
    return FitName(ExtractFileName(j.source), 28) + " " + bar + tail;
}

int RunConvert(const std::vector<std::string>& argv) {
    Args args;
    if (!ParseArgs(argv, args)) {
        PrintConvertHelp(stdout);
        return 0;
    }
    if (!LoadMediaLibraries()) return 1;
    SetMainThreadToCurrent();

    // Engine and library messages: errors are kept and shown for failed files.
    std::mutex logMutex;
    std::vector<std::string> logLines;
    TFFLogger& logger = TFFLogger::Default();
    logger.TriggerEventInMainThread = false;
    logger.SetLogLevel(llError);
    logger.OnLog = [&](TObject*, uint32_t, TLogLevel level, const std::string& msg) {
        if (level > llError) return;
        std::lock_guard lk(logMutex);
        if (logLines.size() < 200) logLines.push_back(msg);
    };

    std::unique_ptr<TPfDataAdapter> adapter;
    try {
        adapter = std::make_unique<TPfDataAdapter>(AppDir() + "/");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrava-cli convert: cannot read the profile catalog: %s\n",
                     e.what());
        return 1;
    }
    StderrLog sink;
    adapter->SetLogSink(&sink);
    if (!args.outputDir.empty())
        adapter->SetOutputDir(std::filesystem::absolute(args.outputDir).string());
    {
        std::error_code ec;
        std::filesystem::create_directories(adapter->OutputDir(), ec);
        if (!std::filesystem::is_directory(adapter->OutputDir(), ec)) {
            std::fprintf(stderr, "zentrava-cli convert: cannot use the output folder %s\n",
                         adapter->OutputDir().c_str());
            return 1;
        }
    }

    const TProfile* profile = FindProfile(adapter->General(), args.profile);
    if (!profile) Usage("no profile named '" + args.profile + "'");
    auto entryNames = [](const auto& list) {
        std::string s;
        for (const auto& e : list) s += (s.empty() ? "" : ", ") + e->Name;
        return s;
    };
    if (!args.video.empty() && !profile->FindVideoCodec(args.video))
        Usage("profile '" + profile->Name + "' has no video entry '" + args.video +
              "' (it has: " + entryNames(profile->VideoCodecs) + ")");
    if (!args.audio.empty() && !profile->FindAudioCodec(args.audio))
        Usage("profile '" + profile->Name + "' has no audio entry '" + args.audio +
              "' (it has: " + entryNames(profile->AudioCodecs) + ")");

    std::string vbitrate, abitrate;
    if (!args.vbitrate.empty() && !BitrateText(args.vbitrate, vbitrate))
        Usage("bad --vbitrate '" + args.vbitrate + "'");
    if (!args.abitrate.empty() && !BitrateText(args.abitrate, abitrate))
        Usage("bad --abitrate '" + args.abitrate + "'");
    long number = 0;
    if (!args.channels.empty() && (!WholeNumber(args.channels, number) || number <= 0))
        Usage("bad --channels '" + args.channels + "'");
    if (!args.samplerate.empty() && (!WholeNumber(args.samplerate, number) || number <= 0))
        Usage("bad --samplerate '" + args.samplerate + "'");
    long volume = -1;
    if (!args.volume.empty() && (!WholeNumber(args.volume, volume) || volume < 0))
        Usage("bad --volume '" + args.volume + "'");
    int64_t clipStart = 0, clipEnd = 0;
    if (!args.clip.empty()) {
        size_t dash = args.clip.find('-');
        if (dash == std::string::npos || !ParseTime(args.clip.substr(0, dash), clipStart) ||
            !ParseTime(args.clip.substr(dash + 1), clipEnd) || clipEnd <= clipStart)
            Usage("bad --clip '" + args.clip + "' (want START-END, END after START)");
    }
    std::vector<long double> crop, wmPos;
    if (!args.crop.empty() && !ParsePercents(args.crop, 4, crop))
        Usage("bad --crop '" + args.crop + "' (want four percentages L,T,R,B)");
    if (!ParsePercents(args.wmPos, 2, wmPos)) Usage("bad --wm-pos '" + args.wmPos + "'");
    if (args.hasWatermark && args.watermark.empty()) Usage("--watermark needs a text");
#ifndef ZV_HAVE_WATERMARK
    if (args.hasWatermark) {
        std::fprintf(stderr, "zentrava-cli convert: this build draws no watermarks (no QtGui)\n");
        return 1;
    }
#else
    if (args.hasWatermark && !EnsureTextRendering()) {
        std::fprintf(stderr, "zentrava-cli convert: cannot start text drawing for the watermark\n");
        return 1;
    }
#endif

    // From here on Ctrl-C is ours: killed while the outputs are being opened,
    // the process would leave empty files behind.
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);

    // Items, built the way the conversion list builds them.
    std::vector<std::unique_ptr<Job>> jobs;
    bool anyFailed = false;
    for (const std::string& file : args.files) {
        if (g_interrupted) break;
        auto job = std::make_unique<Job>();
        job->source = file;
        job->probe = std::make_unique<TFFDecoder>();
        if (!job->probe->OpenMedia(std::filesystem::absolute(file).string())) {
            if (g_interrupted) break;
            std::fprintf(stderr, "%s: cannot open: %s\n", file.c_str(),
                         job->probe->LastErrMsg().c_str());
            anyFailed = true;
            continue;
        }
        job->item = std::make_unique<TMediaItem>(adapter.get());
        TMediaItem& item = *job->item;
        item.FillFromProbe(job->probe.get());
        item.ApplyProfile(profile);
        if (!args.video.empty()) item.ChooseVideoSetting(args.video);
        if (!args.audio.empty()) item.ChooseAudioSetting(args.audio);
        TMediaInfo& m = item.Info();
        if (!args.size.empty()) m.FrameSize = args.size == "source" ? "ignore_me" : args.size;
        if (!vbitrate.empty()) m.VideoBitrate = vbitrate;
        if (!abitrate.empty()) m.AudioBitrate = abitrate;
        if (!args.rate.empty()) m.FrameRate = args.rate;
        if (!args.channels.empty()) m.Channels = args.channels;
        if (!args.samplerate.empty()) m.SampleRate = args.samplerate;
        if (volume >= 0) m.Volume = static_cast<int>(volume);
        if (!args.ext.empty()) m.Ext = args.ext[0] == '.' ? args.ext.substr(1) : args.ext;
        if (!args.clip.empty()) {
            m.Clip = std::make_unique<TDurationEft>();
            m.Clip->Enabled = true;
            m.Clip->StartTime = clipStart;
            m.Clip->Duration = clipEnd - clipStart;
        }
        if (!crop.empty()) {
            m.Crop = std::make_unique<TCropEft>();
            m.Crop->Enabled = true;
            m.Crop->LeftPercent = crop[0];
            m.Crop->TopPercent = crop[1];
            m.Crop->RightPercent = crop[2];
            m.Crop->BottomPercent = crop[3];
        }
        if (args.hasWatermark) {
            m.Watermark = std::make_unique<TWarterMarkEft>();
            m.Watermark->Enabled = true;
            m.Watermark->Text = args.watermark;
            m.Watermark->LeftPercent = wmPos[0];
            m.Watermark->TopPercent = wmPos[1];
#ifdef ZV_HAVE_WATERMARK
            job->drawer = std::make_unique<TWatermarkDrawer>(*m.Watermark);
#endif
        }
        item.RefreshSize();
        jobs.push_back(std::move(job));
    }

    TFFEncoder encoder;
    std::map<int, Job*> running;  // task index -> job, fixed before the start
    for (auto& job : jobs) {
        if (g_interrupted) break;
        TInputOptions in = job->item->InputOptions();
        TOutputOptions out = job->item->OutputOptions();
        in.ExtOptions = JoinLines(in.ExtOptions, args.inputOpts);
        out.ExtOptions = JoinLines(out.ExtOptions, args.opts);
        int t = encoder.AddTask(in.FileName, &in);
        if (t < 0) {
            if (g_interrupted) break;
            std::fprintf(stderr, "%s: cannot open: %s\n", job->source.c_str(),
                         encoder.LastErrMsg().c_str());
            anyFailed = true;
            continue;
        }
        if (!encoder.SetOutputFile(t, out.FileName, &out)) {
            std::fprintf(stderr, "%s: cannot convert: %s\n", job->source.c_str(),
                         encoder.LastErrMsg().c_str());
            encoder.RemoveTask(t);
            anyFailed = true;
            continue;
        }
        job->task = t;
        job->output = out.FileName;
        running[t] = job.get();
    }
    if (g_interrupted) {
        // The tasks go with the encoder, and their unwritten outputs with them.
        std::fprintf(stderr, "zentrava-cli convert: stopped before the start; nothing written\n");
        return 130;
    }
    if (running.empty()) {
        std::fprintf(stderr, "zentrava-cli convert: nothing to convert\n");
        return 1;
    }

    std::mutex endMutex;
    std::atomic<bool> batchOver{false};
    encoder.OnProgress = [&](TObject*, TProgressInfo* p) {
        auto it = running.find(p->TaskIndex);
        if (it == running.end()) return;
        Job& j = *it->second;
        if (!j.startedSet) {
            j.started = std::chrono::steady_clock::now();
            j.startedSet = true;
        }
        j.fps = p->FPS;
        j.current = p->CurrentDuration;
        j.total = p->TotalDuration;
        if (p->TotalDuration > 0) {
            int64_t pc = p->CurrentDuration * 100 / p->TotalDuration;
            j.percent = static_cast<int>(pc < 0 ? 0 : pc > 100 ? 100 : pc);
        }
    };
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        std::lock_guard lk(endMutex);
        if (info.TaskIndex < 0) {
            batchOver = true;
            return;
        }
        auto it = running.find(info.TaskIndex);
        if (it == running.end()) return;
        Job& j = *it->second;
        j.ended = true;
        j.finished = info.Finished;
        j.failed = info.Exception;
        j.error = info.ExceptionMsg;
    };
#ifdef ZV_HAVE_WATERMARK
    if (args.hasWatermark) {
        encoder.OnVideoOutputHook = [&](TObject*, PHookInfo info) {
            auto it = running.find(info->TaskIndex);
            if (it == running.end() || !it->second->drawer || !info->Bitmap) {
                info->Update = false;
                return;
            }
            info->Update = it->second->drawer->Draw(*info->Bitmap);
        };
    }
#endif

    const bool tty = isatty(STDOUT_FILENO);
    std::fprintf(stdout, "Converting %zu file%s with %s [%s] into %s\n", running.size(),
                 running.size() == 1 ? "" : "s", profile->FullName.c_str(),
                 profile->UniqueId.c_str(), adapter->OutputDir().c_str());
    std::fflush(stdout);
    bool drawn = false;
    bool stopping = false;
    auto draw = [&]() {
        std::lock_guard lk(endMutex);
        if (tty) {
            std::string s;
            if (drawn) s += "\x1b[" + std::to_string(running.size()) + "A";
            for (auto& [t, j] : running) s += "\r\x1b[2K" + Bar(*j, stopping) + "\n";
            std::fputs(s.c_str(), stdout);
            drawn = true;
        } else {
            // A log, not a picture: a line per file every tenth of the way.
            for (auto& [t, j] : running) {
                int step = j->ended ? 1000 : j->percent / 10;
                if (step == j->lastPrinted) continue;
                std::fprintf(stdout, "%s\n", Bar(*j, stopping).c_str());
                j->lastPrinted = step;
            }
        }
        std::fflush(stdout);
    };

    encoder.SetThreadPriority(tpNormal);
    encoder.StartTask(static_cast<int>(running.size()));
    auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (!batchOver) {
        PumpMainThread();
        if (g_interrupted && !stopping) {
            stopping = true;
            draw();
            // Every running task writes its trailer before this returns.
            encoder.StopTask(true);
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastDraw >= std::chrono::milliseconds(tty ? 200 : 1000)) {
            draw();
            lastDraw = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    draw();
    encoder.ClearTasks();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    for (auto& [t, j] : running) {
        if (j->failed || (!j->finished && !stopping)) {
            anyFailed = true;
            std::fprintf(stderr, "%s: failed: %s\n", j->source.c_str(),
                         j->error.empty() ? "the conversion did not finish" : j->error.c_str());
        } else if (j->finished) {
            std::fprintf(stdout, "%s -> %s\n", j->source.c_str(), j->output.c_str());
        } else {
            bool kept = std::filesystem::exists(j->output);
            std::fprintf(stdout, "%s -> %s (stopped%s)\n", j->source.c_str(), j->output.c_str(),
                         kept ? "" : ", nothing written");
        }
    }
    if (anyFailed) {
        std::lock_guard lk(logMutex);
        for (const std::string& l : logLines) std::fprintf(stderr, "  %s\n", l.c_str());
    }
    logger.OnLog = nullptr;
    if (stopping) return 130;
    return anyFailed ? 1 : 0;
}

Registrar reg({"convert", "convert files with a profile of the catalog", RunConvert});

}  // namespace
}  // namespace zv::cli
