// The effects editor's subtitle page: an external subtitle file or one of the
// source's subtitle tracks, burnt into the picture or kept as a track, and the
// size of burnt text. The page holds what the user chose until "应用" writes
// it into the item; while the choice burns text, it draws the burnt look for
// the time the preview shows (TSubtitleLook), for the window to lay over the
// playing source.
//
// Main thread only, like the editor; the look is opened by a worker of the
// page (one at a time) and handed over through the main-thread facility.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "item/source_tracks.h"
#include "item/subtitle_look.h"
#include "item/subtitle_setting.h"

namespace zv {

class TMediaItem;

class TSubtitlePage {
  public:
    // Where the subtitles come from.
    enum TChoice : int { scNone = 0, scFile = 1, scTrack = 2 };
    // The file dialog's filter.
    static constexpr const char* kFileFilter = "字幕文件 (*.srt *.ass *.ssa *.vtt)";
    static constexpr int kMaxFontSize = 500;
    // Between two drawings of the look while playing (µs): a subtitle
    // event is never that short, and drawing every picture costs for nothing.
    static constexpr int64_t kLookStep = 40'000;

    explicit TSubtitlePage(TMediaItem* item);
    ~TSubtitlePage();
    TSubtitlePage(const TSubtitlePage&) = delete;
    TSubtitlePage& operator=(const TSubtitlePage&) = delete;

    // Shows the item's applied setting (the editor is shown).
    void Load();

    // The user's choices. A file is refused, with the reason in Message(),
    // when its name does not end as a subtitle file's, or it is missing,
    // empty, not subtitle text or of an encoding the converter does not know.
    void ChooseNone();
    bool ChooseFile(const std::string& path);
    void ChooseTrack(int number);
    void SetBurn(bool burn);
    void SetFontSize(int pixels);

    // "应用": the choice becomes the item's (refused: Message() says why).
    void OKClick();
    // "重置字幕": the item goes back to no subtitles of its own.
    void CancelClick();

    TChoice Choice() const { return choice_; }
    const std::string& File() const { return file_; }
    int Track() const { return track_; }
    bool Burn() const { return burn_; }
    int FontSize() const { return fontSize_; }
    const std::vector<TSourceSubtitle>& Tracks() const { return tracks_; }
    // "应用" is enabled: the choice differs from the item's setting.
    bool CanApply() const;
    // A line for the user under the choices: why something was refused,
    // else what becomes of a kept track or why the preview shows nothing.
    std::string Message() const;
    // The setting the page's choice stands for.
    TSubtitleSetting Setting() const;

    // The output picture the text is burnt on (the item's frame size, or the
    // source's less the crop); 0 x 0 without video.
    void OutputSize(int& width, int& height) const;
    // The crop the editor shows (percent of each side), which the output
    // gets once applied: the look is sized for it. Until set, the item's.
    // Returns whether the look was drawn again.
    bool SetShownCrop(long double left, long double top, long double right, long double bottom);
    // Whether the choice burns text that the preview can show.
    bool Previewed() const;
    // Draws the look for time t (µs) of the source, when it is previewed;
    // a time within kLookStep of the last one keeps the last look unless
    // force. Returns whether Look() changed.
    bool ShowTime(int64_t t, bool force = false);
    // Whether a look is being opened (its hand-over still to come).
    bool Opening() const { return opening_; }
    // Called on the main thread when an opened look was handed over (drawn
    // for the last time shown) or its opening failed (Message() says why).
    std::function<void()> OnLook;
    // The burnt look last drawn; null when nothing is previewed.
    const TSubtitleLook* Look() const { return look_ && look_->Picture() ? look_.get() : nullptr; }

  private:
    // What the worker shares with the page.
    struct TShared {
        TSubtitlePage* Page = nullptr;  // while it lives; main thread only
        std::mutex Lock;                // guards the worker's result below
        std::unique_ptr<TSubtitleLook> Look;
        std::string Error;
        uint64_t Generation = 0;
    };

    void Changed();
    void OpenLook();
    void StartOpen();
    // The worker's result is in shared_ (main thread).
    void Opened();
    // The look is drawn from a UTF-8 copy of the file, as the converter burns one.
    bool MakeCopy(const std::string& path);
    void DropCopy();
    std::string LookChain(int height) const;

    TMediaItem* item_;
    TChoice choice_ = scNone;
    std::string file_;
    int track_ = 0;
    bool burn_ = true;
    int fontSize_ = 0;
    std::vector<TSourceSubtitle> tracks_;
    std::string message_;  // the last refusal, until the next choice
    std::unique_ptr<TSubtitleLook> look_;
    std::string lookChain_;  // what look_ was opened with
    int lookWidth_ = 0, lookHeight_ = 0;
    int64_t lastTime_ = -1;
    std::string copy_, copyOf_;  // the UTF-8 copy and the file it was made of
    std::string encoding_;       // of that file
    int filePlayHeight_ = 0;     // the height its sizes refer to
    std::shared_ptr<TShared> shared_;
    std::thread worker_;
    bool opening_ = false;
    uint64_t generation_ = 0;  // of the look wanted; a hand-over of an older one is dropped
    bool shownCrop_ = false;
    long double crop_[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

}  // namespace zv
