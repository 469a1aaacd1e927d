/*
 * Carries a conversion task through its life: construction, reset to defaults, simple settings,
 * and the release that closes its files and decides what becomes of each output. ResetTask first
 * releases the old task, then restores the settings and makes a new option store for the next
 * configuration. A release detaches the probes through BeforeRelease, closes outputs before
 * inputs, and then drops temporary files and run resources. What it finds out, such as outputs
 * left under temporary names, outlives it until the next ResetTask. The derived task adds probes
 * that borrow the inputs' containers and so must let go before these are closed.
 */
#include "engine/task.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/control.h"
#include "engine/engine_util.h"
#include "probe/probe.h"
#include "runtime/bitmap.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/output_file.h"
#include "runtime/unicode_io.h"

namespace zv {

bool EngineLibsLoaded() { return TFFLoader::Instance().AllLoaded(kEncoderLibs); }

void EngineLog(TObject* sender, int level, const std::string& msg) {
    TFFLogger::Default().Log(sender, static_cast<TLogLevel>(level), msg);
}

TCustomFFmpeg::TCustomFFmpeg()
    : InputBridge(std::make_unique<TFrameBitmapBridge>(24)),
      OutputBridge(std::make_unique<TFrameBitmapBridge>(24)),
      Control(std::make_shared<TRunControl>()) {
    // Usable before the first ResetTask when the libraries are already there.
    if (EngineLibsLoaded()) options_ = std::make_unique<TOptionStore>(SwsFlags);
}

// The worker has to stop before its files are closed. BeforeRelease resolves to the empty base
// version here, since the derived part is already gone; ~TFFmpeg has dropped its probes by then.
TCustomFFmpeg::~TCustomFFmpeg() {
    StopAndWait();
    ReleaseTask();
}

void TCustomFFmpeg::ResetSettings() {
    // Assigns just the settings base, so a field added there with a default is reset without
    // further code. The tables below lie outside it and need their own lines.
    static_cast<TFFmpegSettings&>(*this) = TFFmpegSettings{};
    StreamMaps.clear();
    MetaDataMaps.clear();
    StreamIdTable.fill(0);
    PendingTsScale.fill(0);
    DecoderChoiceCount = EncoderChoiceCount = 0;
}

void TCustomFFmpeg::ResetTask() {
    if (!EngineLibsLoaded()) return;
    // Must come before the clearing below: the release reads the stop request and the error to
    // judge the outputs, and may itself record errors and left outputs that belong to the old
    // task.
    ReleaseTask();
    ResetSettings();
    Join = false;
    HasFilters = false;
    Control->phase = TRunControl::kIdle;
    Control->stop = false;
    Control->finished = false;
    Control->ClearError();
    Control->ClearRunResults();
    {
        std::lock_guard lk(leftLock_);
        leftOutputs_.clear();
        writesPartials_ = false;
    }
    removedWithoutMedia_ = false;
    TotalDuration = -1;
    VideoSize = AudioSize = ExtraSize = 0;
    FrameDups = FrameDrops = 0;
    options_ = std::make_unique<TOptionStore>(SwsFlags);
}

void TCustomFFmpeg::ReleaseInput(TInputFileEntry& in) {
    // The decoder contexts and stream pointers go before the container that owns the streams.
    in.Streams.clear();
    if (in.Context) CloseInputFile(&in.Context);
}

namespace {

// A stopped output that got its header but not one packet: readers refuse it
// (Matroska's says "End of file"), so it goes like an empty one.
bool StoppedBeforeMedia(const TOutputFileEntry& out, bool stopped) {
    return stopped && out.HeaderWritten && !out.PacketWritten;
}

}  // namespace

void TCustomFFmpeg::ReleaseOutput(TOutputFileEntry& out, bool deleteEmpty) {
    out.Streams.clear();
    // Taking the container out of the entry makes a second release of the same entry return at the
    // next line.
    TFormatContextHandle oc(std::exchange(out.Context, nullptr));
    if (!oc) return;
    // Read now because the container is gone by the time the file is deleted below.
    bool wroteFile = oc->oformat && !(oc->oformat->flags & AVFMT_NOFILE);
    bool closed = true;
    if (wroteFile && oc->pb) {
        // A failed final write (a full disk, say) leaves a damaged file.
        int ret = CloseOutputIO(oc.get());
        if (ret < 0) {
            closed = false;
            char buf[AV_ERROR_MAX_STRING_SIZE];
            Control->SetError("Error closing output file " + out.FileName + ": " +
                              ff::ErrToStr(ret, buf));
        }
    }
    oc.reset();
    const bool useless = deleteEmpty && StoppedBeforeMedia(out, StopWanted());
    if (!out.PartialName.empty()) {
        // The final name needs a clean close, a written trailer and no error anywhere in the task;
        // an error recorded for one output therefore also holds back those released after it.
        ReleasePartial(out, closed && out.TrailerWritten && !Control->error, deleteEmpty, useless);
        return;
    }
    if (wroteFile && out.FileOpened && deleteEmpty) {
        // An output that never got a byte is of no use to anyone.
        std::error_code ec;
        // Devices and pipes are no regular files and are never removed. The size counts only if ec
        // is clear after the query.
        if (std::filesystem::is_regular_file(out.FileName, ec) &&
            (useless || (std::filesystem::file_size(out.FileName, ec) == 0 && !ec))) {
            if (std::filesystem::remove(out.FileName, ec) && useless) removedWithoutMedia_ = true;
        }
    }
}

// Ends in one of three ways: the file is removed as empty or useless, renamed to FinalPath, or
// kept and listed in leftOutputs_.
void TCustomFFmpeg::ReleasePartial(TOutputFileEntry& out, bool complete, bool deleteEmpty,
                                   bool useless) {
    const std::string partial = std::move(out.PartialName);
    // A moved-from string has no guaranteed content, so it is cleared to make sure that the entry
    // no longer names a partial file.
    out.PartialName.clear();
    std::error_code ec;
    const auto size = std::filesystem::file_size(partial, ec);
    if (ec) return;  // gone already
    if ((size == 0 && deleteEmpty) || useless) {
        // Empty (never written, or a muxer with nothing to say), or no media.
        if (std::filesystem::remove(partial, ec) && useless) removedWithoutMedia_ = true;
        return;
    }
    if (complete) {
        const int ret = CommitPartialFile(partial, out.FinalPath);
        if (ret == 0) return;
        // A result of -17, say, is reported as AVERROR(17). Control then falls through, and the
        // file is listed with Complete true.
        Control->SetError(ErrorText(out.FileName, AVERROR(-ret)) +
                          "; the converted file is kept as " + partial);
    }
    std::lock_guard lk(leftLock_);
    leftOutputs_.push_back({out.FileName, partial, complete});
}

std::vector<TLeftOutput> TCustomFFmpeg::LeftOutputs() const {
    std::lock_guard lk(leftLock_);
    return leftOutputs_;
}

void TCustomFFmpeg::ReleaseTask() {
    if (!EngineLibsLoaded()) return;
    BeforeRelease();
    options_.reset();
    // Join mode shares one entry; the shared pointer releases it once.
    TOutputFileEntry* last = nullptr;
    for (auto& out : OutputFiles) {
        // Comparing with the previous entry is enough, as joined entries stand side by side.
        if (out.get() != last) ReleaseOutput(*out, true);
        last = out.get();
    }
    OutputFiles.clear();
    for (auto& in : InputFiles) ReleaseInput(*in);
    InputFiles.clear();
    // Follows the closing of the inputs, because a temporary subtitle file may itself be open as
    // one.
    RemoveTempFiles();
    ReleaseRunResources();
    IntraMatrix.reset();
    InterMatrix.reset();
    RcOverride.reset();
    VstatsFileName.clear();
    VideoCodecName.clear();
    AudioCodecName.clear();
    SubtitleCodecName.clear();
    VideoStandard.clear();
    VideoLanguage.clear();
    AudioLanguage.clear();
    SubtitleLanguage.clear();
    // HookBitmapBits is not among the settings, so the chosen depth survives release and reset.
    if (InputBridge) InputBridge->Reset(HookBitmapBits);
    if (OutputBridge) OutputBridge->Reset(HookBitmapBits);
}

void TCustomFFmpeg::SetLastError(const std::string& msg) { lastErrMsg_ = msg; }

void TCustomFFmpeg::ClearCodecNames() {
    VideoCodecName.clear();
    AudioCodecName.clear();
    SubtitleCodecName.clear();
}

bool TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value) {
    if (!options_) return false;
    try {
        return options_->SetOption(name, value);
    } catch (...) {
        // Exceptions from the store end here; callers see a refused option only as false.
        return false;
    }
}

