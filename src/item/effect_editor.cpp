#include "item/effect_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "item/effect_player.h"
#include "item/media_item.h"
#include "profiles/data_adapter.h"
#include "runtime/text.h"

namespace zv {

namespace {

constexpr const char* kZeroPercent = "0%";

// An edit's text read as a number; what follows the number ("%") is ignored.
long double NumberOf(const std::string& text) { return std::strtold(text.c_str(), nullptr); }

}  // namespace

TWmFont TEffectEditor::ResetLabelFont() { return TWmFont{"Microsoft Sans Serif", 9, 0xFFFFFF, 0}; }

TEffectEditor::TEffectEditor(TMediaItem* item, int page, TPfDataAdapter* adapter)
    : item_(item), page_(std::clamp(page, 0, 3)), adapter_(adapter), subtitles_(item) {
    // Created with the watermark box ticked.
    wm_.Allowed = true;
    int w = 0, h = 0;
    if (item_ && std::sscanf(item_->Info().VideoSizeText.c_str(), "%dx%d", &w, &h) == 2)
        SetPictureSize(w, h);
}

TCropRect TEffectEditor::FitPicture(int width, int height) {
    TCropRect r{0, 0, kPanelWidth, kPanelHeight};
    if (width <= 0 || height <= 0) return r;
    const double shape = double(width) / height;
    const double panel = double(kPanelWidth) / kPanelHeight;
    if (shape > panel) {
        int h = static_cast<int>(std::lround(kPanelWidth / shape));
        if (kPanelHeight - h > kPanelHeight / 100) r = {0, (kPanelHeight - h) / 2, kPanelWidth, h};
    } else {
        int w = static_cast<int>(std::lround(kPanelHeight * shape));
        if (kPanelWidth - w > kPanelWidth / 100) r = {(kPanelWidth - w) / 2, 0, w, kPanelHeight};
    }
    return r;
}

void TEffectEditor::SetPictureSize(int width, int height) {
    const TCropRect r = FitPicture(width, height);
    if (r == picture_) return;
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

void TEffectEditor::Show() {
    if (!item_) {
        // Nothing to play: play/pause would have no file to start.
        controls_.PlayPause = false;
        return;
    }
    if (player_) {
        if (player_->PlayFile(item_->Info().SourcePath)) {
            EnableControls(true);
            controls_.PlayPausePicture = 1;
        } else {
            Log(player_->LastErrMsg());
        }
    }
    LoadEffects();
    subtitles_.Load();
}

void TEffectEditor::LoadEffects() {
    const TMediaInfo& m = item_->Info();
    if (m.Clip && m.Clip->Enabled) {
        bar_.SetSelStart(m.Clip->StartPos);
        bar_.SetSelEnd(m.Clip->EndPos);
        marks_.Show(m.Clip->StartTime, m.Clip->Duration);
    }
    if (m.Crop && m.Crop->Enabled) {
        box_.SetPercents(m.Crop->LeftPercent, m.Crop->TopPercent, m.Crop->RightPercent,
                         m.Crop->BottomPercent);
        SetMarginText(mgTop, TCropBox::DecimalText(m.Crop->TopPercent));
        SetMarginText(mgLeft, TCropBox::DecimalText(m.Crop->LeftPercent));
        SetMarginText(mgRight, TCropBox::DecimalText(m.Crop->RightPercent));
        SetMarginText(mgBottom, TCropBox::DecimalText(m.Crop->BottomPercent));
    }
    if (m.Watermark && m.Watermark->Enabled) {
        const TWarterMarkEft& w = *m.Watermark;
        wm_.Allowed = true;
        WMTextChanged(w.Text);
        WRTopChanged(std::to_string(std::lround(static_cast<double>(w.TopPercent))));
        WRLeftChanged(std::to_string(std::lround(static_cast<double>(w.LeftPercent))));
        wm_.LabelText = w.Text;
        if (!w.FontName.empty() && w.FontSize != 0)
            wm_.LabelFont = TWmFont{w.FontName, w.FontSize, w.FontColor, w.FontStyle};
    }
}

void TEffectEditor::Close() {
    if (player_) player_->StopPlay();
    player_ = nullptr;
}

// ---- player events and the time bar ----

void TEffectEditor::FileOpened(int64_t duration) {
    durationText_ = TClipMarks::Text(duration);
    timeText_ = TClipMarks::kZeroText;
    duration_ = duration;
    int64_t seek = bar_.Open(duration);
    // Playing the file again keeps the marks: the applied clip's, or those
    // placed since the editor opened (a clip left unapplied earlier opens unmarked).
    if (item_ && item_->Info().Clip && (item_->Info().Clip->Enabled || markedHere_)) {
        bar_.SetSelStart(item_->Info().Clip->StartPos);
        bar_.SetSelEnd(item_->Info().Clip->EndPos);
    }
    if (seek >= 0 && player_) player_->SeekTo(seek);
}

void TEffectEditor::PlayerEnded() {
    // Files of unknown length have no last second to compare with.
    if (duration_ <= 0) Ended();
}

void TEffectEditor::PlayerPosition(int64_t t) {
    timeText_ = TClipMarks::Text(t);
    bar_.PlayerPosition(t);
    // The texts hold whole seconds: the end is the duration's last second.
    if (duration_ > 0 && timeText_ == durationText_) Ended();
}

void TEffectEditor::BarChanged(int position) { MoveBar(position); }

void TEffectEditor::MoveBar(int position) {
    int64_t seek = bar_.SetPosition(position);
    if (seek >= 0 && player_) player_->SeekTo(seek);
}

void TEffectEditor::BarPressed() {
    // Each press and release toggles the pause: the picture holds while the
    // thumb is dragged.
    if (player_) player_->PauseResume();
}

void TEffectEditor::EnableControls(bool enabled) {
    controls_.Bar = controls_.PlayPause = controls_.Stop = controls_.SetBegin = controls_.SetEnd =
        controls_.Silent = controls_.Step = enabled;
    // A muted player keeps its volume bar disabled.
    controls_.Volume = enabled && !muted_;
}

void TEffectEditor::Ended() {
    if (player_) player_->StopPlay();
    controls_.CanPlayVisible = true;
    MoveBar(0);
    controls_.PlayPausePicture = 2;
    EnableControls(false);
    controls_.PlayPause = true;
}

void TEffectEditor::StartPlay() {
    if (!item_ || !player_) return;
    if (!player_->PlayFile(item_->Info().SourcePath)) {
        Log(player_->LastErrMsg());
        return;
    }
    controls_.PlayPausePicture = 1;
    controls_.CanPlayVisible = false;
    EnableControls(true);
}

void TEffectEditor::PlayPauseClick() {
    if (!item_) return;
    if (bar_.Position() == 0 && !controls_.Stop) {
        StartPlay();
        return;
    }
    if (player_) player_->PauseResume();
    if (controls_.PlayPausePicture == 1) {
        controls_.PlayPausePicture = 2;
        controls_.Stop = true;
    } else {
        controls_.PlayPausePicture = 1;
    }
}

void TEffectEditor::StopClick() { Ended(); }

void TEffectEditor::CanPlayClick() { StartPlay(); }

void TEffectEditor::SilentClick() {
    muted_ = !muted_;
    controls_.SilentPicture = muted_ ? 4 : 5;
    controls_.Volume = !muted_;
    if (player_) player_->SetMute(muted_);
}

void TEffectEditor::VolumeChange(int volume) {
    volume_ = std::clamp(volume, 0, kVolumeMax);
    if (player_) player_->SetVolume(volume_);
}

// ---- clip page ----

TDurationEft& TEffectEditor::ClipObject() {
    auto& clip = item_->Info().Clip;
    if (!clip) clip = std::make_unique<TDurationEft>();  // marked, not applied
    return *clip;
}

void TEffectEditor::SetBeginClick() {
    if (!item_) return;
    markedHere_ = true;
    bar_.SetSelStart(bar_.Position());
    marks_.SetBegin(bar_.CurrentTime());
    ClipObject().StartPos = bar_.Position();
}

void TEffectEditor::SetEndClick() {
    if (!item_) return;
    markedHere_ = true;
    bar_.SetSelEnd(bar_.Position());
    marks_.SetEnd(bar_.CurrentTime());
    ClipObject().EndPos = bar_.Position();
}

void TEffectEditor::StepClick(bool forward) {
    if (!player_ || !controls_.Step) return;
    player_->StepFrame(forward);
    controls_.PlayPausePicture = 2;
}

std::string TEffectEditor::TypeBegin(const std::string& text) { return TypeMark(text, true); }

std::string TEffectEditor::TypeEnd(const std::string& text) { return TypeMark(text, false); }

std::string TEffectEditor::TypeMark(const std::string& text, bool begin) {
    if (!item_) return {};
    int64_t t = 0;
    if (!TClipMarks::ParseTime(text, t))
        return "时间格式不对：请按 时:分:秒.毫秒 输入，例如 00:01:05.250";
    if (duration_ > 0 && t > duration_)
        return "时间超出了视频的长度 " + TClipMarks::PreciseText(duration_);
    markedHere_ = true;
    const int64_t d = bar_.Duration();
    const int pos = d > 0 ? static_cast<int>((t * bar_.Maximum() + d / 2) / d) : 0;  // nearest step
    if (begin) {
        bar_.SetSelStart(pos);
        marks_.SetBegin(t);
        ClipObject().StartPos = pos;
    } else {
        bar_.SetSelEnd(pos);
        marks_.SetEnd(t);
        ClipObject().EndPos = pos;
    }
    if (player_ && controls_.Bar) player_->SeekTo(t);
    return {};
}

void TEffectEditor::DuraOKClick() {
    if (!marks_.CanApply() || !item_) return;
    if (!item_->SetClip(marks_.Begin(), marks_.End() - marks_.Begin())) {
        Log("***" + item_->LastError());
        return;
    }
    item_->Info().Clip->StartPos = bar_.SelStart();
    item_->Info().Clip->EndPos = bar_.SelEnd();
}

void TEffectEditor::DuraCancelClick() {
    marks_.Reset();
    markedHere_ = false;
    bar_.SetSelStart(0);
    bar_.SetSelEnd(0);
    if (item_) item_->ClearClip();
}

// ---- crop page ----

void TEffectEditor::BoxPress(int x, int y, bool left) { box_.Press(x, y, left); }

void TEffectEditor::BoxMove(int x, int y, bool leftHeld) { box_.Move(x, y, leftHeld); }

void TEffectEditor::BoxRelease() {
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
    cropCanApply_ = text != kZeroPercent;
}

void TEffectEditor::MarOKClick() {
    if (!cropCanApply_ || !item_) return;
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

void TEffectEditor::PlaceLabel() {
    const TCropRect& b = box_.Box();
    wm_.LabelTop = static_cast<int>(wm_.Top / 100.0 * b.Height) + b.Top;
    wm_.LabelLeft = static_cast<int>(wm_.Left / 100.0 * b.Width) + b.Left;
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
    chosenFont_ = font;
    wm_.LabelFont = font;
}

void TEffectEditor::WMOKClick() {
    if (!wm_.CanApply || !item_) return;
    wm_.Allowed = true;
    const TMediaInfo& m = item_->Info();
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
    if (marks_.CanApply()) DuraOKClick();
    if (cropCanApply_) MarOKClick();
    if (wm_.CanApply) WMOKClick();
    if (subtitles_.CanApply()) subtitles_.OKClick();
}

}  // namespace zv
