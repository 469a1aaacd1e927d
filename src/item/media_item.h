// A media item: one source file with the profile and settings chosen for it,
// its effects and its conversion state, and the operations that fill it from
// the probe, apply a profile, estimate the output size and turn it into the
// encoder's option records. The list row of the application shows it; the
// command line uses it the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/options.h"
#include "item/effects.h"
#include "item/subtitle_setting.h"
#include "runtime/bitmap.h"

namespace zv {

// The frame size value that keeps the source picture's size; the same
// value leaves the aspect and the frame rate to the source.
inline constexpr const char* kSourceFrameSize = "ignore_me";

class TProfile;
class TVideoCodc;
class TAudioCodc;
class TMetadata;
class TFFDecoder;
class TPfDataAdapter;

class TMediaInfo {
  public:
    std::string ItemName;
    std::string SourceName;
    std::string SourcePath;
    std::string FileSizeText;
    std::string FormatName;
    std::string InfoText;
    std::string VideoSizeText;  // "WxH" of the source as seen upright; empty without video
    const TProfile* Profile = nullptr;
    std::string StartTimeText;
    std::string EndTimeText;
    std::string Ext;  // without dot
    std::string VideoCodec;
    std::string FrameSize;     // or kSourceFrameSize
    std::string VideoBitrate;  // "800K"; "default": the video setting's
    std::string Aspect;
    std::string FrameRate;
    std::string Zoom;
    std::string PixFmt;        // what the device decodes; empty: the encoder's choice
    std::string CodecProfile;  // "high", "main", ...
    std::string CodecLevel;    // "4.1"; empty or "auto": the encoder's choice
    std::string AudioCodec;
    std::string AudioBitrate;
    std::string SampleRate;
    std::string Channels;
    int Volume = 0;  // percent
    const TVideoCodc* VideoSettings = nullptr;
    const TAudioCodc* AudioSettings = nullptr;
    const TMetadata* Metadata = nullptr;
    bool Terminating = false;
    bool Converting = false;
    std::unique_ptr<TDurationEft> Clip;
    std::unique_ptr<TCropEft> Crop;
    std::unique_ptr<TWarterMarkEft> Watermark;
    // Subtitles (an external file, the source's tracks) and the audio track.
    TSubtitleSetting Subtitles;
    TAudioTrackSetting AudioTrack;
};

// Where a picture of sw x sh goes when fitted into tw x th, centred.
struct TFitRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
TFitRect FitPicture(int sw, int sh, int tw, int th);

// The number before the first "K" of a bitrate text; false when there is no
// "K" or that part is not a whole number.
bool KiloValue(const std::string& text, int64_t& value);
// "WxH" split at the letter x; false unless both parts are whole numbers.
bool SplitFrameSize(const std::string& text, int& width, int& height);

// The name of an output: folder, the source's name without its extension,
// "_(new)_", the letters and ext (with its dot). A name too long for the file
// system of dir (with room for the temporary form it is written under) has
// its stem shortened at a character boundary.
std::string OutputFileName(const std::string& dir, const std::string& sourceName,
                           const std::string& letters, const std::string& ext);
// OutputFileName with letters from letters() (four random ones by default),
// drawn anew while a file, the source included, or an output being written
// (its temporary name) has the name, or it was handed out before in this run.
std::string FreeOutputFileName(const std::string& dir, const std::string& sourceName,
                               const std::string& ext,
                               const std::function<std::string()>& letters = {});

// A bitrate as a user types it ("1500K", "1.5M", "128k", or bits per second)
// in the item's "<n>K" form. False with the reason in error when it is not a
// positive rate or does not fit the option records (at most kMaxKiloBitrate).
inline constexpr int64_t kMaxKiloBitrate = 2147483;  // 32-bit bits per second
bool BitrateText(const std::string& typed, std::string& kiloText, std::string& error);

// How far current is of total (> 0), in whole percent from 0 to 100.
int ProgressPercent(int64_t current, int64_t total);

// The conversion states a row shows; any other number is an error.
enum TItemState : int {
    isFinished = 0,
    isConverting = 1,  // with a percent
    isPaused = 2,
    isResumed = 3,
    isStopped = 4,
    isStopping = 5,
    isWaiting = 6,  // in the batch, waiting for its turn
};
// Shown in a message box for a state number outside the table.
inline constexpr const char* kStateErrorText = "发生错误!";
// The state of an item whose conversion failed.
inline constexpr const char* kFailedStateText = "发生错误";

// What the row shows of the conversion state.
struct TItemStateView {
    std::string StatusText = "未转换";
    std::string StatusHint;  // why, for a failed conversion (the row's tooltip)
    bool GaugeVisible = false;
    int GaugePercent = 0;
    bool ProfilePictureEnabled = true;
};

// Whether filling an item decodes a picture for its thumbnail (the command
// line shows none).
enum class TThumbnail { Decode, None };
// The box an item's thumbnail is fitted into: a row shows it far smaller, and
// a full-size picture per row would hold megabytes for nothing.
inline constexpr int kThumbnailBox = 320;

// One source of a joined item: what the item needs of it once the row it
// came from is gone.
struct TJoinPart {
    std::string Path;
    std::string Name;
    std::string FileFormat;  // forced input format, usually empty
    int64_t Duration = -1;   // µs, -1 unknown
    bool HasVideo = false;
    bool HasAudio = false;
    std::string VideoSizeText;  // "WxH" upright; empty without video
};

// The item as a list row holds it: the entity, the texts the row shows, the
// thumbnail, and the default settings of the last profile applied.
class TMediaItem {
  public:
    // adapter: the output folder and the operation log; may be null in tests
    // (then OutputDir is used and log lines are dropped).
    explicit TMediaItem(TPfDataAdapter* adapter = nullptr);
    ~TMediaItem();
    TMediaItem(const TMediaItem&) = delete;
    TMediaItem& operator=(const TMediaItem&) = delete;

