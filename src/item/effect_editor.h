// The effects editor's model: the clip, crop and watermark pages for one
// media item, the preview player's controls and the time bar. The window
// (TEffectForm) shows this state and hands every user action and player
// event to it; the editor writes the effects into the item.
//
// Main thread only, like the window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "item/clip_marks.h"
#include "item/crop_box.h"
#include "item/effects.h"
#include "item/subtitle_page.h"
#include "item/time_bar.h"

namespace zv {

class IEffectPlayer;
class TMediaItem;
class TPfDataAdapter;

// A watermark font: face, size in points, colour (red in the low byte), style.
struct TWmFont {
    std::string Name;
    int Size = 0;
    uint32_t Color = 0;
    TFontStyles Style = 0;
    bool operator==(const TWmFont&) const = default;
};

// What the player's controls show.
struct TEditorControls {
    bool Bar = false;             // strckbrProcess
    bool PlayPause = true;        // btnPlayPause
    bool Stop = false;            // btnStop
    bool SetBegin = false;        // btnSetBegin
    bool SetEnd = false;          // btnSetEnd
    bool Silent = false;          // btnSilent
    bool Volume = false;          // strckbrVolumn
    int PlayPausePicture = 2;     // 1 pause, 2 play
    int SilentPicture = 5;        // 4 muted, 5 sound on
    bool CanPlayVisible = false;  // the large play button
    bool Step = false;            // btnStepBack, btnStepForward
};

// The watermark page and its sample label.
struct TWatermarkPage {
    static constexpr const char* kSampleText = "示例水印文字";
    bool Allowed = false;          // chkAlowWM; also the text edit, font button, label
    std::string Text;              // editWMContent
    int Top = 0, Left = 0;         // editWRTop, editWRLeft, percent
    bool PositionEnabled = false;  // editWRTop, editWRLeft
    bool CanApply = false;         // sbtbtnWMOK
    std::string LabelText = kSampleText;
    int LabelLeft = 0, LabelTop = 0;   // in the edit area
    std::optional<TWmFont> LabelFont;  // none: the window's font
};

class TEffectEditor {
  public:
    static constexpr int kPanelWidth = 345, kPanelHeight = 260;
    static constexpr int kBarWidth = 717;
    static constexpr int kVolumeStart = 64, kVolumeMax = 128;
    enum TPage : int { pgClip = 0, pgCrop = 1, pgWatermark = 2, pgSubtitle = 3 };
    // The edits of the crop page, in this order.
    enum TMargin : int { mgTop = 0, mgLeft, mgRight, mgBottom };
    // The sample label after the watermark page is reset.
    static TWmFont ResetLabelFont();

    // item: the adapter's current item when the editor opens (may be none);
    // adapter: the operation log (may be none).
    TEffectEditor(TMediaItem* item, int page, TPfDataAdapter* adapter = nullptr);

    // The preview player; none: nothing plays.
    void SetPlayer(IEffectPlayer* player) { player_ = player; }

    // Showing: plays the item's source, selects the page and shows the
    // item's applied effects. Without an item nothing happens.
    void Show();
    // Closing: stops the player, waiting, and lets go of it.
    void Close();

    // The player's events.
    void FileOpened(int64_t duration);
    void PlayerPosition(int64_t t);
    // The player reached the end of the input (its psEnd state).
    void PlayerEnded();

    // The time bar: a change of its position by the user, and a press or
    // release of the mouse on it.
    void BarChanged(int position);
    void BarPressed();

    // The player's buttons.
    void PlayPauseClick();
    void StopClick();
    void CanPlayClick();
    void SilentClick();
    void VolumeChange(int volume);

    // Clip page.
    void SetBeginClick();
    void SetEndClick();
    // One picture back or forward, paused on it.
    void StepClick(bool forward);
    // A time typed into the begin or end field ("hh:mm:ss.mmm"): marks it and
    // shows its picture. Returns "" when taken, else the message for the user
    // (wrong text, or past the file's length); the marks are then unchanged.
    std::string TypeBegin(const std::string& text);
    std::string TypeEnd(const std::string& text);
    void DuraOKClick();
    void DuraCancelClick();

