// zentrava-cli convert: converts files with a catalog profile. The items and
// the batch are the ones the conversion list uses; this file only reads the
// arguments, reports on the terminal and handles Ctrl-C.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/convert_args.h"
#include "cli/convert_json.h"
#include "cli/convert_view.h"
#include "cli/signalled_main_thread.h"
#include "encoder/encoder.h"
#include "engine/chunk_join.h"
#include "engine/chunk_plan.h"
#include "item/batch.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "profiles/data_service.h"
#include "render/watermark.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "runtime/media_utils.h"
#include <signal.h>
#include <unistd.h>

namespace zv::cli {
namespace {

namespace fs = std::filesystem;

// The operation log of the items goes to the terminal.
class TStderrLog : public ILogSink {
  public:
    void AppendLine(const std::string& line) override {
        if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    void SetText(const std::string&) override {}
};

// Engine and library errors, kept and shown when a file fails.
class TErrorLines {
  public:
    TErrorLines() {
        TFFLogger& logger = TFFLogger::Default();
        logger.TriggerEventInMainThread = false;
        logger.SetLogLevel(llError);
        logger.OnLog = [this](TObject*, uint32_t, TLogLevel level, const std::string& msg) {
            if (level > llError) return;
            std::lock_guard lk(m_);
            if (lines_.size() < 200) lines_.push_back(msg);
        };
    }
    ~TErrorLines() { TFFLogger::Default().OnLog = nullptr; }
    void Print() {
        std::lock_guard lk(m_);
        for (const std::string& l : lines_) std::fprintf(stderr, "  %s\n", l.c_str());
    }