    TMediaInfo& Info() { return info_; }
    const TMediaInfo& Info() const { return info_; }

    // Fills the item from a probe that has opened the file; the probe is kept
    // (borrowed) for the item's life, its decoder let go once the thumbnail
    // is made. With logLines the log lines are kept
    // there instead of going to the adapter (filling off the main thread).
    void FillFromProbe(TFFDecoder* probe, std::vector<std::string>* logLines = nullptr,
                       TThumbnail thumbnail = TThumbnail::Decode);
    void ApplyProfile(const TProfile* profile);
    void RefreshSize();
    // The profile's video or audio setting of that name becomes the item's,
    // its values copied; false when the profile has none of that name.
    bool ChooseVideoSetting(const std::string& name);
    bool ChooseAudioSetting(const std::string& name);

    TInputOptions InputOptions() const;
    TOutputOptions OutputOptions() const;

    // Named settings. Each keeps the size estimate current; those that can
    // refuse a value return false, leave the item as it was and say why in
    // LastError().
    // size: "WxH" (or a size name the engine knows) or kSourceFrameSize.
    bool SetFrameSize(const std::string& size);
    // rate: "<n>K" (as BitrateText gives) or "default".
    bool SetVideoBitrate(const std::string& rate);
    bool SetAudioBitrate(const std::string& rate);
    void SetFrameRate(const std::string& rate);
    bool SetChannels(int channels);
    bool SetSampleRate(int hertz);
    bool SetVolume(int percent);
    // The output extension, with or without its dot.
    bool SetExt(const std::string& ext);
    // A clip of the source (µs). Refused when it does not start inside a
    // source of known length; an end past the source's end converts up to it.
    bool SetClip(int64_t start, int64_t duration);
    void ClearClip();
    // Percentages of the source picture cut from each side, 0 to 100.
    bool SetCrop(long double left, long double top, long double right, long double bottom);
    void ClearCrop();
    // An enabled copy of watermark (its text must not be empty).
    bool SetWatermark(const TWarterMarkEft& watermark);
    void ClearWatermark();
    // Subtitles and the audio track. Refused: a track number below 1 where
    // one is needed or past the source's tracks of that kind (when known), a
    // named file that is not there, a font size outside 0 to 500. The file's
    // contents are read when it converts.
    bool SetSubtitles(const TSubtitleSetting& subtitles);
    void ClearSubtitles();
    bool SetAudioTrack(const TAudioTrackSetting& track);
    const std::string& LastError() const { return lastError_; }

    // The conversion state (the list sets it, the row shows StateView()).
    // False, the view unchanged, for a state outside TItemState: the row
    // then shows kStateErrorText. Finished and stopped end the conversion
    // (Converting and Terminating false); converting starts it.
    bool SetState(int state, int percent = 0);
    // A progress report: without a total nothing changes; a terminating item
    // shows isStopping; otherwise isConverting at current*100/total, never
    // lower than the percent already shown in this conversion.
    void ShowProgress(int64_t current, int64_t total);
    // A stop was asked for while the item converts.
    void MarkTerminating();
    // The conversion failed: ended as a stop ends it, the row shows
    // kFailedStateText with the reason as its hint, until the next state.
    void ShowFailed(const std::string& reason);
    const TItemStateView& StateView() const { return state_; }
    // Whether the state shown is paused.
    bool Paused() const { return paused_; }
    bool Converting() const { return info_.Converting; }