    // Crop page: the mouse on the crop box, in box coordinates.
    void BoxPress(int x, int y, bool left);
    void BoxMove(int x, int y, bool leftHeld);
    void BoxRelease();
    void MarOKClick();
    void MarCancelClick();

    // Watermark page.
    void AllowWMClick(bool checked);
    void WMTextChanged(const std::string& text);
    // A spin edit's text changed; returns the text it shows (an empty one
    // becomes "0").
    std::string WRTopChanged(const std::string& text);
    std::string WRLeftChanged(const std::string& text);
    // The font the dialog starts with: the item's watermark font, if any.
    std::optional<TWmFont> FontDialogStart() const;
    // The dialog's choice; kept while the editor stays open.
    void FontChosen(const TWmFont& font);
    void WMOKClick();
    void WMCancelClick();

    // Subtitle page.
    TSubtitlePage& Subtitles() { return subtitles_; }
    const TSubtitlePage& Subtitles() const { return subtitles_; }

    // "清除所有特效": every page's reset. "完成": applies each page whose "应用"
    // is enabled (clip, crop, watermark, subtitles); the window then closes.
    void ClearAllClick();
    void FinishClick();

    TMediaItem* Item() const { return item_; }
    int Page() const { return page_; }
    const TEditorControls& Controls() const { return controls_; }
    const TTimeBar& Bar() const { return bar_; }
    const std::string& TimeText() const { return timeText_; }
    const std::string& DurationText() const { return durationText_; }
    // What the begin and end fields show: the marks with their milliseconds.
    std::string BeginField() const { return TClipMarks::PreciseText(marks_.Begin()); }
    std::string EndField() const { return TClipMarks::PreciseText(marks_.End()); }
    int Volume() const { return volume_; }
    bool Muted() const { return muted_; }

    const TClipMarks& Marks() const { return marks_; }
    const TCropBox& Box() const { return box_; }
    // Where the picture is shown in the panel (letter-boxed): the crop box,
    // its handles, the masks and the watermark sample are in its coordinates,
    // so what the masks cover is what the output loses.
    const TCropRect& PictureRect() const { return picture_; }
    // The source's picture size as shown (upright); the box keeps its percentages.
    void SetPictureSize(int width, int height);
    // The letter-boxed rectangle of a width x height picture in the panel; a
    // bar thinner than 1 % of the panel is not kept.
    static TCropRect FitPicture(int width, int height);
    const std::string& MarginText(TMargin m) const { return marginTexts_[m]; }
    bool CropCanApply() const { return cropCanApply_; }
    const TWatermarkPage& Watermark() const { return wm_; }
    const std::optional<TWmFont>& ChosenFont() const { return chosenFont_; }

  private:
    void Log(const std::string& line);
    void LoadEffects();
    void StartPlay();
    void Ended();
    void MoveBar(int position);
    void EnableControls(bool enabled);
    void SetMarginText(TMargin m, const std::string& text);
    void ShowMargins();
    void PlaceLabel();
    TDurationEft& ClipObject();

    TMediaItem* item_;
    int page_;
    TPfDataAdapter* adapter_;
    IEffectPlayer* player_ = nullptr;

    TEditorControls controls_;
    TTimeBar bar_{kBarWidth};
    std::string timeText_ = TClipMarks::kZeroText;
    std::string durationText_ = TClipMarks::kZeroText;
    int64_t duration_ = 0;     // of the file playing, µs; 0 or less unknown
    bool markedHere_ = false;  // marks placed since the editor opened
    std::string TypeMark(const std::string& text, bool begin);
    int volume_ = kVolumeStart;
    bool muted_ = false;

    TClipMarks marks_;
    TCropBox box_{kPanelWidth, kPanelHeight};
    TCropRect picture_{0, 0, kPanelWidth, kPanelHeight};
    std::array<std::string, 4> marginTexts_{"0", "0", "0", "0"};
    bool cropCanApply_ = false;
    TWatermarkPage wm_;
    std::optional<TWmFont> chosenFont_;
    TSubtitlePage subtitles_;
};

}  // namespace zv
