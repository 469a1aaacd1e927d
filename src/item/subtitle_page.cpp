#include "item/subtitle_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "item/media_item.h"
#include "probe/probe.h"
#include "runtime/ffapi.h"
#include "runtime/text.h"

namespace zv {

namespace {

// libass scales the text of a plain subtitle file to a script 288 lines high.
constexpr int kScriptHeight = 288;

bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char a = text[text.size() - end.size() + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != end[i]) return false;
    }
    return true;
}

// A value inside a filter's options, then that filter inside a graph's text:
// each level's special characters lose their meaning, so no file name can
// add options or filters.
std::string EscapeFor(const std::string& text, const char* specials) {
    std::string out;
    for (char c : text) {
        if (std::strchr(specials, c)) out += '\\';
        out += c;
    }
    return out;
}
std::string OptionValue(const std::string& text) { return EscapeFor(text, "\\':"); }
std::string GraphText(const std::string& text) { return EscapeFor(text, "\\',;[]"); }

}  // namespace

std::string BurnFilterText(const TSubtitleSetting& setting, const std::string& source,
                           int pictureHeight) {
    std::string args;
    if (!setting.File.empty() && setting.BurnFile) {
        args = "filename=" + OptionValue(setting.File);
    } else if (setting.Source == TSubtitleTracks::kBurnOne && setting.Track >= 1) {
        args = "filename=" + OptionValue(source) + ":si=" + std::to_string(setting.Track - 1);
    } else {
        return {};
    }
    if (setting.FontSize > 0 && pictureHeight > 0) {
        const long size = std::lround(double(setting.FontSize) * kScriptHeight / pictureHeight);
        args += ":force_style=" + OptionValue("FontSize=" + std::to_string(std::max(1L, size)));
    }
    return "subtitles=" + GraphText(args);
}

TSubtitlePage::TSubtitlePage(TMediaItem* item) : item_(item) {}

void TSubtitlePage::Load() {
    if (!item_) return;
    tracks_ = SourceSubtitles(item_->Probe());
    const TSubtitleSetting& s = item_->Info().Subtitles;
    fontSize_ = s.FontSize;
    if (!s.File.empty()) {
        choice_ = scFile;
        file_ = s.File;
        burn_ = s.BurnFile;
    } else if (s.Source == TSubtitleTracks::kKeepOne || s.Source == TSubtitleTracks::kBurnOne) {
        choice_ = scTrack;
        track_ = s.Track;
        burn_ = s.Source == TSubtitleTracks::kBurnOne;
    } else {
        choice_ = scNone;
    }
    if (track_ == 0 && !tracks_.empty()) track_ = 1;
    message_.clear();
    Changed();
}

void TSubtitlePage::ChooseNone() {
    choice_ = scNone;
    message_.clear();
    Changed();
}

bool TSubtitlePage::ChooseFile(const std::string& path) {
    static const char* const kEnds[] = {".srt", ".ass", ".ssa", ".vtt"};
    const bool named = std::any_of(std::begin(kEnds), std::end(kEnds),
                                   [&](const char* e) { return EndsWithNoCase(path, e); });
    if (!named) {
        message_ = "请选择 SRT、ASS、SSA 或 WebVTT 字幕文件";
        return false;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        message_ = "无法读取字幕文件 " + path;
        return false;
    }
    choice_ = scFile;
    file_ = path;
    message_.clear();
    Changed();
    return true;
}

void TSubtitlePage::ChooseTrack(int number) {
    if (number < 1 || number > static_cast<int>(tracks_.size())) return;
    choice_ = scTrack;
    track_ = number;
    message_.clear();
    Changed();
}

void TSubtitlePage::SetBurn(bool burn) {
    burn_ = burn;
    message_.clear();
    Changed();
}

void TSubtitlePage::SetFontSize(int pixels) {
    fontSize_ = std::clamp(pixels, 0, kMaxFontSize);
    Changed();
}

TSubtitleSetting TSubtitlePage::Setting() const {
    // What the page does not choose (the source's tracks beside a file) stays the item's.
    TSubtitleSetting s = item_ ? item_->Info().Subtitles : TSubtitleSetting{};
    s.FontSize = fontSize_;
    switch (choice_) {
        case scNone:
            s.File.clear();
            s.BurnFile = true;
            if (s.Source == TSubtitleTracks::kKeepOne || s.Source == TSubtitleTracks::kBurnOne) {
                s.Source = TSubtitleTracks::kDefault;
                s.Track = 0;
            }
            s.FontSize = 0;
            break;
        case scFile:
            s.File = file_;
            s.BurnFile = burn_;
            // One text burnt at a time: a source track chosen before goes back to the default.
            if (s.Source == TSubtitleTracks::kKeepOne || s.Source == TSubtitleTracks::kBurnOne) {
                s.Source = TSubtitleTracks::kDefault;
                s.Track = 0;
            }
            break;
        case scTrack:
            s.File.clear();
            s.BurnFile = true;
            s.Source = burn_ ? TSubtitleTracks::kBurnOne : TSubtitleTracks::kKeepOne;
            s.Track = track_;
            break;
    }
    if (!burn_ && choice_ != scNone) s.FontSize = 0;  // a kept track has no burnt size
    return s;
}