    // What the row shows.
    const std::string& SourceNameText() const { return sourceNameText_; }
    const std::string& ExtText() const { return extText_; }
    const std::string& LengthText() const { return lengthText_; }
    const std::string& ProfileNameText() const { return profileNameText_; }
    const std::string& ProfileHint() const { return profileHint_; }
    const std::string& SizeText() const { return sizeText_; }
    TBitmap* Thumbnail() const { return thumbnail_.get(); }
    TFFDecoder* Probe() const { return probe_; }
    const TVideoCodc* DefaultVideoSetting() const { return defaultVideo_; }
    const TAudioCodc* DefaultAudioSetting() const { return defaultAudio_; }
    // The source duration in µs, -1 when unknown.
    int64_t SourceDuration() const;

    // Joining: the item converts its own source and those of others, in
    // order, into one output with its profile and settings. What is needed
    // of the others is copied; their items may go afterwards. An item that
    // is joined already adds its parts. A clip and a crop do not apply to a
    // join (they are cleared and refused). False, with LastError(), when
    // others is empty or holds this item, or this item has further profiles.
    bool JoinWith(const std::vector<const TMediaItem*>& others);
    // Adds parts as they were kept (the saved list); the item's own source
    // stays the first.
    void AppendJoinParts(const std::vector<TJoinPart>& parts);
    void ClearJoin();
    bool Joined() const { return joinParts_.size() > 1; }
    // Every source in order, the item's own first; empty when not joined.
    const std::vector<TJoinPart>& JoinParts() const { return joinParts_; }
    // This item's own source as a part of a join.
    TJoinPart AsJoinPart() const;

    // Further profiles: each is an output of its own, with its own settings
    // and estimate (an item of its own, with the settings operations above),
    // written in the same pass over the source; its conversion state follows
    // the item's. The item's clip, crop and
    // watermark apply to every output. Null when profile is null or the item
    // is joined (a join writes one output; joining refuses an item with
    // further profiles as well).
    TMediaItem* AddExtraProfile(const TProfile* profile);
    // False when extra is not one of this item's.
    bool RemoveExtraProfile(const TMediaItem* extra);
    const std::vector<std::unique_ptr<TMediaItem>>& ExtraProfiles() const { return extras_; }
    // The item an extra profile belongs to; null for an item of its own.
    TMediaItem* Owner() const { return owner_; }

    // The records of the item's one task: an input per source (several
    // when joined), an output per profile (its own first). Each output gets
    // a free name of its own.
    std::vector<TInputOptions> AllInputOptions() const;
    std::vector<TOutputOptions> AllOutputOptions() const;

    // Used without an adapter (tests, tools).
    std::string OutputDir;

    void AppendLog(const std::string& line);

  private:
    bool Refuse(const std::string& why);
    // The item whose source and effects an output uses: the owner of an
    // extra profile, else this one.
    const TMediaItem& Source() const { return owner_ ? *owner_ : *this; }
    void ShowJoinTexts();
    // Whether the source (any part of a join) has pictures or sound; true
    // when it is not known.
    bool SourceHasVideo() const;
    bool SourceHasAudio() const;
    void CopySourceTo(TMediaItem& extra) const;

    std::vector<std::string>* logLines_ = nullptr;  // set while filling

    TPfDataAdapter* adapter_;
    TMediaInfo info_;
    TFFDecoder* probe_ = nullptr;
    std::unique_ptr<TBitmap> thumbnail_;
    const TVideoCodc* defaultVideo_ = nullptr;
    const TAudioCodc* defaultAudio_ = nullptr;
    std::string sourceNameText_ = "未知";
    std::string extText_ = "未知";
    std::string lengthText_ = "[未知]";
    std::string profileNameText_ = "请选择转换方案";
    std::string profileHint_ = "选择转换方案";
    std::string sizeText_ = "未知";
    std::string lastError_;
    TItemStateView state_;
    std::vector<TJoinPart> joinParts_;
    std::vector<std::unique_ptr<TMediaItem>> extras_;
    TMediaItem* owner_ = nullptr;
    // Between a pause and the resume or the end: a report still in flight
    // moves the gauge but keeps "暂停中".
    bool paused_ = false;
};

}  // namespace zv
