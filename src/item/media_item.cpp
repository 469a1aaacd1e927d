#include "item/media_item.h"

#include <cctype>
#include <cmath>
#include <exception>

#include "probe/probe.h"
#include "profiles/comma_text.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "profiles/pftools.h"
#include "runtime/media_utils.h"

namespace zv {

namespace {

constexpr const char* kIgnore = "ignore_me";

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

TFitRect FitPicture(int sw, int sh, int tw, int th) {
    TFitRect r;
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return r;
    if (static_cast<double>(sw) / tw >= static_cast<double>(sh) / th) {
        r.Left = 0;
        r.Width = tw;
        r.Height = static_cast<int>(std::lround(static_cast<double>(sh) * tw / sw));
        r.Top = static_cast<int>(std::lround((th - static_cast<double>(sh) * tw / sw) / 2));
    } else {
        r.Top = 0;
        r.Height = th;
        r.Width = static_cast<int>(std::lround(static_cast<double>(sw) * th / sh));
        r.Left = static_cast<int>(std::lround((tw - static_cast<double>(sw) * th / sh) / 2));
    }
    return r;
}

bool KiloValue(const std::string& text, int64_t& value) {
    size_t k = text.find('K');
    if (k == std::string::npos) return false;
    return WholeNumber(text.substr(0, k), value);
}

bool SplitFrameSize(const std::string& text, int& width, int& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int64_t w = 0, h = 0;
    if (!WholeNumber(text.substr(0, x), w) || !WholeNumber(text.substr(x + 1), h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

TMediaItem::TMediaItem(TPfDataAdapter* adapter) : adapter_(adapter) {}

TMediaItem::~TMediaItem() = default;

void TMediaItem::AppendLog(const std::string& line) {
    if (adapter_) adapter_->AppendLog(line);
}

int64_t TMediaItem::SourceDuration() const {
    if (!probe_) return -1;
    return probe_->ReadStreamInfo().Duration;
}

void TMediaItem::FillFromProbe(TFFDecoder* probe) {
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

    try {
        if (!probe->DecodeNextPicture(-1)) {
            AppendLog("***解码出现错误: " + probe->LastErrMsg());
            return;
        }
        if (!probe->PictureToBitmap(thumbnail_)) {
            AppendLog("***添加到位图失败, 错误: " + probe->LastErrMsg());
        }
    } catch (const std::exception& e) {
        AppendLog(std::string("***解码出现错误: ") + e.what());
    }
}

void TMediaItem::ApplyProfile(const TProfile* profile) {
    info_.Profile = profile;
    if (!profile) return;
    for (const auto& v : profile->VideoCodecs) {
        defaultVideo_ = v.get();
        if (v->Name == profile->DefVideoCodec) {
            info_.VideoCodec = v->Codec;
            info_.FrameSize = v->Size;
            info_.VideoBitrate = v->Bitrate;
            info_.Aspect = v->Aspect;
            info_.FrameRate = v->FrameRate;
            info_.Zoom = v->Zoom;
            info_.VideoSettings = v.get();
            break;
        }
    }
    for (const auto& a : profile->AudioCodecs) {
        defaultAudio_ = a.get();
        if (a->Name == profile->DefAudioCodec) {
            info_.AudioCodec = a->Codec;
            info_.AudioBitrate = a->Bitrate;
            info_.SampleRate = a->SampleRate;
            info_.Channels = a->Channels;
            info_.Volume = 100;
            info_.AudioSettings = a.get();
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
    info_.VideoSettings = v;
    info_.VideoCodec = v->Codec;
    info_.FrameSize = v->Size;
    info_.Aspect = v->Aspect;
    info_.VideoBitrate = v->Bitrate;
    info_.FrameRate = v->FrameRate;
    info_.Zoom = v->Zoom;
    return true;
}

bool TMediaItem::ChooseAudioSetting(const std::string& name) {
    if (!info_.Profile) return false;
    const TAudioCodc* a = info_.Profile->FindAudioCodec(name);
    if (!a) return false;
    info_.AudioSettings = a;
    info_.AudioCodec = a->Codec;
    info_.AudioBitrate = a->Bitrate;
    info_.SampleRate = a->SampleRate;
    info_.Channels = a->Channels;
    return true;
}

void TMediaItem::RefreshSize() {
    if (info_.VideoBitrate == "default" && defaultVideo_)
        info_.VideoBitrate = defaultVideo_->Bitrate;
    int64_t v = 0;
    if (!KiloValue(info_.VideoBitrate, v)) v = 0;
    v /= 8;

    if (info_.AudioBitrate == "default" && defaultAudio_)
        info_.AudioBitrate = defaultAudio_->Bitrate;
    int64_t a = 0;
    if (!KiloValue(info_.AudioBitrate, a)) a = 192;

    // An applied clip with a length sets the time; anything else converts the
    // whole source.
    int64_t seconds = 0;
    if (info_.Clip && info_.Clip->Enabled && info_.Clip->Duration > 0) {
        seconds = info_.Clip->Duration / 1000000;
    } else {
        int64_t d = SourceDuration();
        seconds = d < 0 ? 0 : d / 1000000;
    }
    int64_t bytes = (v + a / 8) * seconds * 1024;
    sizeText_ = TPFTools::SizeText(bytes);
}

TInputOptions TMediaItem::InputOptions() const {
    TInputOptions o;
    ResetInputOptions(o);
    o.FileName = probe_ ? probe_->MediaFileName() : info_.SourcePath;
    if (probe_) o.FileFormat = probe_->ForcedFormat();
    if (info_.Clip && info_.Clip->Enabled) o.StartTime = info_.Clip->StartTime;
    return o;
}

TOutputOptions TMediaItem::OutputOptions() const {
    const TMediaInfo& m = info_;
    TOutputOptions o;
    ResetOutputOptions(o);

    o.FileExt = "." + m.Ext;

    o.AudioChannels = IntOr(m.Channels, 2);
    o.AudioSampleRate = IntOr(m.SampleRate, 22050);
    o.AudioVolume = m.Volume * 256 / 100;

    o.FrameSize = m.FrameSize == kIgnore ? m.VideoSizeText : m.FrameSize;
    o.FrameAspectRatio = m.Aspect == kIgnore ? std::string() : m.Aspect;
    o.FrameRate = m.FrameRate == kIgnore ? std::string() : m.FrameRate;

    int64_t k = 0;
    o.VideoBitrate = static_cast<int32_t>((KiloValue(m.VideoBitrate, k) ? k : 200) * 1000);
    o.AudioBitrate = static_cast<int32_t>((KiloValue(m.AudioBitrate, k) ? k : 64) * 1000);

    o.VideoCodec = m.VideoCodec;
    o.AudioCodec = m.AudioCodec;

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

    if (m.Clip && m.Clip->Enabled) o.Duration = m.Clip->Duration;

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
    o.VideoOutputHook = m.Watermark && m.Watermark->Enabled && !m.Watermark->Text.empty();

    std::string dir = adapter_ ? adapter_->OutputDir() : OutputDir;
    std::string stem = m.SourceName;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
    o.FileName =
        IncludeTrailingSlash(dir) + stem + "_(new)_" + TPFTools::RandomLetters4() + o.FileExt;

    // The engine cuts the bands from the decoded picture before it scales,
    // so they are measured on the source picture.
    int w = 0, h = 0;
    if (m.Crop && m.Crop->Enabled && SplitFrameSize(m.VideoSizeText, w, h)) {
        o.CropTop = EvenPixels(h * m.Crop->TopPercent / 100);
        o.CropBottom = EvenPixels(h * m.Crop->BottomPercent / 100);
        o.CropLeft = EvenPixels(w * m.Crop->LeftPercent / 100);
        o.CropRight = EvenPixels(w * m.Crop->RightPercent / 100);
    }
    return o;
}

}  // namespace zv
