/*
 * Holds the user's subtitle choice for one media item, turns it into the item's setting and keeps
 * a preview of burnt-in subtitles in step with it. Changes of the choice go through Changed, which
 * lets OpenLook compare the wanted filter text and output size with the current ones. If they
 * differ, StartOpen opens a new look on a worker thread, which leaves it in shared_ and posts
 * Opened to the main thread. generation_ tells Opened whether the result is still wanted. ShowTime
 * then draws the look at the player's time.
 */
#include "item/subtitle_page.h"

#include <algorithm>
#include <cerrno>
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
#include "runtime/main_thread.h"
#include "runtime/subtitle_filter.h"
#include "runtime/subtitle_text.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

// Folds only the ASCII letters of text, so end must be given in lower case: "A.SRT" matches
// ".srt".
bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char a = text[text.size() - end.size() + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != end[i]) return false;
    }
    return true;
}

// What LookChain gives for a picture track, before its number among the subtitle tracks.
constexpr const char* kPictureTrack = "pictures:";

}  // namespace

TSubtitlePage::TSubtitlePage(TMediaItem* item) : item_(item), shared_(std::make_shared<TShared>()) {
    shared_->Page = this;
}

// The order matters. With Page null, a hand-over still waiting in the main thread's queue does
// nothing; Page is read there without the lock, so the page must be destroyed on that thread. The
// join waits until a running opening is done, and only then is the copy deleted, as the worker may
// be reading it.
TSubtitlePage::~TSubtitlePage() {
    // A look still opening is dropped when it is handed over.
    shared_->Page = nullptr;
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        shared_->Look.reset();
    }
    look_.reset();
    DropCopy();
}

// Takes over the item's setting, where an external file goes before a source track. If the copy
// cannot be made, the file stays chosen with the reason in message_, and no look opens because
// copy_ is empty.
void TSubtitlePage::Load() {
    if (!item_) return;
    tracks_ = SourceSubtitles(item_->Probe());
    const TSubtitleSetting& s = item_->Info().Subtitles;
    fontSize_ = s.FontSize;
    message_.clear();
    if (!s.File.empty()) {
        choice_ = scFile;
        file_ = s.File;
        burn_ = s.BurnFile;
        MakeCopy(file_);
    } else if (s.Source == TSubtitleTracks::kKeepOne || s.Source == TSubtitleTracks::kBurnOne) {
        choice_ = scTrack;
        track_ = s.Track;
        burn_ = s.Source == TSubtitleTracks::kBurnOne;
    } else {
        choice_ = scNone;
    }
    // Gives a later switch to the source's tracks a valid number to start from.
    if (track_ == 0 && !tracks_.empty()) track_ = 1;
    Changed();
}

void TSubtitlePage::ChooseNone() {
    choice_ = scNone;
    message_.clear();
    Changed();
}

// The name's ending is checked first, and MakeCopy then judges the content. choice_ and file_
// change only once the copy exists.
bool TSubtitlePage::ChooseFile(const std::string& path) {
    static const char* const kEnds[] = {".srt", ".ass", ".ssa", ".vtt"};
    const bool named = std::any_of(std::begin(kEnds), std::end(kEnds),
                                   [&](const char* e) { return EndsWithNoCase(path, e); });
    if (!named) {
        message_ = "请选择 SRT、ASS、SSA 或 WebVTT 字幕文件";
        return false;
    }
    message_.clear();
    if (!MakeCopy(path)) return false;
    choice_ = scFile;
    file_ = path;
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

// Starts from the item's own setting and overwrites what the choice decides. If the item keeps
// track 2 and the page says none, Source goes back to kDefault and Track to 0, while any Source
// other than kKeepOne and kBurnOne is left alone.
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

// Resets the page and the item together. With scNone nothing is previewed, so Changed closes the
// look; the file's copy stays until another replaces it or the page goes.
void TSubtitlePage::CancelClick() {
    choice_ = scNone;
    file_.clear();
    burn_ = true;
    fontSize_ = 0;
    message_.clear();
    if (item_) item_->ClearSubtitles();
    Changed();
}

// A frame size set for the output is taken as it is, without the crop. Otherwise it is the
// source's size less the crop, where a crop given to SetShownCrop goes before the item's. 0 x 0
// means the size is not known, and OpenLook then opens nothing.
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
    long double left = 0, top = 0, right = 0, bottom = 0;
    if (shownCrop_) {
        left = crop_[0], top = crop_[1], right = crop_[2], bottom = crop_[3];
    } else if (m.Crop && m.Crop->Enabled) {
        left = m.Crop->LeftPercent, top = m.Crop->TopPercent, right = m.Crop->RightPercent,
        bottom = m.Crop->BottomPercent;
    }
    // The bands the engine cuts: each rounded down to even pixels.
    auto band = [](int size, long double percent) {
        // 12.5 percent of 1080 is 135, and clearing the lowest bit gives 134.
        return static_cast<int>(size * percent / 100) & ~1;
    };
    width = std::max(width - band(width, left) - band(width, right), 2);
    height = std::max(height - band(height, top) - band(height, bottom), 2);
}