  private:
    std::mutex m_;
    std::vector<std::string> lines_;  // guarded by m_
};

std::atomic<bool> interrupted{false};

// The first signal asks for a clean stop; a second one (say, while a file
// that does not answer is being opened) ends the process at once.
void OnSigint(int sig) {
    if (interrupted.exchange(true)) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// From here on Ctrl-C is ours: killed while the outputs are being opened,
// the process would leave empty files behind.
void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

std::unique_ptr<TPfDataAdapter> OpenCatalog(const TConvertArgs& args, ILogSink& sink) {
    std::unique_ptr<TPfDataAdapter> adapter;
    try {
        adapter = std::make_unique<TPfDataAdapter>(AppDir() + "/");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrava-cli convert: cannot read the profile catalog: %s\n",
                     e.what());
        return nullptr;
    }
    adapter->SetLogSink(&sink);
    if (args.HasOutputDir) adapter->SetOutputDir(fs::absolute(args.OutputDir).string());
    return adapter;
}

// The output folder exists (made when missing) and takes files; else why not.
bool UsableOutputDir(const std::string& dir, std::string& why) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        why = "it is not a folder";
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        why = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    return true;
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

bool StartTextRendering(const TConvertArgs& args) {
    if (!args.Watermark) return true;
    if (EnsureTextRendering()) return true;
    std::fprintf(stderr, "zentrava-cli convert: cannot start text drawing for the watermark\n");
    return false;
}

// Ends the text drawing StartTextRendering began; declared before the batch,
// so it runs after the batch and its drawers are gone.
struct TTextRenderingEnd {
    ~TTextRenderingEnd() { EndTextRendering(); }
};

struct TSource {
    std::unique_ptr<TFFDecoder> Probe;
    std::unique_ptr<TMediaItem> Item;
};

// Items built the way the conversion list builds them; false when a file
// could not be opened or set up (it is left out and said so).
bool MakeItems(const TConvertArgs& args, const TProfile& profile,
               const std::vector<const TProfile*>& further, TPfDataAdapter& adapter,
               std::vector<TSource>& sources) {
    bool allMade = true;
    for (const std::string& file : args.Files) {
        if (interrupted) break;
        TSource s{std::make_unique<TFFDecoder>(), std::make_unique<TMediaItem>(&adapter)};
        if (!s.Probe->OpenMedia(fs::absolute(file).string())) {
            if (interrupted) break;
            std::fprintf(stderr, "%s: cannot open: %s\n", file.c_str(),
                         s.Probe->LastErrMsg().c_str());
            allMade = false;
            continue;
        }
        s.Item->FillFromProbe(s.Probe.get(), nullptr, TThumbnail::None);
        s.Item->ApplyProfile(&profile);
        std::string error;
        bool ok = ApplyItemSettings(args, *s.Item, error);
        for (const TProfile* p : further) {
            if (!ok) break;
            TMediaItem* extra = s.Item->AddExtraProfile(p);
            ok = extra && ApplyItemSettings(args, *extra, error);
        }
        if (!ok) {
            std::fprintf(stderr, "%s: cannot convert: %s\n", file.c_str(), error.c_str());
            allMade = false;
            continue;
        }
        sources.push_back(std::move(s));
    }
    return allMade;
}

// --chunk: the one item converts only its chunk's part of the video.
bool ApplyChunk(const TConvertArgs& args, std::vector<TSource>& sources) {
    if (!args.ChunkCount || sources.empty()) return true;
    TSource& s = sources.front();
    const std::string& file = s.Item->Info().SourcePath;
    TChunkPlan plan = PlanChunks(file, args.ChunkCount);
    if (plan.Pieces.empty()) {
        std::fprintf(stderr, "%s: cannot cut into chunks: %s\n", file.c_str(), plan.Error.c_str());
        return false;
    }
    int64_t start = 0, duration = 0;
    ChunkClip(plan, static_cast<size_t>(args.ChunkIndex - 1), start, duration);
    // The last chunk runs to the end, however long the container says it is.
    if (duration < 0) duration = std::max<int64_t>(plan.Duration - start, 1) + 3600000000LL;
    if (!s.Item->SetClip(start, duration)) {
        std::fprintf(stderr, "%s: cannot cut into chunks: %s\n", file.c_str(),
                     s.Item->LastError().c_str());
        return false;
    }
    return true;
}

// The fixed name of the chunk an entry writes, beside its output.
fs::path ChunkPath(const TConvertArgs& args, const TBatchEntry& e) {
    fs::path out(e.OutputFile);
    std::string ext = out.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return out.parent_path() /
           ChunkFileName(e.Item->Info().SourcePath, args.ChunkIndex, args.ChunkCount, ext);
}

// A finished chunk takes its fixed name, which the join looks for; a chunk
// that cannot have it fails.
void NameChunk(const TConvertArgs& args, TBatchEntry& e) {
    if (e.End != TItemEnd::Finished) return;
    fs::path out(e.OutputFile);
    fs::path named = ChunkPath(args, e);
    std::error_code ec;
    fs::rename(out, named, ec);
    if (!ec) {
        e.OutputFile = named.string();
        return;
    }
    e.End = TItemEnd::Failed;
    e.ErrorMsg = "cannot name the chunk " + named.string() + ": " + ec.message();
    e.OutputRemoved = fs::remove(out, ec);
}

// join: the chunks given after the source, in their order k = 1..N, checked
// against the source's plan before anything is written; false when refused.
bool OrderChunks(const TConvertArgs& args, const std::vector<std::string>& given, TChunkPlan& plan,
                 std::vector<std::string>& ordered) {
    const std::string& source = args.Files.front();
    const int n = static_cast<int>(given.size());
    plan = PlanChunks(fs::absolute(source).string(), n);
    if (plan.Pieces.empty()) {
        std::fprintf(stderr, "zentrava-cli join: %s\n", plan.Error.c_str());
        return false;
    }
    ordered.assign(given.size(), std::string());
    const std::string prefix = fs::path(source).stem().string() + ".chunk-";
    for (const std::string& g : given) {
        const std::string name = fs::path(g).filename().string();
        int k = 0, of = 0, used = 0;
        if (name.rfind(prefix, 0) != 0 ||
            std::sscanf(name.c_str() + prefix.size(), "%d-of-%d%n", &k, &of, &used) != 2 ||
            (name[prefix.size() + static_cast<size_t>(used)] != '.' &&
             name[prefix.size() + static_cast<size_t>(used)] != '\0')) {
            std::fprintf(
                stderr,
                "zentrava-cli join: %s is not a chunk of %s (its chunks are named %sK-of-N.EXT)\n",
                g.c_str(), source.c_str(), prefix.c_str());
            return false;
        }
        if (of != n || k < 1 || k > n) {
            std::fprintf(stderr,
                         "zentrava-cli join: %s is chunk %d of %d, but %d chunks are given: "
                         "give all of them\n",
                         g.c_str(), k, of, n);
            return false;
        }
        if (!ordered[static_cast<size_t>(k - 1)].empty()) {
            std::fprintf(stderr, "zentrava-cli join: chunk %d of %d is given twice\n", k, n);
            return false;
        }
        ordered[static_cast<size_t>(k - 1)] = g;
    }
    const std::string why = CheckChunks(plan, ordered);
    if (!why.empty()) {
        std::fprintf(stderr, "zentrava-cli join: %s; nothing written\n", why.c_str());
        return false;
    }
    return true;
}

// join of a source without sound: the chunks' pictures are the whole output.
int JoinSilent(const TPfDataAdapter& adapter, const std::string& source, const TChunkPlan& plan,
               const std::vector<std::string>& chunks, FILE* text) {
    const std::string out =
        FreeOutputFileName(adapter.OutputDir(), fs::path(source).filename().string(),
                           fs::path(chunks.front()).extension().string());
    std::string error;
    if (!JoinChunks(plan, chunks, chunks.front(), out, error)) {
        std::fprintf(stderr, "zentrava-cli join: %s; nothing written\n", error.c_str());
        return 1;
    }
    std::fprintf(text, "%s -> %s\n", source.c_str(), out.c_str());
    return 0;
}

// join: the sound, converted whole into the output, gets the chunks' pictures.
void JoinInto(TBatchEntry& e, const TChunkPlan& plan, const std::vector<std::string>& chunks) {
    std::error_code ec;
    if (e.End == TItemEnd::Stopped) {
        // Sound alone is no part of the output.
        fs::remove(e.OutputFile, ec);
        return;
    }
    if (e.End != TItemEnd::Finished) return;
    std::string error;
    if (JoinChunks(plan, chunks, e.OutputFile, e.OutputFile, error)) return;
    fs::remove(e.OutputFile, ec);
    e.End = TItemEnd::Failed;
    e.ErrorMsg = error + "; nothing written";
    e.OutputRemoved = true;
}

// --join: the first item takes the others' sources, in order; it alone
// converts. Nothing is joined when a file is missing.
bool JoinSources(std::vector<TSource>& sources, bool allMade) {
    if (!allMade || sources.size() < 2) {
        std::fprintf(stderr, "zentrava-cli convert: --join needs every file; nothing written\n");
        return false;
    }
    std::vector<const TMediaItem*> others;
    for (size_t i = 1; i < sources.size(); ++i) others.push_back(sources[i].Item.get());
    TMediaItem& first = *sources.front().Item;
    if (!first.JoinWith(others)) {
        std::fprintf(stderr, "zentrava-cli convert: cannot join: %s\n", first.LastError().c_str());
        return false;
    }
    sources.resize(1);
    return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += (s.empty() ? "" : "\n") + l;
    return s;
}

// Adds a task per item; false when any could not be added.
bool AddTasks(const TConvertArgs& args, std::vector<TSource>& sources, TConvertBatch& batch) {
    batch.ExtraInputOptions = JoinLines(args.InputOpts);
    batch.ExtraOutputOptions = JoinLines(args.Opts);
    // A chunk is pictures only: the join encodes the sound once, whole.
    if (args.ChunkCount)
        batch.ExtraOutputOptions +=
            (batch.ExtraOutputOptions.empty() ? "" : "\n") + std::string("an=1");
    if (args.Watermark) batch.SetWatermarkDrawerFactory(WatermarkDrawerFactory());
    bool allAdded = true;
    for (TSource& s : sources) {
        if (interrupted) break;
        if (batch.Add(*s.Item)) continue;
        if (interrupted) break;
        std::fprintf(stderr, "%s: cannot convert: %s\n", s.Item->Info().SourcePath.c_str(),
                     batch.LastError().c_str());
        allAdded = false;
    }
    return allAdded;
}

// Runs the batch to its end; Ctrl-C stops every file at once.
bool RunBatch(TConvertBatch& batch, TProgressView& view, TSignalledMainThread& mainThread,
              FILE* text) {
    bool over = false, stopping = false;
    batch.OnBatchOver = [&] { over = true; };
    if (batch.Start() != TStartResult::Started) return false;
    if (static_cast<int>(batch.Entries().size()) > batch.RunningLimit()) {
        std::fprintf(text, "%d at a time; the others wait their turn\n", batch.RunningLimit());
        std::fflush(text);
    }
    while (!over) {
        PumpMainThread();
        if (interrupted && !stopping) {
            stopping = true;
            view.Draw(true, true);
            batch.Stop();
        }
        view.Draw(stopping);
        // Woken by the workers' calls at once; Ctrl-C is seen within the wait.
        if (!over) mainThread.WaitFor(std::chrono::milliseconds(25));
    }
    view.Draw(stopping, true);
    return stopping;
}

// join: the source stays the one file to convert, the rest are its chunks.
std::vector<std::string> TakeChunkArgs(TConvertArgs& args) {
    if (args.Files.size() < 2) ConvertUsage("join wants the source and its chunks");
    if (!args.Typed.Chunk.empty()) ConvertUsage("join takes no --chunk");
    if (args.Join || args.Profiles.size() > 1)
        ConvertUsage("join takes neither --join nor a second --profile");
    std::vector<std::string> chunks(args.Files.begin() + 1, args.Files.end());
    args.Files.resize(1);
    return chunks;
}

// The first profile, with the further ones (each file gets an output per
// profile); a name the catalog lacks is a usage error.
const TProfile* FindProfiles(const TConvertArgs& args, const TPfDataAdapter& adapter,
                             std::vector<const TProfile*>& further) {
    const TProfile* profile = FindProfile(adapter.General(), args.Profile);
    if (!profile) ConvertUsage("no profile named '" + args.Profile + "'");
    CheckProfileEntries(args, *profile);
    // --video and --audio go to the further profiles that have such an entry.
    for (size_t i = 1; i < args.Profiles.size(); ++i) {
        further.push_back(FindProfile(adapter.General(), args.Profiles[i]));
        if (!further.back()) ConvertUsage("no profile named '" + args.Profiles[i] + "'");
    }
    return profile;
}

void PrintStart(const TConvertArgs& args, const TConvertBatch& batch, const TProfile& profile,
                const std::vector<const TProfile*>& further, const std::string& outputDir,
                FILE* text) {
    std::string profiles = profile.FullName + " [" + profile.UniqueId + "]";
    for (const TProfile* p : further) profiles += " + " + p->FullName + " [" + p->UniqueId + "]";
    if (args.Join)
        std::fprintf(text, "Joining %zu files into one with %s into %s\n", args.Files.size(),
                     profiles.c_str(), outputDir.c_str());
    else
        std::fprintf(text, "Converting %zu file%s with %s into %s\n", batch.Entries().size(),
                     batch.Entries().size() == 1 ? "" : "s", profiles.c_str(), outputDir.c_str());
    std::fflush(text);
}

// --progress json: the reports on standard output, the bars quiet.
std::unique_ptr<TJsonProgress> StartJsonProgress(const TConvertArgs& args, TConvertBatch& batch,
                                                 TProgressView& view) {
    if (!args.JsonProgress()) return nullptr;
    view.SetQuiet();
    auto json = std::make_unique<TJsonProgress>(batch, stdout);
    if (args.ChunkCount)
        json->OutputName = [&args](const TBatchEntry& e) {
            // The same before the rename and after it.
            return ChunkPath(args, e).string();
        };
    json->ReportWaiting();
    return json;
}

int RunConversion(const std::vector<std::string>& argv, bool join) {
    TConvertArgs args;
    if (!ParseConvertArgs(argv, args)) {
        PrintConvertHelp(stdout);
        return 0;
    }
    std::vector<std::string> chunks;
    if (join) chunks = TakeChunkArgs(args);
    if (!LoadMediaLibraries()) return 1;
    CheckConvertValues(args);
    TChunkPlan plan;
    std::vector<std::string> orderedChunks;
    if (join && !OrderChunks(args, chunks, plan, orderedChunks)) return 1;
    // The output is the sound's conversion first; the pictures come from the chunks.
    if (join) args.Opts.push_back("vn=1");
    SetMainThreadToCurrent();
    TSignalledMainThread& mainThread = TSignalledMainThread::Install();
    TErrorLines errors;
    TStderrLog sink;
    std::unique_ptr<TPfDataAdapter> adapter = OpenCatalog(args, sink);
    if (!adapter) return 1;
    std::string why;
    if (!UsableOutputDir(adapter->OutputDir(), why)) {
        std::fprintf(stderr, "zentrava-cli convert: cannot use the output folder %s: %s\n",
                     adapter->OutputDir().c_str(), why.c_str());
        return 1;
    }
    std::vector<const TProfile*> further;
    const TProfile* profile = FindProfiles(args, *adapter, further);
    if (!StartTextRendering(args)) return 1;
    TTextRenderingEnd endTextRendering;
    CatchInterrupts();

    std::vector<TSource> sources;
    bool allGood = MakeItems(args, *profile, further, *adapter, sources);
    if (!ApplyChunk(args, sources)) return 1;
    if (args.Join && !JoinSources(sources, allGood)) return 1;
    if (join && !sources.empty() && sources.front().Probe->AudioStreamCount() <= 0)
        return JoinSilent(*adapter, sources.front().Item->Info().SourcePath, plan, orderedChunks,
                          args.JsonProgress() ? stderr : stdout);
    TFFEncoder encoder;
    if (args.Threads) encoder.SetCodecThreads(*args.Threads);
    // A farm chunk and a join's sound are pieces already.
    encoder.SetChunks(args.ChunkCount || join ? 1 : args.Chunks);
    TConvertBatch batch(encoder, adapter.get());
    batch.Jobs = args.Jobs;
    allGood = AddTasks(args, sources, batch) && allGood;
    if (interrupted) {
        // The tasks go with the encoder, and their unwritten outputs with them.
        std::fprintf(stderr, "zentrava-cli convert: stopped before the start; nothing written\n");
        return 130;
    }
    if (batch.Entries().empty()) {
        std::fprintf(stderr, "zentrava-cli convert: nothing to convert\n");
        return 1;
    }
    // With JSON on standard output, everything for people goes to stderr.
    FILE* text = args.JsonProgress() ? stderr : stdout;
    PrintStart(args, batch, *profile, further, adapter->OutputDir(), text);
    // The chunk's name and the join come as the item ends, so that its end
    // report names the file as it is left.
    if (args.ChunkCount) batch.OnItemEnded = [&args](TBatchEntry& e) { NameChunk(args, e); };
    if (join)
        batch.OnItemEnded = [&plan, &orderedChunks](TBatchEntry& e) {
            JoinInto(e, plan, orderedChunks);
        };
    TProgressView view(batch);
    std::unique_ptr<TJsonProgress> json = StartJsonProgress(args, batch, view);
    bool stopped = RunBatch(batch, view, mainThread, text);
    if (json) json->ReportEnds();
    allGood = PrintSummary(batch, stopped, text) && allGood;
    if (!allGood) errors.Print();
    if (stopped) return 130;
    return allGood ? 0 : 1;
}

int RunConvert(const std::vector<std::string>& argv) { return RunConversion(argv, false); }
int RunJoin(const std::vector<std::string>& argv) { return RunConversion(argv, true); }

TRegistrar reg({"convert", "convert files with a profile of the catalog", RunConvert});
TRegistrar regJoin({"join",
                    "join the chunks of one source (convert --chunk) into its output, with its "
                    "sound encoded once",
                    RunJoin});

}  // namespace
}  // namespace zv::cli
