// The profile catalog in memory: categories, profiles and their video and
// audio settings. Filled once by the catalog reader and only read afterwards;
// media items keep plain pointers into it for the whole run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/comma_text.h"

namespace zv {

// Its presence on a profile means the container carries tag data.
class TMetadata {};

// One selectable video encoder setting of a profile.
class TVideoCodc {
  public:
    // Paired display and value lists are set together from comma text.
    void SetSize(std::string_view items, std::string_view values);
    void SetBitrateItems(std::string_view items);
    void SetFrameRate(std::string_view items, std::string_view values);
    void SetZoom(std::string_view items, std::string_view values);
    void SetAspect(std::string_view items, std::string_view values);
    void SetLevelItems(std::string_view items);
    void SetCopyCodecs(std::string_view items);

    TOptList SizeItems;
    TOptList SizeValues;
    TOptList BitrateItems;  // lowest quality first
    TOptList FrameRateItems;
    TOptList FrameRateValues;
    TOptList ZoomItems;
    TOptList ZoomValues;
    TOptList AspectItems;
    TOptList AspectValues;
    TOptList LevelItems;

    std::string Name;
    std::string Codec;
    std::string Size;     // the profile's override, else the codec file's value
    std::string DefSize;  // the codec file's value; empty when overridden
    std::string Bitrate;
    std::string DefBitrate;
    std::string FrameRate;
    std::string DefFrameRate;
    std::string Zoom;
    std::string Aspect;  // never filled by the reader: items start with an empty aspect
    std::string DefAspect;
    std::string Level;
    bool SameQuality = false;
    bool Pass = false;

    // Added to the format; files that leave them out keep the encoder's own
    // choices. Each may be given in the codec file and overridden by the entry.
    std::string PixFmt;        // pixel format the encoder gets ("yuv420p")
    std::string CodecProfile;  // "baseline", "main", "high", "main10", ...
    std::string MaxFrameRate;  // highest rate the device plays; faster sources are halved
    std::string CodecTag;      // four characters the container stores ("hvc1" for Apple players)
    // The source's own stream is copied when the container takes its codec
    // and no setting asks for new pictures; otherwise Codec encodes.
    bool CopySource = false;
    TOptList CopyCodecs;  // source codecs that may be copied; absent: any
};

// One selectable audio encoder setting of a profile.
class TAudioCodc {
  public:
    void SetSampleRateItems(std::string_view items);
    void SetBitrateItems(std::string_view items);
    void SetChannels(std::string_view items, std::string_view values);
    void SetCbrOrVbrItems(std::string_view items);
    void SetVbrQualityItems(std::string_view items);
    void SetCopyCodecs(std::string_view items);

    TOptList SampleRateItems;
    TOptList BitrateItems;  // lowest quality first
    TOptList ChannelItems;
    TOptList ChannelValues;
    TOptList CbrOrVbrItems;
    TOptList VbrQualityItems;

    std::string Name;
    std::string Codec;
    std::string SampleRate;
    std::string DefSampleRate;
    std::string Bitrate;
    std::string DefBitrate;
    std::string Channels;  // always equal to DefChannels
    std::string DefChannels;
    std::string CbrOrVbr;
    std::string VbrQuality;

    // As for video: the source's own audio is copied when the container takes it.
    bool CopySource = false;
    TOptList CopyCodecs;
};

// An output extension, without the dot, is a plain name: ASCII letters and
// digits only, so that it can never reach another folder or hide a second
// extension ("../../x", "mp4/..", "a.b").
bool IsPlainExtName(std::string_view ext);

class TProfile {
  public:
    void SetExtNames(std::string_view items);

    // The first setting whose Name equals name exactly; null when none.
    const TVideoCodc* FindVideoCodec(std::string_view name) const;
    const TAudioCodc* FindAudioCodec(std::string_view name) const;
    const TVideoCodc* DefaultVideoCodec() const { return FindVideoCodec(DefVideoCodec); }
    const TAudioCodc* DefaultAudioCodec() const { return FindAudioCodec(DefAudioCodec); }

    TOptList ExtNames;
    std::vector<std::unique_ptr<TVideoCodc>> VideoCodecs;
    std::vector<std::unique_ptr<TAudioCodc>> AudioCodecs;
    std::string UniqueId;
    std::string Name;  // compared with "DivX", "MPEG-1", "MPEG-2" elsewhere
    std::string FullName;
    std::string Desc;
    std::string Catalog;
    std::string Icon;
    std::unique_ptr<TMetadata> Metadata;
    std::string ExtName;  // default output extension, without dot
    std::string DefVideoCodec;
    std::string DefAudioCodec;
};

using TProfileList = std::vector<std::unique_ptr<TProfile>>;

// One category of the profile chooser.
class TProfileAdp {
  public:
    TProfileList Profiles;
    std::string Name;  // the key categories are looked up by
    std::string Icon;  // decimal index into the chooser's category pictures
    std::string ViewName;
};

// The whole catalog.
class TGeneral {
  public:
    struct TCatalogEntry {
        std::string Name;
        TProfileAdp* Adp;  // owned by the TGeneral, not by the entry
    };

    void SetName(std::string name) { Name = std::move(name); }
    // Appends a category under its name; equal names are all kept, in order.
    void AddCatalog(std::unique_ptr<TProfileAdp> adp);
    // Position of the first category named name ignoring case; -1 when none.
    int IndexOfCatalog(std::string_view name) const;

    std::string Name = "general";
    std::vector<TCatalogEntry> Catalogs;

  private:
    std::vector<std::unique_ptr<TProfileAdp>> owned_;
};

}  // namespace zv
