#include "item/media_item.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>

#include "item/profile_fit.h"
#include "probe/probe.h"
#include "profiles/comma_text.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "profiles/pftools.h"
#include "runtime/ffapi.h"
#include "runtime/media_utils.h"
#include "runtime/output_file.h"
#include <unistd.h>

namespace zv {

namespace {

// Takes an optional sign followed by digits and nothing else: "-12" gives -12, while "", "+",
// "1.5" and "12 " fail. On failure value is left unchanged.
bool WholeNumber(const std::string& s, int64_t& value) {
    if (s.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so v never grows far past 2^40 and a long run of digits cannot
        // overflow it.
        if (v > (int64_t{1} << 40)) return false;
    }
    value = negative ? -v : v;
    return true;
}

int IntOr(const std::string& s, int fallback) {
    int64_t v = 0;
    return WholeNumber(s, v) ? static_cast<int>(v) : fallback;
}

// Truncated, then rounded down to an even number.
int EvenPixels(long double x) {
    int v = static_cast<int>(x);
    return v / 2 * 2;
}

bool LooksLikeSize(const std::string& s) {
    int w = 0, h = 0;
    return SplitFrameSize(s, w, h);
}

}  // namespace

// Scales the source to the largest size that fits the target without changing its shape, and
// centres it. For 1920 x 1080 in 640 x 480 the ratios are 3 and 2.25, so the width fills the
// target, the height is 1080 * 640 / 1920 = 360 and Top is (480 - 360) / 2 = 60. A side of zero or
// less gives the default rectangle.
TFitRect FitPicture(int sw, int sh, int tw, int th) {
    TFitRect r;
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return r;
    if (static_cast<double>(sw) / tw >= static_cast<double>(sh) / th) {
        r.Left = 0;
        r.Width = tw;
        r.Height = static_cast<int>(std::lround(static_cast<double>(sh) * tw / sw));
        r.Top = static_cast<int>(std::lround((th - static_cast<double>(sh) * tw / sw) / 2));
    } else {
        // The source is taller than the target's shape: 1080 x 1920 in 640 x 480 gets height 480,
        // width 270 and Left 185.
        r.Top = 0;
        r.Height = th;
        r.Width = static_cast<int>(std::lround(static_cast<double>(sw) * th / sh));
        r.Left = static_cast<int>(std::lround((tw - static_cast<double>(sw) * th / sh) / 2));
    }
    return r;
}

// Reads the number before the first capital K and ignores what follows it: "1500K" gives 1500,
// while "1500" and "1500k" fail.
bool KiloValue(const std::string& text, int64_t& value) {
    size_t k = text.find('K');
    if (k == std::string::npos) return false;
    return WholeNumber(text.substr(0, k), value);
}

// Both sides of the first "x" must be whole numbers: "1280x720" passes, "1280x" and "1280x720p"
// fail. The outputs are written only when both parts are good.
bool SplitFrameSize(const std::string& text, int& width, int& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int64_t w = 0, h = 0;
    if (!WholeNumber(text.substr(0, x), w) || !WholeNumber(text.substr(x + 1), h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int ProgressPercent(int64_t current, int64_t total) {
    const int64_t p = current * 100 / total;
    return static_cast<int>(p < 0 ? 0 : p > 100 ? 100 : p);
}

// Brings typed text to the one form KiloValue reads, a whole number and a capital K: "1500k",
// "1.5M" and "1500000" all become "1500K". On failure kiloText is untouched and error holds the
// reason.
bool BitrateText(const std::string& typed, std::string& kiloText, std::string& error) {
    error.clear();
    char* end = nullptr;
    double v = typed.empty() ? 0 : std::strtod(typed.c_str(), &end);
    // Written as !(v > 0) so that "nan", which strtod accepts, is refused along with zero and
    // negative numbers.
    if (typed.empty() || end == typed.c_str() || !(v > 0)) {
        error = "'" + typed + "' is not a bitrate (want 1500K, 2M or bits per second)";
        return false;
    }
    std::string unit(end);
    double k;
    if (unit == "K" || unit == "k")
        k = v;
    else if (unit == "M" || unit == "m")
        k = v * 1000;
    else if (unit.empty())
        k = v / 1000;
    else {
        error = "'" + typed + "' is not a bitrate (want 1500K, 2M or bits per second)";
        return false;
    }
    // The bound comes before the rounding because llround has no defined result for a value that
    // does not fit its type; "inf" is caught this way too.
    int64_t whole = static_cast<int64_t>(std::llround(std::min(k, 1e15)));
    // Tested after rounding: 400 bits per second is 0.4K, which rounds to 0 and is refused.
    if (whole < 1 || whole > kMaxKiloBitrate) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "bitrate '%s' is out of range (1K to %" PRId64 "K)",
                      typed.c_str(), kMaxKiloBitrate);
        error = buf;
        return false;
    }
    kiloText = std::to_string(whole) + "K";
    return true;
}

std::string OutputFileName(const std::string& dir, const std::string& sourceName,
                           const std::string& letters, const std::string& ext) {
    std::string stem = sourceName;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
    // The temporary name the output is written under must fit as well.
    const std::string tail = "_(new)_" + letters + ext;
    const size_t nameMax = NameMax(dir);
    const size_t used = tail.size() + kPartialExtra;
    size_t room = nameMax > used ? nameMax - used : 1;
    if (stem.size() > room) {
        size_t cut = room;
        // Not inside a character: back to the first byte of the one cut.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.erase(cut);
    }
    return IncludeTrailingSlash(dir) + stem + tail;
}

std::string FreeOutputFileName(const std::string& dir, const std::string& sourceName,
                               const std::string& ext,
                               const std::function<std::string()>& letters) {
    // 51^4 names: a folder where this many draws find none free is not sane;
    // the engine then refuses the name that exists.
    constexpr int kTries = 1000;
    // Names handed out in this run, whose files may not be opened yet (a
    // task that waits for its turn): none is handed out twice.
    static std::mutex lock;
    static std::set<std::string> given;  // guarded by lock
    std::lock_guard lk(lock);
    std::string name;
    for (int i = 0; i < kTries; ++i) {
        name =
            OutputFileName(dir, sourceName, letters ? letters() : TPFTools::RandomLetters4(), ext);
        if (!given.count(name) && NameIsFree(name) && NameIsFree(PartialFileName(name))) break;
    }
    given.insert(name);
    return name;
}

TMediaItem::TMediaItem(TPfDataAdapter* adapter) : adapter_(adapter) {}

TMediaItem::~TMediaItem() = default;

void TMediaItem::AppendLog(const std::string& line) {
    // While FillFromProbe runs with a list, its lines go to that list instead of the adapter. With
    // neither set the line is dropped.
    if (logLines_) {
        logLines_->push_back(line);
    } else if (adapter_) {
        adapter_->AppendLog(line);
    }
}

int64_t TMediaItem::SourceDuration() const {
    if (owner_) return owner_->SourceDuration();
    if (Joined()) {
        int64_t sum = 0;
        for (const TJoinPart& p : joinParts_)
            if (p.Duration > 0) sum += p.Duration;
        return sum > 0 ? sum : -1;
    }
    if (!probe_) return -1;
    return probe_->ReadStreamInfo().Duration;
}

void TMediaItem::FillFromProbe(TFFDecoder* probe, std::vector<std::string>* logLines,
                               TThumbnail thumbnail) {
    logLines_ = logLines;
    struct Reset {
        std::vector<std::string>*& lines;
        ~Reset() { lines = nullptr; }
    } reset{logLines_};
    probe_ = probe;
    if (!probe) return;
    info_.InfoText = probe->InfoText();
    info_.SourcePath = probe->MediaFileName();
    info_.SourceName = ExtractFileName(info_.SourcePath);
    sourceNameText_ = info_.SourceName;

    std::string ext;
    size_t dot = info_.SourceName.rfind('.');
    if (dot != std::string::npos) ext = info_.SourceName.substr(dot);
    std::string bare;
    for (char c : ext) {
        if (c != '.') bare += c;
    }
    extText_ = bare;

    int64_t duration = probe->ReadStreamInfo().Duration;
    if (duration != -1) {
        lengthText_ = TPFTools::TimeText(duration).substr(0, 8);
        info_.EndTimeText = lengthText_;
    }

    info_.FormatName = TPFTools::TextBetween(info_.InfoText, "Format Name:", "\r\n");
    info_.FileSizeText = TPFTools::TextBetween(info_.InfoText, "File Size:", "\r\n");

    if (probe->VideoStreamCount() <= 0) return;

    std::string videoLine = TPFTools::TextBetween(info_.InfoText, ": Video: ", "\r\n");
    std::vector<std::string> words = SplitCommaText(videoLine);
    if (words.size() >= 3) info_.VideoSizeText = words[2];
    // The libraries' codec descriptions put more words before the size than
    // the third place allows for ("h264 (High) (avc1 / ...)"): then the first
    // word that is a size is the size.
    if (!LooksLikeSize(info_.VideoSizeText)) {
        for (const std::string& w : words) {
            if (LooksLikeSize(w)) {
                info_.VideoSizeText = w;
                break;
            }
        }
    }

    if (thumbnail == TThumbnail::None) return;
    // An idle row keeps its thumbnail, not the decoder: a decoder's threads
    // and pictures times a few hundred rows would fill the machine.
    struct Release {
        TFFDecoder* probe;
        ~Release() { probe->ReleaseDecoder(); }
    } release{probe};
    try {
        if (!probe->DecodeNextPicture(-1)) {
            AppendLog("***解码出现错误: " + probe->LastErrMsg());
            return;
        }
        if (!probe->PictureToBitmap(thumbnail_, kThumbnailBox, kThumbnailBox)) {
            AppendLog("***添加到位图失败, 错误: " + probe->LastErrMsg());
        }
    } catch (const std::exception& e) {
        AppendLog(std::string("***解码出现错误: ") + e.what());
    }
}

namespace {

// The item takes a video setting's values: from the profile's default when a
// profile is applied, from the user's choice in the full panel.
void TakeVideoSetting(TMediaInfo& info, const TVideoCodc& v) {
    info.VideoSettings = &v;
    info.VideoCodec = v.Codec;
    info.FrameSize = v.Size;
    info.VideoBitrate = v.Bitrate;
    info.Aspect = v.Aspect;
    info.FrameRate = v.FrameRate;
    info.Zoom = v.Zoom;
    ApplyVideoSettingExtras(info, v);
}

void TakeAudioSetting(TMediaInfo& info, const TAudioCodc& a) {
    info.AudioSettings = &a;
    info.AudioCodec = a.Codec;
    info.AudioBitrate = a.Bitrate;
    info.SampleRate = a.SampleRate;
    info.Channels = a.Channels;
}

}  // namespace

void TMediaItem::ApplyProfile(const TProfile* profile) {
    info_.Profile = profile;
    if (!profile) return;
    for (const auto& v : profile->VideoCodecs) {
        defaultVideo_ = v.get();
        if (v->Name == profile->DefVideoCodec) {
            TakeVideoSetting(info_, *v);
            break;
        }
    }
    for (const auto& a : profile->AudioCodecs) {
        defaultAudio_ = a.get();
        if (a->Name == profile->DefAudioCodec) {
            TakeAudioSetting(info_, *a);
            info_.Volume = 100;
            break;
        }
    }
    info_.Ext = profile->ExtName;
    info_.Metadata = profile->Metadata.get();
    profileHint_ = profile->FullName + "\r\n" + profile->Desc;
    profileNameText_ = profile->FullName;
    RefreshSize();
}

bool TMediaItem::ChooseVideoSetting(const std::string& name) {
    if (!info_.Profile) return false;
    const TVideoCodc* v = info_.Profile->FindVideoCodec(name);
    if (!v) return false;
    TakeVideoSetting(info_, *v);
    return true;
}

bool TMediaItem::ChooseAudioSetting(const std::string& name) {
    if (!info_.Profile) return false;
    const TAudioCodc* a = info_.Profile->FindAudioCodec(name);
    if (!a) return false;
    TakeAudioSetting(info_, *a);
    return true;
}

void TMediaItem::RefreshSize() {
    if (info_.VideoBitrate == "default" && defaultVideo_)
        info_.VideoBitrate = defaultVideo_->Bitrate;
    int64_t v = 0;
    if (!KiloValue(info_.VideoBitrate, v)) v = 0;
    v /= 8;
    // No picture stream is made, so no picture bytes: a profile without video
    // settings keeps the fields of the one before it.
    const bool noVideo =
        (info_.Profile && info_.Profile->VideoCodecs.empty()) || !Source().SourceHasVideo();
    if (noVideo) v = 0;

    if (info_.AudioBitrate == "default" && defaultAudio_)
        info_.AudioBitrate = defaultAudio_->Bitrate;
    int64_t a = 0;
    if (!KiloValue(info_.AudioBitrate, a)) a = 192;
    if ((info_.Profile && info_.Profile->AudioCodecs.empty()) || !Source().SourceHasAudio()) a = 0;
    // Every audio track kept: each is encoded at the rate.
    if (info_.AudioTrack.KeepAll && probe_ && probe_->AudioStreamCount() > 1)
        a *= probe_->AudioStreamCount();

    // An applied clip with a length sets the time; anything else converts the
    // whole source.
    int64_t seconds = 0;
    const TMediaInfo& fx = Source().info_;
    if (fx.Clip && fx.Clip->Enabled && fx.Clip->Duration > 0) {
        seconds = fx.Clip->Duration / 1000000;
    } else {
        int64_t d = SourceDuration();
        seconds = d < 0 ? 0 : d / 1000000;
    }
    int64_t bytes = (v + a / 8) * seconds * 1024;
    sizeText_ = TPFTools::SizeText(bytes);
    // The clip is the owner's: the estimates of the other profiles follow it.
    for (auto& extra : extras_) extra->RefreshSize();
}

TInputOptions TMediaItem::InputOptions() const {
    if (owner_) return owner_->InputOptions();
    TInputOptions o;
    ResetInputOptions(o);
    o.FileName = probe_ ? probe_->MediaFileName() : info_.SourcePath;
    if (probe_) o.FileFormat = probe_->ForcedFormat();
    if (info_.Clip && info_.Clip->Enabled) o.StartTime = info_.Clip->StartTime;
    ShapeInput(info_, ReadSourceFacts(probe_, info_.VideoSizeText), o);
    return o;
}

namespace {

// What a profile, its extension and its chosen setting ask of the engine
// beyond the item's own values.
void ApplyProfileRules(const TMediaInfo& m, TOutputOptions& o) {
    const std::string profileName = m.Profile ? m.Profile->Name : std::string();
    if (o.VideoCodec == "libx264") {
        o.VideoPreset = "libx264-default";
        o.FrameRate = "30";
    } else if (profileName == "DivX") {
        o.VideoTag = "DIVX";
    } else if (profileName == "MPEG-2" || profileName == "MPEG-1") {
        o.FrameRate = "25";
        o.TargetNorm = 1;
        o.TargetDefaultNorm = 1;
    } else if (o.FileExt == ".rm") {
        o.FrameRate.clear();
        o.AudioCodec.clear();
    }

    if (std::string(".vob.vcd.svcd.dvd.mpg").find(o.FileExt) != std::string::npos) {
        if (o.FileExt == ".vcd")
            o.Target = 1;
        else if (o.FileExt == ".svcd")
            o.Target = 2;
        else if (o.FileExt == ".dvd")
            o.Target = 3;
        const std::string setting = m.VideoSettings ? m.VideoSettings->Name : std::string();
        if (setting == "NTSC") {
            o.TargetNorm = 2;
            o.TargetDefaultNorm = 2;
        } else if (setting == "PAL") {
            o.TargetNorm = 1;
            o.TargetDefaultNorm = 1;
        }
    } else if (std::string(".flv.swf").find(o.FileExt) != std::string::npos) {
        o.VideoCodec.clear();
    }
}

void CopyTrackChoices(const TMediaInfo& m, TOutputOptions& o) {
    o.SubtitleFile = m.Subtitles.File;
    o.SubtitleFileBurn = m.Subtitles.BurnFile;
    o.SubtitleFontSize = m.Subtitles.FontSize;
    o.SourceSubtitles = m.Subtitles.Source;
    o.SubtitleTrack = m.Subtitles.Track;
    o.AudioTrack = m.AudioTrack.Track;
    o.AllAudioTracks = m.AudioTrack.KeepAll;
}

// The engine cuts the bands from the decoded picture before it scales,
// so they are measured on the source picture.
void ApplyCrop(const TMediaInfo& m, const TMediaInfo& fx, TOutputOptions& o) {
    int w = 0, h = 0;
    if (fx.Crop && fx.Crop->Enabled && SplitFrameSize(m.VideoSizeText, w, h)) {
        o.CropTop = EvenPixels(h * fx.Crop->TopPercent / 100);
        o.CropBottom = EvenPixels(h * fx.Crop->BottomPercent / 100);
        o.CropLeft = EvenPixels(w * fx.Crop->LeftPercent / 100);
        o.CropRight = EvenPixels(w * fx.Crop->RightPercent / 100);
    }
}

// A picture muxer takes a "%" in the name for a frame number and would
// write a numbered sequence: the output is the one file it is named.
void KeepOnePictureFile(TOutputOptions& o) {
    if (!ff::av_guess_format) return;
    const AVOutputFormat* format = ff::av_guess_format(nullptr, o.FileName.c_str(), nullptr);
    if (format && std::string(format->name) == "image2")
        o.ExtOptions += std::string(o.ExtOptions.empty() ? "" : "\n") + "update=1";
}

// The facts a joined output is shaped by: the first source's, with the frame
// of the first part that has pictures when the first has none.
void JoinFacts(const std::vector<TJoinPart>& parts, TSourceFacts& facts, TOutputOptions& o) {
    if (facts.Width <= 0) {
        for (const TJoinPart& p : parts) {
            if (!p.HasVideo || p.VideoSizeText.empty()) continue;
            facts = ReadSourceFacts(nullptr, p.VideoSizeText);
            if (o.FrameSize.empty()) o.FrameSize = p.VideoSizeText;
            break;
        }
    }
    // Sources of a join differ: nothing is copied as it is.
    facts.VideoCodec.clear();
    facts.AudioCodec.clear();
}

}  // namespace

TOutputOptions TMediaItem::OutputOptions() const {
    const TMediaInfo& m = info_;
    // Effects belong to the source: every profile of an item gets them.
    const TMediaInfo& fx = Source().info_;
    TOutputOptions o;
    ResetOutputOptions(o);

    o.FileExt = "." + m.Ext;

    o.AudioChannels = IntOr(m.Channels, 2);
    o.AudioSampleRate = IntOr(m.SampleRate, 22050);
    o.AudioVolume = m.Volume * 256 / 100;

    o.FrameSize = m.FrameSize == kSourceFrameSize ? m.VideoSizeText : m.FrameSize;
    o.FrameAspectRatio = m.Aspect == kSourceFrameSize ? std::string() : m.Aspect;
    o.FrameRate = m.FrameRate == kSourceFrameSize ? std::string() : m.FrameRate;

    // A value past the records' range counts as not a number rather than
    // wrapping round to a negative rate.
    auto kilo = [](const std::string& text, int64_t fallback) {
        int64_t k = 0;
        return KiloValue(text, k) && k >= 0 && k <= kMaxKiloBitrate ? k : fallback;
    };
    o.VideoBitrate = static_cast<int32_t>(kilo(m.VideoBitrate, 200) * 1000);
    o.AudioBitrate = static_cast<int32_t>(kilo(m.AudioBitrate, 64) * 1000);

    o.VideoCodec = m.VideoCodec;
    o.AudioCodec = m.AudioCodec;
    ApplyProfileRules(m, o);

    if (fx.Clip && fx.Clip->Enabled) o.Duration = fx.Clip->Duration;
    o.Join = Source().Joined();
    CopyTrackChoices(m, o);

    // A profile that offers no video (or no audio) settings makes no such
    // stream: an MP3 would otherwise get the muxer's default picture stream.
    if (m.Profile) {
        if (m.Profile->VideoCodecs.empty()) o.DisableVideo = true;
        if (m.Profile->AudioCodecs.empty()) o.DisableAudio = true;
    }

    // Only the watermark needs the frames as bitmaps; every hook costs a
    // conversion to a bitmap and back per frame.
    o.AudioHook = false;
    o.VideoInputHook = false;
    o.VideoOutputHook = fx.Watermark && fx.Watermark->Enabled && !fx.Watermark->Text.empty();

    std::string dir = adapter_ ? adapter_->OutputDir() : OutputDir;
    o.FileName = FreeOutputFileName(dir, m.SourceName, o.FileExt);
    KeepOnePictureFile(o);

    ApplyCrop(m, fx, o);
    TSourceFacts facts = ReadSourceFacts(probe_, m.VideoSizeText);
    if (o.Join) JoinFacts(Source().joinParts_, facts, o);
    TShape shape;
    ShapeOutput(m, facts, o, &shape);
    if (o.Join) ShapeJoinedOutput(m, facts, shape, o);
    return o;
}

// --- Named settings ---------------------------------------------------------

bool TMediaItem::Refuse(const std::string& why) {
    // Returning false lets a setter refuse in one statement. A later success does not clear the
    // text, so it is meaningful only right after a refusal.
    lastError_ = why;
    return false;
}

bool TMediaItem::SetFrameSize(const std::string& size) {
    // The engine also takes names such as "hd720"; it checks what it gets.
    if (size.empty()) return Refuse("no picture size given");
    info_.FrameSize = size;
    RefreshSize();
    return true;
}

namespace {

// "default" passes because RefreshSize replaces it with the profile's rate. Otherwise the K is
// required: "128K" is good, "128" and "0K" are not.
bool KiloRateFits(const std::string& rate) {
    int64_t k = 0;
    return rate == "default" || (KiloValue(rate, k) && k > 0 && k <= kMaxKiloBitrate);
}

}  // namespace

bool TMediaItem::SetVideoBitrate(const std::string& rate) {
    if (!KiloRateFits(rate)) return Refuse("video bitrate '" + rate + "' is out of range");
    info_.VideoBitrate = rate;
    RefreshSize();
    return true;
}

bool TMediaItem::SetAudioBitrate(const std::string& rate) {
    if (!KiloRateFits(rate)) return Refuse("audio bitrate '" + rate + "' is out of range");
    info_.AudioBitrate = rate;
    RefreshSize();
    return true;
}

// Takes the text unchecked, as the value for the source's own rate is a word and not a number.
void TMediaItem::SetFrameRate(const std::string& rate) {
    info_.FrameRate = rate;
    RefreshSize();
}

bool TMediaItem::SetChannels(int channels) {
    if (channels <= 0 || channels > 64)
        return Refuse("bad channel count " + std::to_string(channels));
    info_.Channels = std::to_string(channels);
    RefreshSize();
    return true;
}

bool TMediaItem::SetSampleRate(int hertz) {
    if (hertz <= 0) return Refuse("bad sample rate " + std::to_string(hertz));
    info_.SampleRate = std::to_string(hertz);
    RefreshSize();
    return true;
}

bool TMediaItem::SetVolume(int percent) {
    // Beyond this the 8.8 fixed-point volume of the records would overflow.
    if (percent < 0 || percent > 100000) return Refuse("bad volume " + std::to_string(percent));
    info_.Volume = percent;
    RefreshSize();
    return true;
}

bool TMediaItem::SetExt(const std::string& ext) {
    std::string bare = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
    // It becomes part of the output's name: no folders, no second dot.
    if (!IsPlainExtName(bare))
        return Refuse("'" + ext + "' is not a file extension (letters and digits only)");
    info_.Ext = bare;
    RefreshSize();
    return true;
}

bool TMediaItem::SetClip(int64_t start, int64_t duration) {
    if (owner_) return Refuse("the clip is the item's: it applies to all its profiles");
    if (Joined()) return Refuse("a joined item converts its sources whole");
    if (start < 0 || duration <= 0) return Refuse("the clip must have a length");
    int64_t length = SourceDuration();
    if (length >= 0 && start >= length) {
        return Refuse("the clip starts at " + TPFTools::TimeText(start) +
                      ", after the end of the file (its duration is " + TPFTools::TimeText(length) +
                      ")");
    }
    info_.Clip = std::make_unique<TDurationEft>();
    info_.Clip->Enabled = true;
    info_.Clip->StartTime = start;
    info_.Clip->Duration = duration;
    RefreshSize();
    return true;
}

void TMediaItem::ClearClip() {
    info_.Clip.reset();
    RefreshSize();
}

bool TMediaItem::SetCrop(long double left, long double top, long double right, long double bottom) {
    if (owner_) return Refuse("the crop is the item's: it applies to all its profiles");
    // Margins of one picture size would cut the others' pictures wrongly.
    if (Joined()) return Refuse("a joined item cannot be cropped");
    for (long double v : {left, top, right, bottom})
        if (!(v >= 0 && v <= 100)) return Refuse("crop margins are percentages from 0 to 100");
    if (left + right >= 100 || top + bottom >= 100) return Refuse("the crop leaves no picture");
    info_.Crop = std::make_unique<TCropEft>();
    info_.Crop->Enabled = true;
    info_.Crop->LeftPercent = left;
    info_.Crop->TopPercent = top;
    info_.Crop->RightPercent = right;
    info_.Crop->BottomPercent = bottom;
    RefreshSize();
    return true;
}

void TMediaItem::ClearCrop() {
    info_.Crop.reset();
    RefreshSize();
}

bool TMediaItem::SetWatermark(const TWarterMarkEft& watermark) {
    if (owner_) return Refuse("the watermark is the item's: it applies to all its profiles");
    if (watermark.Text.empty()) return Refuse("the watermark needs a text");
    info_.Watermark = std::make_unique<TWarterMarkEft>(watermark);
    info_.Watermark->Enabled = true;
    RefreshSize();
    return true;
}

void TMediaItem::ClearWatermark() {
    info_.Watermark.reset();
    RefreshSize();
}

bool TMediaItem::SetSubtitles(const TSubtitleSetting& subtitles) {
    const TSubtitleTracks mode = subtitles.Source;
    if (mode < TSubtitleTracks::kDefault || mode > TSubtitleTracks::kNone)
        return Refuse("unknown choice of subtitle tracks");
    if (subtitles.FontSize < 0 || subtitles.FontSize > 500)
        return Refuse("subtitle font size " + std::to_string(subtitles.FontSize) +
                      " is out of range (0 to 500 pixels)");
    if (mode == TSubtitleTracks::kKeepOne || mode == TSubtitleTracks::kBurnOne) {
        const int count = probe_ ? probe_->SubtitleStreamCount() : -1;
        if (subtitles.Track < 1) return Refuse("subtitle track numbers start at 1");
        if (count >= 0 && subtitles.Track > count)
            return Refuse("no subtitle track " + std::to_string(subtitles.Track) +
                          " (the file has " + std::to_string(count) + ")");
    }
    if (!subtitles.File.empty() && ::access(subtitles.File.c_str(), R_OK) != 0)
        return Refuse("cannot read the subtitle file " + subtitles.File);
    info_.Subtitles = subtitles;
    RefreshSize();
    return true;
}

void TMediaItem::ClearSubtitles() {
    info_.Subtitles = TSubtitleSetting{};
    RefreshSize();
}

bool TMediaItem::SetAudioTrack(const TAudioTrackSetting& track) {
    if (track.Track < 0) return Refuse("audio track numbers start at 1");
    const int count = probe_ ? probe_->AudioStreamCount() : -1;
    if (!track.KeepAll && count >= 0 && track.Track > count)
        return Refuse("no audio track " + std::to_string(track.Track) + " (the file has " +
                      std::to_string(count) + ")");
    info_.AudioTrack = track;
    RefreshSize();
    return true;
}

// --- Conversion state -------------------------------------------------------

bool TMediaItem::SetState(int state, int percent) {
    // The further profiles are outputs of the same task: they convert, wait
    // and end with it (and refuse changes meanwhile).
    for (auto& extra : extras_) extra->SetState(state, percent);
    if (state >= isFinished && state <= isWaiting) {
        paused_ = state == isPaused;
        state_.StatusHint.clear();
    }
    switch (state) {
        case isFinished:
            state_.StatusText = "转换完成";
            state_.GaugeVisible = false;
            state_.ProfilePictureEnabled = true;
            info_.Converting = false;
            info_.Terminating = false;
            break;
        case isConverting:
            state_.StatusText = "转换中...";
            state_.GaugeVisible = true;
            state_.GaugePercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
            state_.ProfilePictureEnabled = false;
            info_.Converting = true;
            break;
        case isPaused:
            state_.StatusText = "暂停中";
            break;
        case isResumed:
            state_.StatusText = "转换中...";
            break;
        case isStopped:
            state_.StatusText = "已终止";
            state_.GaugeVisible = false;
            state_.GaugePercent = 0;
            state_.ProfilePictureEnabled = true;
            info_.Converting = false;
            info_.Terminating = false;
            break;
        case isStopping:
            state_.StatusText = "正在终止...";
            state_.GaugeVisible = false;
            state_.GaugePercent = 0;
            break;
        case isWaiting:
            // Part of the batch already: the panels refuse changes to it.
            state_.StatusText = "等待中";
            state_.GaugeVisible = false;
            state_.GaugePercent = 0;
            state_.ProfilePictureEnabled = false;
            info_.Converting = true;
            break;
        default:
            return false;
    }
    return true;
}

void TMediaItem::ShowProgress(int64_t current, int64_t total) {
    if (total <= 0) return;
    if (info_.Terminating) {
        SetState(isStopping);
        return;
    }
    int percent = ProgressPercent(current, total);
    // Reports of one task may step back a little (a later stream's clock):
    // the gauge does not.
    if (info_.Converting && state_.GaugePercent > percent) percent = state_.GaugePercent;
    if (paused_) {
        state_.GaugePercent = percent;
        for (auto& extra : extras_) extra->state_.GaugePercent = percent;
        return;
    }
    SetState(isConverting, percent);
}

void TMediaItem::MarkTerminating() {
    if (info_.Converting) info_.Terminating = true;
    for (auto& extra : extras_) extra->MarkTerminating();
}

void TMediaItem::ShowFailed(const std::string& reason) {
    SetState(isStopped);
    state_.StatusText = kFailedStateText;
    state_.StatusHint = reason;
    for (auto& extra : extras_) extra->ShowFailed(reason);
}

}  // namespace zv