bool TCustomFFmpeg::SetGenericOption(const std::string& name, int64_t value) {
    return SetGenericOption(name, std::to_string(value));
}

void TCustomFFmpeg::SetStartTime(int64_t us) {
    // AV_NOPTS_VALUE stands for "not given" and keeps the old value; 0 is a valid start.
    if (us != AV_NOPTS_VALUE) StartTime = us;
}

void TCustomFFmpeg::SetRecordingTime(int64_t us) {
    if (us == AV_NOPTS_VALUE) return;
    RecordingTime = us;
    // The limit also becomes the expected total, replacing any duration set before.
    TotalDuration = us;
}

void TCustomFFmpeg::SetProgramId(int id) {
    if (id >= 0) ProgramId = id;
}

void TCustomFFmpeg::SetVolumeFactor(int v) {
    // 0 is accepted here, while the four setters below ignore it and keep their value.
    if (v >= 0) VolumeFactor = v;
}

void TCustomFFmpeg::SetMuxMaxDelay(double v) {
    if (v > 0) MuxMaxDelay = v;
}

void TCustomFFmpeg::SetMuxPreload(double v) {
    if (v > 0) MuxPreload = v;
}

void TCustomFFmpeg::SetAudioChannels(int v) {
    if (v > 0) AudioChannels = v;
}

