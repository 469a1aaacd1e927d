// A media item's joined sources and its further profiles: one task reads the
// sources in order and writes an output per profile.
#include <algorithm>

#include "item/media_item.h"
#include "probe/probe.h"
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

}  // namespace zv
