/*
 * Turns the comma text the catalog reader hands over into the list fields of codec settings and
 * profiles, and answers look-ups by name. Each list setter goes through one helper and replaces
 * the whole field, so a second call drops the earlier list. Codec look-ups compare names exactly,
 * while the category look-up ignores ASCII case.
 */
#include "profiles/entities.h"

namespace zv {

namespace {

// The result is a present list even for empty text; a field stays absent only while its setter has
// not been called.
TOptList ListOf(std::string_view text) { return TStringList::FromCommaText(text); }

}  // namespace

// The two texts are split separately and their lengths are not compared, so an index valid in one
// list may lie outside the other.
void TVideoCodc::SetSize(std::string_view items, std::string_view values) {
    SizeItems = ListOf(items);
    SizeValues = ListOf(values);
}

void TVideoCodc::SetBitrateItems(std::string_view items) { BitrateItems = ListOf(items); }

void TVideoCodc::SetFrameRate(std::string_view items, std::string_view values) {
    FrameRateItems = ListOf(items);
    FrameRateValues = ListOf(values);
}

void TVideoCodc::SetZoom(std::string_view items, std::string_view values) {
    ZoomItems = ListOf(items);
    ZoomValues = ListOf(values);
}

void TVideoCodc::SetAspect(std::string_view items, std::string_view values) {
    AspectItems = ListOf(items);
    AspectValues = ListOf(values);
}

void TVideoCodc::SetLevelItems(std::string_view items) { LevelItems = ListOf(items); }

void TVideoCodc::SetCopyCodecs(std::string_view items) { CopyCodecs = ListOf(items); }

void TAudioCodc::SetSampleRateItems(std::string_view items) { SampleRateItems = ListOf(items); }

void TAudioCodc::SetBitrateItems(std::string_view items) { BitrateItems = ListOf(items); }

void TAudioCodc::SetChannels(std::string_view items, std::string_view values) {
    ChannelItems = ListOf(items);
    ChannelValues = ListOf(values);
}

void TAudioCodc::SetCbrOrVbrItems(std::string_view items) { CbrOrVbrItems = ListOf(items); }

void TAudioCodc::SetVbrQualityItems(std::string_view items) { VbrQualityItems = ListOf(items); }

void TAudioCodc::SetCopyCodecs(std::string_view items) { CopyCodecs = ListOf(items); }

bool IsPlainExtName(std::string_view ext) {
    if (ext.empty() || ext.size() > 16) return false;
    for (char c : ext) {
        // Explicit ranges keep the test independent of the locale and refuse UTF-8 bytes: "mp4"
        // passes, "tar.gz" stops at the dot.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

void TProfile::SetExtNames(std::string_view items) { ExtNames = ListOf(items); }

// The profile keeps ownership, so the pointer is good only while its entry stays in VideoCodecs.
const TVideoCodc* TProfile::FindVideoCodec(std::string_view name) const {
    for (const auto& v : VideoCodecs) {
        if (v->Name == name) return v.get();
    }
    return nullptr;
}

const TAudioCodc* TProfile::FindAudioCodec(std::string_view name) const {
    for (const auto& a : AudioCodecs) {
        if (a->Name == name) return a.get();
    }
    return nullptr;
}

void TGeneral::AddCatalog(std::unique_ptr<TProfileAdp> adp) {
    // The entry must be made before the move, which leaves adp null. The category itself stays at
    // its heap address when owned_ grows, so Adp remains valid.
    Catalogs.push_back({adp->Name, adp.get()});
    owned_.push_back(std::move(adp));
}

int TGeneral::IndexOfCatalog(std::string_view name) const {
    for (size_t i = 0; i < Catalogs.size(); ++i) {
        if (SameTextIgnoreCase(Catalogs[i].Name, name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zv