void TCustomFFmpeg::SetAudioSampleRate(int v) {
    if (v > 0) AudioSampleRate = v;
}

void TCustomFFmpeg::AddMetadata(const std::string& key, const std::string& value) {
    PendingMetadata.emplace_back(key, value);
}

void TCustomFFmpeg::SetHookBitmapBits(int bits) {
    // Any other depth becomes 24, so 12 gives 24. An unchanged depth returns early and leaves the
    // bridges as they are.
    if (bits != 8 && bits != 15 && bits != 16 && bits != 32) bits = 24;
    if (bits == HookBitmapBits) return;
    HookBitmapBits = bits;
    if (InputBridge) InputBridge->Reset(bits);
    if (OutputBridge) OutputBridge->Reset(bits);
}

// ---------------------------------------------------------------------------

TFFmpeg::TFFmpeg(TObject* owner) : owner_(owner) {}

TFFmpeg::~TFFmpeg() {
    // The worker still uses the callbacks and probes until it has stopped.
    StopAndWait();
    OnProgress = nullptr;
    OnTerminate = nullptr;
    OnVideoInputHook = nullptr;
    OnVideoOutputHook = nullptr;
    OnPreviewBitmap = nullptr;
    OnPreviewWindow = nullptr;
    OnAudioHook = nullptr;
    // Probes first: they only borrow the inputs' containers.
    for (auto& d : decoders_) d.reset();
    for (auto& r : InputOptions) r.reset();
    for (auto& r : OutputOptions) r.reset();
}

// The probe is made on first use and stays owned by the task. Both limits are needed: decoders_
// has kMaxFiles slots, and InputFiles may hold fewer.
TFFDecoder* TFFmpeg::Decoders(int index) {
    if (index < 0 || index >= kMaxFiles || index >= static_cast<int>(InputFiles.size()))
        return nullptr;
    if (!decoders_[index]) {
        decoders_[index] = std::make_shared<TFFDecoder>(this);
        decoders_[index]->AttachFormatContext(InputFiles[index]->Context);
    }
    return decoders_[index].get();
}

void TFFmpeg::BeforeRelease() {
    for (auto& d : decoders_) {
        // The probe is detached but not destroyed, so pointers handed out by Decoders stay valid
        // and InputFileAdded can attach it to a new input.
        if (d) d->AttachFormatContext(nullptr);
    }
}

void TFFmpeg::InputFileAdded(int index) {
    // A probe made earlier for this index follows the new input; others are
    // made when asked for.
    if (index >= 0 && index < kMaxFiles && decoders_[index])
        decoders_[index]->AttachFormatContext(InputFiles[index]->Context);
}

}  // namespace zv
