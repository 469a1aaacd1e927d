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
#include "item/effect_player.h"
#include "item/effects.h"
#include "item/play_model.h"
#include "item/subtitle_page.h"
#include "item/time_bar.h"

namespace zv {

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

// What the player's controls show: the shared ones and the clip page's.
struct TEditorControls : TPlayControls {
    bool SetBegin = false;  // btnSetBegin
    bool SetEnd = false;    // btnSetEnd
    bool Step = false;      // btnStepBack, btnStepForward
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

// The sample as the output will have it: the watermark the page would apply
// now, the output frame it is drawn on, and where that frame lies over the
// shown picture. A point (x, y) of the frame is at (FrameLeft + x * ScaleX,
// FrameTop + y * ScaleY) of the edit area.
struct TWatermarkSample {
    TWarterMarkEft Watermark;  // text (the sample text when empty), place, font
    int FrameWidth = 0, FrameHeight = 0;
    double FrameLeft = 0, FrameTop = 0;
    double ScaleX = 1, ScaleY = 1;
    // The text's top-left corner in the edit area.
    double Left() const;
    double Top() const;
};

class TEffectEditor {
  public:
    static constexpr int kPanelWidth = 345, kPanelHeight = 260;
    static constexpr int kBarWidth = 717;
    static constexpr int kVolumeStart = TPlayModel::kVolumeStart,
                         kVolumeMax = TPlayModel::kVolumeMax;
    enum TPage : int { pgClip = 0, pgCrop = 1, pgWatermark = 2, pgSubtitle = 3 };
    // The edits of the crop page, in this order.
    enum TMargin : int { mgTop = 0, mgLeft, mgRight, mgBottom };
    // The sample label after the watermark page is reset.
    static TWmFont ResetLabelFont();

    // item: the adapter's current item when the editor opens (may be none);
    // adapter: the operation log (may be none).
    TEffectEditor(TMediaItem* item, int page, TPfDataAdapter* adapter = nullptr);

    // The preview player; none: nothing plays.
    void SetPlayer(IPreviewPlayer* player) { play_.SetPlayer(player); }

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
    const TTimeBar& Bar() const { return play_.Bar(); }
    const std::string& TimeText() const { return play_.TimeText(); }
    const std::string& DurationText() const { return play_.DurationText(); }
    // What the begin and end fields show: the marks with their milliseconds.
    std::string BeginField() const { return TClipMarks::PreciseText(marks_.Begin()); }
    std::string EndField() const { return TClipMarks::PreciseText(marks_.End()); }
    int Volume() const { return play_.Volume(); }
    bool Muted() const { return play_.Muted(); }

    const TClipMarks& Marks() const { return marks_; }
    const TCropBox& Box() const { return box_; }
    // Where the picture is shown in the panel (letter-boxed): the crop box,
    // its handles, the masks and the watermark sample are in its coordinates,
    // so what the masks cover is what the output loses.
    const TCropRect& PictureRect() const { return picture_; }
    // The source's picture size as shown (upright), in stored pixels; the box
    // keeps its percentages.
    void SetPictureSize(int width, int height);
    // The source's pixel aspect (upright); the picture is shown at its display aspect.
    void SetPixelAspect(int num, int den);
    // The letter-boxed rectangle of a width x height picture with pixels sar
    // wide for one high in the panel; a bar thinner than 1 % of the panel is
    // not kept.
    static TCropRect FitPicture(int width, int height, double sar = 1.0);
    // The watermark sample at the output's scale over the shown picture.
    TWatermarkSample Sample() const;
    const std::string& MarginText(TMargin m) const { return marginTexts_[m]; }
    bool CropCanApply() const { return cropCanApply_; }
    const TWatermarkPage& Watermark() const { return wm_; }
    const std::optional<TWmFont>& ChosenFont() const { return chosenFont_; }

  private:
    void Log(const std::string& line);
    void LoadEffects();
    // The controls shown follow the play model's.
    void SyncControls();
    void SetMarginText(TMargin m, const std::string& text);
    void ShowMargins();
    void PlaceLabel();
    TDurationEft& ClipObject();

    TMediaItem* item_;
    int page_;
    TPfDataAdapter* adapter_;
    TPlayModel play_;
    TEditorControls controls_;
    bool markedHere_ = false;  // marks placed since the editor opened
    std::string TypeMark(const std::string& text, bool begin);

    TClipMarks marks_;
    TCropBox box_{kPanelWidth, kPanelHeight};
    TCropRect picture_{0, 0, kPanelWidth, kPanelHeight};
    int pictureW_ = 0, pictureH_ = 0;  // stored pixels, upright; 0: unknown
    int sarNum_ = 1, sarDen_ = 1;
    std::array<std::string, 4> marginTexts_{"0", "0", "0", "0"};
    bool cropCanApply_ = false;
    TWatermarkPage wm_;
    std::optional<TWmFont> chosenFont_;
    TSubtitlePage subtitles_;
};

}  // namespace zv