bool TSubtitlePage::CanApply() const {
    if (!item_) return false;
    if (choice_ == scFile && file_.empty()) return false;
    if (choice_ == scTrack && (track_ < 1 || track_ > static_cast<int>(tracks_.size())))
        return false;
    return !(Setting() == item_->Info().Subtitles);
}

void TSubtitlePage::OKClick() {
    if (!CanApply()) return;
    if (!item_->SetSubtitles(Setting())) {
        message_ = item_->LastError();
        item_->AppendLog("***" + item_->LastError());
        return;
    }
    message_.clear();
}

void TSubtitlePage::CancelClick() {
    choice_ = scNone;
    file_.clear();
    burn_ = true;
    fontSize_ = 0;
    message_.clear();
    if (item_) item_->ClearSubtitles();
    Changed();
}

void TSubtitlePage::OutputSize(int& width, int& height) const {
    width = height = 0;
    if (!item_) return;
    const TMediaInfo& m = item_->Info();
    if (m.FrameSize != kSourceFrameSize && SplitFrameSize(m.FrameSize, width, height) &&
        width > 0 && height > 0)
        return;
    width = height = 0;
    if (!SplitFrameSize(m.VideoSizeText, width, height) || width <= 0 || height <= 0) {
        width = height = 0;
        return;
    }
    if (m.Crop && m.Crop->Enabled) {
        // The bands the engine cuts: each rounded down to even pixels.
        auto band = [](int size, long double percent) {
            return static_cast<int>(size * percent / 100) & ~1;
        };
        width -= band(width, m.Crop->LeftPercent) + band(width, m.Crop->RightPercent);
        height -= band(height, m.Crop->TopPercent) + band(height, m.Crop->BottomPercent);
        width = std::max(width, 2);
        height = std::max(height, 2);
    }
}

bool TSubtitlePage::Previewed() const {
    if (!item_ || !burn_) return false;
    if (choice_ == scFile) return !file_.empty();
    if (choice_ == scTrack)
        return track_ >= 1 && track_ <= static_cast<int>(tracks_.size()) &&
               tracks_[track_ - 1].Text;
    return false;
}

std::string TSubtitlePage::Message() const {
    if (!message_.empty()) return message_;
    if (choice_ == scNone) return {};
    if (!burn_) return "字幕将作为字幕轨道保存 (MKV、MP4 等格式)，播放时可开关";
    if (choice_ == scTrack && track_ >= 1 && track_ <= static_cast<int>(tracks_.size()) &&
        !tracks_[track_ - 1].Text)
        return "图形字幕将烧录到画面，此处不能预览";
    return {};
}

void TSubtitlePage::Changed() {
    OpenLook();
    if (lastTime_ >= 0) ShowTime(lastTime_, true);
}

void TSubtitlePage::OpenLook() {
    if (!Previewed()) {
        look_.reset();
        lookChain_.clear();
        return;
    }
    int w = 0, h = 0;
    OutputSize(w, h);
    const std::string chain = BurnFilterText(Setting(), item_->Info().SourcePath, h);
    if (look_ && chain == lookChain_ && w == lookWidth_ && h == lookHeight_) return;
    look_.reset();
    lookChain_ = chain;
    lookWidth_ = w;
    lookHeight_ = h;
    if (chain.empty() || w <= 0 || h <= 0) return;
    auto look = std::make_unique<TSubtitleLook>();
    std::string error;
    if (!look->Open(chain, w, h, error)) {
        message_ = "字幕无法显示：" + error;
        return;
    }
    look_ = std::move(look);
}

bool TSubtitlePage::ShowTime(int64_t t, bool force) {
    if (t < 0) return false;
    if (!force && lastTime_ >= 0 && std::llabs(t - lastTime_) < kLookStep) return false;
    lastTime_ = t;
    if (!look_) return false;
    std::string error;
    if (!look_->Render(t, error)) {
        message_ = "字幕无法显示：" + error;
        look_.reset();
    }
    return true;
}

}  // namespace zv