// Returns true only when the new crop led to Changed. A small move often leaves the size alone: at
// 1920 wide, 10 and 10.05 percent both cut 192 pixels, and the look, which depends on the size
// alone, stays valid.
bool TSubtitlePage::SetShownCrop(long double left, long double top, long double right,
                                 long double bottom) {
    const long double crop[4] = {left, top, right, bottom};
    if (shownCrop_ && std::equal(std::begin(crop), std::end(crop), std::begin(crop_))) return false;
    std::copy(std::begin(crop), std::end(crop), std::begin(crop_));
    shownCrop_ = true;
    int w = 0, h = 0;
    OutputSize(w, h);
    if (lookChain_.empty() || (w == lookWidth_ && h == lookHeight_)) return false;
    Changed();
    return true;
}

bool TSubtitlePage::Previewed() const {
    if (!item_ || !burn_) return false;
    if (choice_ == scFile) return !file_.empty();
    if (choice_ == scTrack) return track_ >= 1 && track_ <= static_cast<int>(tracks_.size());
    return false;
}

// A stored message, such as a failure, goes before the hints worked out from the choice.
std::string TSubtitlePage::Message() const {
    if (!message_.empty()) return message_;
    if (choice_ == scNone) return {};
    if (!burn_) {
        const std::string& ext = item_ ? item_->Info().Ext : std::string();
        if (!ext.empty() && !TakesTextSubtitles(ext))
            return "输出格式 " + ext + " 不能保存字幕轨道：请烧录到画面，或选择 MKV、MP4 格式";
        return "字幕将作为字幕轨道保存在输出文件中，播放时可开关";
    }
    if (choice_ == scTrack && track_ >= 1 && track_ <= static_cast<int>(tracks_.size()) &&
        !tracks_[track_ - 1].Text)
        return "图形字幕按输出画面的大小缩放后烧录";
    if (choice_ == scFile && !encoding_.empty()) return "字幕编码：" + encoding_;
    return {};
}

// If the look was kept, it is redrawn at once at the last time shown. If a new one is opening,
// ShowTime finds no look, and Opened does the drawing later.
void TSubtitlePage::Changed() {
    OpenLook();
    if (lastTime_ >= 0) ShowTime(lastTime_, true);
}

void TSubtitlePage::DropCopy() {
    if (!copy_.empty()) ::unlink(copy_.c_str());
    copy_.clear();
    copyOf_.clear();
    encoding_.clear();
}

bool TSubtitlePage::MakeCopy(const std::string& path) {
    // The same path asked for again keeps its copy; the file is not read anew.
    if (path == copyOf_ && !copy_.empty()) return true;
    DropCopy();
    std::string utf8, encoding, error;
    if (!ReadSubtitleFile(path, utf8, encoding, error)) {
        message_ = "无法使用此字幕文件：" + error;
        return false;
    }
    // The kind comes from the text itself, so a file with a fitting name but other content is
    // refused here.
    const std::string kind = SubtitleTextKind(utf8);
    if (kind.empty()) {
        message_ = "无法使用此字幕文件：它不是 SRT、ASS、SSA 或 WebVTT 字幕";
        return false;
    }
    // A UTF-8 copy of the file for the libraries, as the converter makes one;
    // removed with the page's look.
    copy_ = WriteSubtitleCopy(utf8, kind, "zentrava-look");
    if (copy_.empty()) {
        message_ = "无法预览字幕：临时文件夹无法写入";
        return false;
    }
    copyOf_ = path;
    encoding_ = encoding;
    filePlayHeight_ = SubtitlePlayHeight(utf8);
    return true;
}

// Gives the filter text, the picture track marker, or nothing when there is no copy or no open
// container. Call it only when Previewed is true: that ensures item_ is set and track_ is a valid
// index into tracks_.
std::string TSubtitlePage::LookChain(int height) const {
    TSubtitlesFilter f;
    if (choice_ == scFile) {
        if (copy_.empty()) return {};
        f.File = copy_;
        f.FontSize = ScriptFontSize(fontSize_, filePlayHeight_, height);
        return SubtitlesFilterText(f);
    }
    const AVFormatContext* fc = item_->Probe() ? item_->Probe()->FormatContext() : nullptr;
    if (!fc) return {};
    // The header of the chosen track says what height its sizes refer to.
    int playHeight = SubtitlePlayHeight(std::string());
    // k rises only at subtitle streams and counts from 1 like track_. With video, audio, subtitle,
    // subtitle and track_ 2, the loop stops at stream 3.
    for (unsigned i = 0, k = 0; i < fc->nb_streams; ++i) {
        const AVCodecParameters* par = fc->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE || ++k != static_cast<unsigned>(track_))
            continue;
        if (par->extradata)
            playHeight =
                SubtitlePlayHeight(std::string(reinterpret_cast<const char*>(par->extradata),
                                               static_cast<size_t>(par->extradata_size)));
        break;
    }
    // Picture tracks are not drawn by libass: the look decodes them itself.
    if (!tracks_[track_ - 1].Text) return kPictureTrack + std::to_string(track_ - 1);
    f.File = FileNameToURL(item_->Info().SourcePath);
    f.StreamIndex = track_ - 1;
    f.FontSize = ScriptFontSize(fontSize_, playHeight, height);
    return SubtitlesFilterText(f);
}

