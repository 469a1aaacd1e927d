// A media item's joined sources and its further profiles: one task reads the
// sources in order and writes an output per profile.
#include <algorithm>
#include <cmath>
#include <string>

#include "item/media_item.h"
#include "item/profile_fit.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "profiles/pftools.h"

namespace zv {

TJoinPart TMediaItem::AsJoinPart() const {
    TJoinPart p;
    p.Path = probe_ ? probe_->MediaFileName() : info_.SourcePath;
    p.Name = info_.SourceName;
    if (probe_) p.FileFormat = probe_->ForcedFormat();
    p.Duration = probe_ ? probe_->ReadStreamInfo().Duration : -1;
    p.HasVideo = probe_ ? probe_->VideoStreamCount() > 0 : !info_.VideoSizeText.empty();
    p.HasAudio = probe_ ? probe_->AudioStreamCount() > 0 : true;
    p.VideoSizeText = info_.VideoSizeText;
    return p;
}

bool TMediaItem::SourceHasVideo() const {
    if (Joined())
        return std::any_of(joinParts_.begin(), joinParts_.end(),
                           [](const TJoinPart& p) { return p.HasVideo; });
    return !probe_ || probe_->VideoStreamCount() != 0;
}

bool TMediaItem::SourceHasAudio() const {
    if (Joined())
        return std::any_of(joinParts_.begin(), joinParts_.end(),
                           [](const TJoinPart& p) { return p.HasAudio; });
    return !probe_ || probe_->AudioStreamCount() != 0;
}

bool TMediaItem::JoinWith(const std::vector<const TMediaItem*>& others) {
    if (owner_) return Refuse("a further profile joins with its item");
    if (others.empty()) return Refuse("nothing to join with");
    // One pass writes one joined output.
    if (!extras_.empty()) return Refuse("an item with further profiles cannot be joined");
    for (const TMediaItem* other : others)
        if (!other || other == this) return Refuse("an item cannot join itself");
    std::vector<TJoinPart> parts;
    for (const TMediaItem* other : others) {
        if (other->Joined())
            parts.insert(parts.end(), other->joinParts_.begin(), other->joinParts_.end());
        else
            parts.push_back(other->AsJoinPart());
    }
    AppendJoinParts(parts);
    return true;
}

void TMediaItem::AppendJoinParts(const std::vector<TJoinPart>& parts) {
    if (owner_ || parts.empty()) return;
    if (joinParts_.empty()) joinParts_.push_back(AsJoinPart());
    joinParts_.insert(joinParts_.end(), parts.begin(), parts.end());
    // Neither applies to sources of other sizes and lengths.
    info_.Clip.reset();
    info_.Crop.reset();
    ShowJoinTexts();
    RefreshSize();
}

void TMediaItem::ClearJoin() {
    if (joinParts_.empty()) return;
    joinParts_.clear();
    ShowJoinTexts();
    RefreshSize();
}

void TMediaItem::ShowJoinTexts() {
    const int64_t d = SourceDuration();
    lengthText_ = d < 0 ? "[未知]" : TPFTools::TimeText(d).substr(0, 8);
    info_.EndTimeText = d < 0 ? std::string() : lengthText_;
    sourceNameText_ =
        Joined() ? info_.SourceName + " 等" + std::to_string(joinParts_.size()) + "个文件 (合并)"
                 : info_.SourceName;
    for (auto& extra : extras_) CopySourceTo(*extra);
}

void TMediaItem::CopySourceTo(TMediaItem& extra) const {
    const TMediaInfo& s = info_;
    TMediaInfo& d = extra.info_;
    d.ItemName = s.ItemName;
    d.SourceName = s.SourceName;
    d.SourcePath = s.SourcePath;
    d.FileSizeText = s.FileSizeText;
    d.FormatName = s.FormatName;
    d.InfoText = s.InfoText;
    d.VideoSizeText = s.VideoSizeText;
    d.StartTimeText = s.StartTimeText;
    d.EndTimeText = s.EndTimeText;
    extra.probe_ = probe_;
    extra.sourceNameText_ = sourceNameText_;
    extra.extText_ = extText_;
    extra.lengthText_ = lengthText_;
    extra.OutputDir = OutputDir;
}

TMediaItem* TMediaItem::AddExtraProfile(const TProfile* profile) {
    if (!profile || owner_ || Joined()) return nullptr;
    auto extra = std::make_unique<TMediaItem>(adapter_);
    extra->owner_ = this;
    CopySourceTo(*extra);
    extra->ApplyProfile(profile);
    extras_.push_back(std::move(extra));
    return extras_.back().get();
}

bool TMediaItem::RemoveExtraProfile(const TMediaItem* extra) {
    auto it =
        std::find_if(extras_.begin(), extras_.end(),
                     [extra](const std::unique_ptr<TMediaItem>& e) { return e.get() == extra; });
    if (it == extras_.end()) return false;
    extras_.erase(it);
    return true;
}

std::vector<TInputOptions> TMediaItem::AllInputOptions() const {
    if (owner_) return owner_->AllInputOptions();
    std::vector<TInputOptions> all{InputOptions()};
    for (size_t i = 1; i < joinParts_.size(); ++i) {
        TInputOptions o;
        ResetInputOptions(o);
        o.FileName = joinParts_[i].Path;
        o.FileFormat = joinParts_[i].FileFormat;
        all.push_back(o);
    }
    return all;
}

std::vector<TOutputOptions> TMediaItem::AllOutputOptions() const {
    if (owner_) return owner_->AllOutputOptions();
    std::vector<TOutputOptions> all{OutputOptions()};
    for (const auto& extra : extras_)
        if (extra->Info().Profile) all.push_back(extra->OutputOptions());
    return all;
}

namespace {

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

bool Sized(const std::string& size) {
    int w = 0, h = 0;
    return SplitFrameSize(size, w, h) && w > 0 && h > 0;
}

}  // namespace

void ShapeJoinedOutput(const TMediaInfo& m, const TSourceFacts& first, const TShape& shape,
                       TOutputOptions& o) {
    // Samples are laid end to end; a gap or an overlap at a join is filled
    // or cut where it starts.
    if (o.AudioSync == 0) o.AudioSync = 1;
    if (o.DisableVideo || shape.Width <= 0 || shape.Height <= 0) return;
    if (o.FrameRate.empty() && first.RateNum > 0 && first.RateDen > 0)
        o.FrameRate = std::to_string(first.RateNum) + "/" + std::to_string(first.RateDen);

    // The frame, its pixel aspect, and each part's picture scaled into it:
    // W, H, S fixed; iw, ih and sar the part's own (the filters' names).
    const std::string W = std::to_string(shape.Width), H = std::to_string(shape.Height);
    const double sar = shape.Sar > 0 ? shape.Sar : 1.0;
    const std::string S = Num(sar);
    const std::string setSar = "setsar=" + std::to_string(std::llround(sar * 100000)) + "/100000";
    // The part's picture at the frame's height, and at its width, in frame pixels.
    const std::string atH = "iw*sar*" + H + "/ih/" + S;
    const std::string atW = "ih*" + W + "*" + S + "/iw/sar";
    std::string chain;
    if (m.Zoom == "crop" && Sized(m.FrameSize)) {
        chain = "scale=w='max(" + W + ",2*ceil(" + atH + "/2))':h='max(" + H + ",2*ceil(" + atW +
                "/2))'," + setSar + ",crop=" + W + ":" + H;
    } else if (Sized(m.FrameSize) && m.Zoom != "letterbox" && m.Zoom != "fit") {
        chain = "scale=" + W + ":" + H + "," + setSar;  // stretched, as the profile asks
    } else {
        // Letterbox; also for the source's own size and for "fit": the
        // frame is the first part's, the others keep their shape inside it.
        chain = "scale=w='min(" + W + ",2*trunc(" + atH + "/2))':h='min(" + H + ",2*trunc(" + atW +
                "/2))'," + setSar + ",pad=" + W + ":" + H +
                ":'2*trunc((ow-iw)/4)':'2*trunc((oh-ih)/4)':black";
    }
    o.VideoFilters = chain;
    o.FrameSize.clear();
    // The aspect is given for the size the chain starts from (the first
    // part's): the frame's pixel aspect comes out.
    const int fw = first.Width > 0 ? first.Width : shape.Width;
    const int fh = first.Height > 0 ? first.Height : shape.Height;
    o.FrameAspectRatio =
        std::to_string(std::llround(sar * fw * 1000)) + ":" + std::to_string(fh * 1000);
}

}  // namespace zv
