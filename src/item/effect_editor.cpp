/*
 * Holds the working state of four effect pages for one item and moves it between the preview, the
 * page fields and the item. Player events and button clicks go to the play model first, and its
 * controls are then copied for display. Edits change the marks, crop box, margin texts or
 * watermark fields; the OK handlers hand these to the item and the cancel handlers clear both
 * sides. Bar positions of a clip are the exception: they are stored in the item as soon as a mark
 * is placed. The crop box ties the pages together, since the watermark label is placed relative to
 * it.
 */
#include "item/effect_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "item/media_item.h"
#include "item/output_frame.h"
#include "item/preview_player.h"
#include "item/profile_fit.h"
#include "profiles/data_adapter.h"
#include "runtime/text.h"

namespace zv {

namespace {

constexpr const char* kZeroPercent = "0%";

// An edit's text read as a number; what follows the number ("%") is ignored.
long double NumberOf(const std::string& text) { return std::strtold(text.c_str(), nullptr); }

}  // namespace

TWmFont TEffectEditor::ResetLabelFont() { return TWmFont{"Microsoft Sans Serif", 9, 0xFFFFFF, 0}; }

// The page number is forced into 0 to 3, so 7 opens page 3. Without an item the picture rectangle
// stays the whole panel.
TEffectEditor::TEffectEditor(TMediaItem* item, int page, TPfDataAdapter* adapter)
    : item_(item),
      page_(std::clamp(page, 0, 3)),
      adapter_(adapter),
      play_(TPlayModel::EditorStyle(kBarWidth), adapter),
      subtitles_(item) {
    SyncControls();
    // Created with the watermark box ticked.
    wm_.Allowed = true;
    if (!item_) return;
    // The probe's facts hold the pixel aspect: an anamorphic source is shown
    // (and cropped) at its display aspect.
    const TSourceFacts facts = ReadSourceFacts(item_->Probe(), item_->Info().VideoSizeText);
    // The aspect goes first: while the picture size is still unknown it is merely stored, and
    // SetPictureSize then lays out the picture once with both facts.
    if (facts.SarNum > 0 && facts.SarDen > 0) SetPixelAspect(facts.SarNum, facts.SarDen);
    if (facts.Width > 0 && facts.Height > 0) SetPictureSize(facts.Width, facts.Height);
}

// Fits the picture to the panel's full width or full height, whichever it reaches first, and
// centres it. 1920 x 1080 with square pixels has shape 1.78 against the panel's 1.33, so the
// height is 345 / 1.78 = 194 and the rectangle is {0, 33, 345, 194}. An unknown size gives the
// whole panel.
TCropRect TEffectEditor::FitPicture(int width, int height, double sar) {
    TCropRect r{0, 0, kPanelWidth, kPanelHeight};
    if (width <= 0 || height <= 0) return r;
    const double shape = double(width) * (sar > 0 ? sar : 1.0) / height;
    const double panel = double(kPanelWidth) / kPanelHeight;
    if (shape > panel) {
        int h = static_cast<int>(std::lround(kPanelWidth / shape));
        // The limit is an integer, 260 / 100 = 2 pixels for both bars together. A 640 x 480
        // picture comes out 259 high, one pixel short, and so fills the panel.
        if (kPanelHeight - h > kPanelHeight / 100) r = {0, (kPanelHeight - h) / 2, kPanelWidth, h};
    } else {
        int w = static_cast<int>(std::lround(kPanelHeight * shape));
        if (kPanelWidth - w > kPanelWidth / 100) r = {(kPanelWidth - w) / 2, 0, w, kPanelHeight};
    }
    return r;
}

void TEffectEditor::SetPixelAspect(int num, int den) {
    if (num <= 0 || den <= 0) num = den = 1;
    if (num == sarNum_ && den == sarDen_) return;
    sarNum_ = num;
    sarDen_ = den;
    // A new aspect changes the displayed shape even when the stored size stays the same, so the
    // layout is redone.
    if (pictureW_ > 0 && pictureH_ > 0) SetPictureSize(pictureW_, pictureH_);
}

void TEffectEditor::SetPictureSize(int width, int height) {
    pictureW_ = width;
    pictureH_ = height;
    const TCropRect r = FitPicture(width, height, double(sarNum_) / sarDen_);
    // The size is stored before this return because Sample needs the real pixels even when the
    // rectangle on screen is unchanged.
    if (r == picture_) return;
    // The margins must be read before box_ is replaced. The box works in pixels of the old
    // rectangle, so only its percentages carry over to the new one.
    const long double left = box_.LeftPercent(), top = box_.TopPercent(),
                      right = box_.RightPercent(), bottom = box_.BottomPercent();
    picture_ = r;
    box_ = TCropBox(r.Width, r.Height);
    if (left > 0 || top > 0 || right > 0 || bottom > 0) box_.SetPercents(left, top, right, bottom);
    PlaceLabel();
}

void TEffectEditor::Log(const std::string& line) {
    if (adapter_) adapter_->AppendLog(line);
}

// ---- showing and closing ----

void TEffectEditor::SyncControls() {
    // Assigns just the shared base part, then lets the three clip page flags follow the time
    // bar's. The copy does not update itself, so handlers that may change the play model's
    // controls call this afterwards.
    static_cast<TPlayControls&>(controls_) = play_.Controls();
    controls_.SetBegin = controls_.SetEnd = controls_.Step = controls_.Bar;
}

void TEffectEditor::Show() {
    if (!item_) {
        // Nothing to play: play/pause would have no file to start.
        play_.Withdraw();
        SyncControls();
        return;
    }
    // The source is set before Start. Playback begins only if SetPlayer has supplied a player by
    // now; the effects are loaded either way.
    play_.SetSource(item_->Info().SourcePath);
    if (play_.Player()) play_.Start();
    SyncControls();
    LoadEffects();
    subtitles_.Load();
}

void TEffectEditor::LoadEffects() {
    // Relies on Show having checked item_. Effects that exist but are not enabled are passed over.
    const TMediaInfo& m = item_->Info();
    if (m.Clip && m.Clip->Enabled) {
        play_.Bar().SetSelStart(m.Clip->StartPos);
        play_.Bar().SetSelEnd(m.Clip->EndPos);
        marks_.Show(m.Clip->StartTime, m.Clip->Duration);
    }
    if (m.Crop && m.Crop->Enabled) {
        box_.SetPercents(m.Crop->LeftPercent, m.Crop->TopPercent, m.Crop->RightPercent,
                         m.Crop->BottomPercent);
        // The full decimal text is used here, not the four-character one, because MarOKClick reads
        // the margins back from these texts. Applying a loaded crop of 12.6923076923077 again thus
        // does not shorten it to 12.6.
        SetMarginText(mgTop, TCropBox::DecimalText(m.Crop->TopPercent));
        SetMarginText(mgLeft, TCropBox::DecimalText(m.Crop->LeftPercent));
        SetMarginText(mgRight, TCropBox::DecimalText(m.Crop->RightPercent));
        SetMarginText(mgBottom, TCropBox::DecimalText(m.Crop->BottomPercent));
    }
    if (m.Watermark && m.Watermark->Enabled) {
        const TWarterMarkEft& w = *m.Watermark;
        wm_.Allowed = true;
        WMTextChanged(w.Text);
        // The position edits hold whole percents, so a stored 12.6 is loaded as 13, and a later
        // apply writes 13.
        WRTopChanged(std::to_string(std::lround(static_cast<double>(w.TopPercent))));
        WRLeftChanged(std::to_string(std::lround(static_cast<double>(w.LeftPercent))));
        wm_.LabelText = w.Text;
        // An incomplete font leaves the label's font alone. chosenFont_ stays empty in both cases,
        // which tells WMOKClick to keep the item's own font.
        if (!w.FontName.empty() && w.FontSize != 0)
            wm_.LabelFont = TWmFont{w.FontName, w.FontSize, w.FontColor, w.FontStyle};
    }
}

void TEffectEditor::Close() {
    play_.Close();
    SyncControls();
}

// ---- player events and the time bar ----

void TEffectEditor::FileOpened(int64_t duration) {
    play_.FileOpened(duration);
    // Playing the file again keeps the marks: the applied clip's, or those
    // placed since the editor opened (a clip left unapplied earlier opens unmarked).
    if (item_ && item_->Info().Clip && (item_->Info().Clip->Enabled || markedHere_)) {
        play_.Bar().SetSelStart(item_->Info().Clip->StartPos);
        play_.Bar().SetSelEnd(item_->Info().Clip->EndPos);
    }
    SyncControls();
}

void TEffectEditor::PlayerEnded() {
    play_.PlayerEnded();
    SyncControls();
}

void TEffectEditor::PlayerPosition(int64_t t) {
    play_.PlayerPosition(t);
    SyncControls();
}

void TEffectEditor::BarChanged(int position) {
    play_.BarChanged(position);
    SyncControls();
}

void TEffectEditor::BarPressed() { play_.BarPressed(); }

void TEffectEditor::PlayPauseClick() {
    if (!item_) return;
    play_.PlayPauseClick();
    SyncControls();
}

void TEffectEditor::StopClick() {
    play_.StopClick();
    SyncControls();
}

void TEffectEditor::CanPlayClick() {
    if (!item_) return;
    play_.CanPlayClick();
    SyncControls();
}

void TEffectEditor::SilentClick() {
    play_.SilentClick();
    SyncControls();
}

void TEffectEditor::VolumeChange(int volume) { play_.VolumeChange(volume); }

// ---- clip page ----

TDurationEft& TEffectEditor::ClipObject() {
    // Callers must check item_ first. Keeping the bar positions in the item's clip object lets
    // FileOpened put the selection back when the file is played again.
    auto& clip = item_->Info().Clip;
    if (!clip) clip = std::make_unique<TDurationEft>();  // marked, not applied
    return *clip;
}

// One mark is recorded in three places: the bar's selection and the clip object take the bar
// position, while marks_ takes the time. The item's clip times wait for DuraOKClick.
void TEffectEditor::SetBeginClick() {
    if (!item_) return;
    markedHere_ = true;
    TTimeBar& bar = play_.Bar();
    bar.SetSelStart(bar.Position());
    marks_.SetBegin(bar.CurrentTime());
    ClipObject().StartPos = bar.Position();
}

void TEffectEditor::SetEndClick() {
    if (!item_) return;
    markedHere_ = true;
    TTimeBar& bar = play_.Bar();
    bar.SetSelEnd(bar.Position());
    marks_.SetEnd(bar.CurrentTime());
    ClipObject().EndPos = bar.Position();
}

void TEffectEditor::StepClick(bool forward) {
    play_.StepClick(forward);
    SyncControls();
}

std::string TEffectEditor::TypeBegin(const std::string& text) { return TypeMark(text, true); }

std::string TEffectEditor::TypeEnd(const std::string& text) { return TypeMark(text, false); }

// Both checks come before the first change, so a returned message means nothing was marked. The
// exact time goes into marks_; only the bar position is rounded.
std::string TEffectEditor::TypeMark(const std::string& text, bool begin) {
    if (!item_) return {};
    int64_t t = 0;
    if (!TClipMarks::ParseTime(text, t))
        return "时间格式不对：请按 时:分:秒.毫秒 输入，例如 00:01:05.250";
    // A length of zero sets no upper limit on the typed time.
    const int64_t length = play_.Duration();
    if (length > 0 && t > length) return "时间超出了视频的长度 " + TClipMarks::PreciseText(length);
    markedHere_ = true;
    TTimeBar& bar = play_.Bar();
    const int64_t d = bar.Duration();
    // Adding d / 2 rounds to the nearest step. If the maximum were 1000 and the duration 60 s,
    // 15.03 s would be step 250.5 and give 251. A zero duration gives step 0 instead of a division
    // by zero.
    const int pos = d > 0 ? static_cast<int>((t * bar.Maximum() + d / 2) / d) : 0;  // nearest step
    if (begin) {
        bar.SetSelStart(pos);
        marks_.SetBegin(t);
        ClipObject().StartPos = pos;
    } else {
        bar.SetSelEnd(pos);
        marks_.SetEnd(t);
        ClipObject().EndPos = pos;
    }
    play_.SeekTo(t);
    return {};
}

void TEffectEditor::DuraOKClick() {
    if (!marks_.CanApply() || !item_) return;
    // The item takes a start and a length: marks at 10 s and 25 s are passed as 10 s and 15 s.
    if (!item_->SetClip(marks_.Begin(), marks_.End() - marks_.Begin())) {
        Log("***" + item_->LastError());
        return;
    }
    // The positions are stored only after the item has accepted the clip, so a refusal leaves
    // those it had.
    item_->Info().Clip->StartPos = play_.Bar().SelStart();
    item_->Info().Clip->EndPos = play_.Bar().SelEnd();
}

void TEffectEditor::DuraCancelClick() {
    marks_.Reset();
    // Otherwise FileOpened could restore the selection of a clip that was marked but not applied.
    markedHere_ = false;
    play_.Bar().SetSelStart(0);
    play_.Bar().SetSelEnd(0);
    if (item_) item_->ClearClip();
}

// ---- crop page ----

void TEffectEditor::BoxPress(int x, int y, bool left) { box_.Press(x, y, left); }

void TEffectEditor::BoxMove(int x, int y, bool leftHeld) { box_.Move(x, y, leftHeld); }

void TEffectEditor::BoxRelease() {
    // Release must come first, since the margins and the label are both computed from the box's
    // final place.
    box_.Release();
    ShowMargins();
    if (wm_.Allowed && !Trim(wm_.Text).empty()) PlaceLabel();
}

void TEffectEditor::ShowMargins() {
    SetMarginText(mgTop, TCropBox::PercentText(box_.TopPercent()));
    SetMarginText(mgLeft, TCropBox::PercentText(box_.LeftPercent()));
    SetMarginText(mgRight, TCropBox::PercentText(box_.RightPercent()));
    SetMarginText(mgBottom, TCropBox::PercentText(box_.BottomPercent()));
}

void TEffectEditor::SetMarginText(TMargin m, const std::string& text) {
    if (marginTexts_[m] == text) return;  // an edit reports real changes only
    marginTexts_[m] = text;
    // Each edit that changes sets the flag anew, so the last one changed decides.
    cropCanApply_ = text != kZeroPercent;
}

void TEffectEditor::MarOKClick() {
    if (!cropCanApply_ || !item_) return;
    // The crop comes from the edit texts, not from the box, so after a drag the value applied is
    // the one shown, such as 12.6. The item takes left before top, unlike the order of TMargin.
    if (!item_->SetCrop(NumberOf(marginTexts_[mgLeft]), NumberOf(marginTexts_[mgTop]),
                        NumberOf(marginTexts_[mgRight]), NumberOf(marginTexts_[mgBottom])))
        Log("***" + item_->LastError());
}

void TEffectEditor::MarCancelClick() {
    for (TMargin m : {mgTop, mgLeft, mgRight, mgBottom}) SetMarginText(m, kZeroPercent);
    box_.Reset();
    if (item_) item_->ClearCrop();
    cropCanApply_ = false;
}

// ---- watermark page ----

void TEffectEditor::AllowWMClick(bool checked) { wm_.Allowed = checked; }

void TEffectEditor::WMTextChanged(const std::string& text) {
    wm_.Text = text;
    // Blank text disables applying but leaves LabelText as it was, so the label does not vanish
    // while the user clears the edit.
    if (!Trim(text).empty()) {
        wm_.LabelText = text;
        wm_.PositionEnabled = wm_.CanApply = true;
    } else {
        wm_.PositionEnabled = wm_.CanApply = false;
    }
    PlaceLabel();
}

std::string TEffectEditor::WRTopChanged(const std::string& text) {
    std::string shown = text.empty() ? "0" : text;
    // Text that is not a number counts as 0 and the value is held within 0 to 100, while the text
    // is returned as typed: "150" stores 100 and returns "150".
    wm_.Top = std::clamp(std::atoi(shown.c_str()), 0, 100);
    PlaceLabel();
    return shown;
}

std::string TEffectEditor::WRLeftChanged(const std::string& text) {
    std::string shown = text.empty() ? "0" : text;
    wm_.Left = std::clamp(std::atoi(shown.c_str()), 0, 100);
    PlaceLabel();
    return shown;
}

// The percentages are shares of the crop box, so this must run again when the box or a percentage
// changes. With Top 10 and a box 194 high at 20, the label goes to 19 + 20 = 39.
void TEffectEditor::PlaceLabel() {
    const TCropRect& b = box_.Box();
    wm_.LabelTop = static_cast<int>(wm_.Top / 100.0 * b.Height) + b.Top;
    wm_.LabelLeft = static_cast<int>(wm_.Left / 100.0 * b.Width) + b.Left;
}

double TWatermarkSample::Left() const {
    // The position is found in output pixels and then scaled to the edit area: X 100 at scale 0.25
    // with FrameLeft 10 gives 35.
    return FrameLeft + WatermarkPosition(Watermark, FrameWidth, FrameHeight).X * ScaleX;
}

double TWatermarkSample::Top() const {
    return FrameTop + WatermarkPosition(Watermark, FrameWidth, FrameHeight).Y * ScaleY;
}

TWatermarkSample TEffectEditor::Sample() const {
    TWatermarkSample s;
    // What 应用 would write now, with the text the label shows.
    const TWarterMarkEft* applied = item_ ? item_->Info().Watermark.get() : nullptr;
    // Starting from the item's watermark keeps the settings this page does not edit, including the
    // font when none was chosen here.
    s.Watermark = applied ? *applied : TWarterMarkEft{};
    s.Watermark.Enabled = true;
    s.Watermark.Text = wm_.LabelText;
    s.Watermark.LeftPercent = wm_.Left;
    s.Watermark.TopPercent = wm_.Top;
    if (chosenFont_) {
        s.Watermark.FontName = chosenFont_->Name;
        s.Watermark.FontSize = chosenFont_->Size;
        s.Watermark.FontColor = chosenFont_->Color;
        s.Watermark.FontStyle = chosenFont_->Style;
    }
    // What the output keeps of the shown picture: inside the masks.
    const int keptL = box_.LeftMask(), keptT = box_.TopMask();
    // At least one pixel is kept, so the scales below cannot become zero when the masks cover the
    // whole picture.
    const int keptW = std::max(1, picture_.Width - keptL - box_.RightMask());
    const int keptH = std::max(1, picture_.Height - keptT - box_.BottomMask());
    TOutputFrame f;
    if (item_ && pictureW_ > 0 && pictureH_ > 0) {
        TSourceFacts facts = ReadSourceFacts(item_->Probe(), item_->Info().VideoSizeText);
        // The size and aspect last given to the editor replace the probe's, so the sample matches
        // the picture on screen.
        facts.Width = pictureW_;
        facts.Height = pictureH_;
        facts.SarNum = sarNum_;
        facts.SarDen = sarDen_;
        f = OutputFrameOf(item_->Info(), facts, box_.LeftPercent(), box_.TopPercent(),
                          box_.RightPercent(), box_.BottomPercent());
    }
    // Also catches the empty frame left when there is no item or size, and keeps zero out of the
    // divisions below.
    if (f.Width <= 0 || f.Height <= 0 || f.PictureWidth <= 0 || f.PictureHeight <= 0) {
        // No picture to shape: the kept part at the panel's own scale.
        f = TOutputFrame{keptW, keptH, 0, 0, double(keptW), double(keptH)};
    }
    s.FrameWidth = f.Width;
    s.FrameHeight = f.Height;
    s.ScaleX = keptW / f.PictureWidth;
    s.ScaleY = keptH / f.PictureHeight;
    // Lines up the picture inside the output frame with the kept part on screen. With keptL 20,
    // PictureLeft 40, scale 0.25 and the shown picture at 0, the frame starts at 20 - 10 = 10.
    s.FrameLeft = picture_.Left + keptL - f.PictureLeft * s.ScaleX;
    s.FrameTop = picture_.Top + keptT - f.PictureTop * s.ScaleY;
    return s;
}

std::optional<TWmFont> TEffectEditor::FontDialogStart() const {
    // The font the sample shows: the one chosen here, else the item's, else the label's.
    if (chosenFont_) return chosenFont_;
    const TWarterMarkEft* w = item_ ? item_->Info().Watermark.get() : nullptr;
    if (w && !w->FontName.empty() && w->FontSize != 0)
        return TWmFont{w->FontName, w->FontSize, w->FontColor, w->FontStyle};
    return wm_.LabelFont;
}

void TEffectEditor::FontChosen(const TWmFont& font) {
    // Stored apart from the label's font because WMCancelClick resets only the label; the choice
    // still counts for the next apply.
    chosenFont_ = font;
    wm_.LabelFont = font;
}

void TEffectEditor::WMOKClick() {
    if (!wm_.CanApply || !item_) return;
    wm_.Allowed = true;
    const TMediaInfo& m = item_->Info();
    // Works on a copy, so the item's watermark is not altered before SetWatermark decides on it.
    TWarterMarkEft w = m.Watermark ? *m.Watermark : TWarterMarkEft{};
    w.Text = wm_.Text;
    w.LeftPercent = wm_.Left;
    w.TopPercent = wm_.Top;
    if (chosenFont_) {
        w.FontName = chosenFont_->Name;
        w.FontSize = chosenFont_->Size;
        w.FontColor = chosenFont_->Color;
        w.FontStyle = chosenFont_->Style;
    }
    if (!item_->SetWatermark(w)) Log("***" + item_->LastError());
}

void TEffectEditor::WMCancelClick() {
    wm_.Top = wm_.Left = 0;
    // Must precede WMTextChanged(""), which leaves the label text alone when blank. The zeroed
    // percentages are likewise picked up by its PlaceLabel call, which moves the label to the
    // box's corner.
    wm_.LabelText = TWatermarkPage::kSampleText;
    wm_.LabelFont = ResetLabelFont();
    wm_.Allowed = false;
    WMTextChanged("");
    if (item_) item_->ClearWatermark();
    wm_.CanApply = false;
}

// ---- both pages ----

void TEffectEditor::ClearAllClick() {
    DuraCancelClick();
    MarCancelClick();
    WMCancelClick();
    subtitles_.CancelClick();
}

void TEffectEditor::FinishClick() {
    // The pages are applied independently: a clip, crop or watermark the item refuses is logged
    // and the next page still gets its turn.
    if (marks_.CanApply()) DuraOKClick();
    if (cropCanApply_) MarOKClick();
    if (wm_.CanApply) WMOKClick();
    if (subtitles_.CanApply()) subtitles_.OKClick();
}

}  // namespace zv