void TSubtitlePage::OpenLook() {
    if (!Previewed()) {
        look_.reset();
        lookChain_.clear();
        // Makes the result of a worker still running out of date, so Opened drops it.
        ++generation_;
        return;
    }
    int w = 0, h = 0;
    OutputSize(w, h);
    const std::string chain = LookChain(h);
    // Nothing to do if the same look is open or on its way. A look dropped after a failed drawing
    // leaves its chain behind, so look_ and opening_ are tested too and it is opened again.
    if (chain == lookChain_ && w == lookWidth_ && h == lookHeight_ && (look_ || opening_)) return;
    look_.reset();
    lookChain_ = chain;
    lookWidth_ = w;
    lookHeight_ = h;
    ++generation_;
    if (chain.empty() || w <= 0 || h <= 0) {
        lookChain_.clear();
        return;
    }
    StartOpen();
}

// Opening reads the whole subtitle track (for a source's own track, the whole
// film): a worker does it, one at a time, and hands the look to the main thread.
void TSubtitlePage::StartOpen() {
    // Assigning to a std::thread that is still joinable would end the program.
    if (worker_.joinable() && !opening_) worker_.join();  // its hand-over has run
    if (opening_) return;  // the worker's hand-over starts the newest request
    opening_ = true;
    int canvasW = 0, canvasH = 0;
    SplitFrameSize(item_->Info().VideoSizeText, canvasW, canvasH);
    // The worker gets copies of all it needs and touches no member of the page, which may change
    // meanwhile.
    worker_ = std::thread([shared = shared_, chain = lookChain_, w = lookWidth_, h = lookHeight_,
                           generation = generation_, source = item_->Info().SourcePath, canvasW,
                           canvasH] {
        auto look = std::make_unique<TSubtitleLook>();
        std::string error;
        const size_t marker = std::strlen(kPictureTrack);
        const bool ok = chain.compare(0, marker, kPictureTrack) == 0
                            ? look->OpenPictures(source, std::atoi(chain.c_str() + marker), canvasW,
                                                 canvasH, w, h, error)
                            : look->Open(chain, w, h, error);
        if (!ok) look.reset();
        {
            std::lock_guard<std::mutex> lock(shared->Lock);
            shared->Look = std::move(look);
            shared->Error = error;
            shared->Generation = generation;
        }
        // The call carries no library object: a page that goes first frees the look.
        PostToMainThread([shared] {
            if (shared->Page) shared->Page->Opened();
        });
    });
}

void TSubtitlePage::Opened() {
    std::unique_ptr<TSubtitleLook> look;
    std::string error;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        look = std::move(shared_->Look);
        error = shared_->Error;
        generation = shared_->Generation;
    }
    opening_ = false;
    // If generation 4 was opening while the choice moved on to 5 and 6, only 6 is opened now and 5
    // is never started. An empty lookChain_ means no look is wanted any more. The outdated look is
    // freed on return.
    if (generation != generation_) {
        // The choice changed meanwhile: open what it is now.
        if (!lookChain_.empty()) StartOpen();
        return;
    }
    if (!look) {
        message_ = "字幕无法显示：" + error;
        // With the chain forgotten, the next change tries again even if it asks for the same look.
        lookChain_.clear();
    } else {
        look_ = std::move(look);
        if (lastTime_ >= 0) ShowTime(lastTime_, true);
    }
    if (OnLook) OnLook();
}

// Returns true when the picture may have changed, also when drawing failed and the look was
// dropped. Unforced steps shorter than kLookStep are ignored. The time is noted even without a
// look, so that Opened knows what to draw.
bool TSubtitlePage::ShowTime(int64_t t, bool force) {
    if (t < 0) return false;
    if (!force && lastTime_ >= 0 && std::llabs(t - lastTime_) < kLookStep) return false;
    lastTime_ = t;
    if (!look_) return false;
    // The preview counts from the file's start; a source's own track keeps the
    // source's clock, an external file counts from that start too.
    int64_t at = t;
    const AVFormatContext* fc = item_->Probe() ? item_->Probe()->FormatContext() : nullptr;
    // start_time is in microseconds like t: with a start of 1400000, a preview time of 2000000
    // asks for 3400000.
    if (choice_ == scTrack && fc && fc->start_time != AV_NOPTS_VALUE) at += fc->start_time;
    std::string error;
    if (!look_->Render(at, error)) {
        message_ = "字幕无法显示：" + error;
        look_.reset();
    }
    return true;
}

}  // namespace zv
