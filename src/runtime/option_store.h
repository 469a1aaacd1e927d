// Generic options: names the engine does not know itself are looked up on
// the libraries' own contexts through the AVOption API, recorded by name and
// copied into every context the engine creates later.
#pragma once

#include <string>
#include <vector>

#include "runtime/handles.h"

namespace zv {

class TOptionStore {
  public:
    explicit TOptionStore(int swsFlags = 4 /* SWS_BICUBIC */);
    ~TOptionStore();
    TOptionStore(const TOptionStore&) = delete;
    TOptionStore& operator=(const TOptionStore&) = delete;

    // Frees the contexts and forgets every recorded option, then allocates anew.
    void Reset();

    // Sets name=value on the first context that knows it (codec contexts by
    // media type, then format, then scaler; then without a leading "a", "v" or
    // "s" on that type's codec context; then the private options of encoders
    // and muxers). A bad value logs: Invalid value "%s" for option "%s"\n.
    bool SetOption(const std::string& name, const std::string& value);

    // An encoder chosen by name for this conversion: options private to
    // encoders are tried on the chosen ones first, so that a value one of
    // them takes needs no look through every other encoder.
    void PreferEncoder(const std::string& name);

    // For each recorded generic option, in order: its value on source copied to
    // target when the option's flags contain requiredFlags.
    void ApplyOptions(void* target, void* source, int requiredFlags) const;

    // Options private to an encoder or muxer that this one knows, as a new
    // dictionary for avcodec_open2 / avformat_write_header (caller frees).
    AVDictionary* PrivateOptionsFor(const AVCodec* codec) const;
    AVDictionary* PrivateOptionsFor(const AVOutputFormat* muxer) const;
    // Warns about each private option that none of the chosen encoders and
    // muxers knows, naming the chosen encoder of the kind it is meant for.
    void WarnUnknownTo(const std::vector<const AVCodec*>& encoders,
                       const std::vector<const AVOutputFormat*>& muxers) const;

    // The contexts: video, audio, data, subtitle, attachment.
    AVCodecContext* CodecContext(AVMediaType type) const;
    AVFormatContext* FormatContext() const { return format_.get(); }
    SwsContext* ScalerContext() const { return scaler_.get(); }
    const std::vector<std::string>& Names() const { return names_; }

  private:
    // Records an encoder's or muxer's own option (a later value replaces it).
    void KeepPrivate(const std::string& name, const std::string& value);
    void Allocate();
    void Free();

    int swsFlags_;
    TUnopenedCodecContextHandle codec_[5];
    TFormatContextHandle format_;
    TScalerHandle scaler_;
    std::vector<std::string> names_;  // generic options, in the order accepted
    std::vector<std::pair<std::string, std::string>> private_;  // name, value
    std::vector<const AVCodec*> preferred_;                     // chosen encoders
};

}  // namespace zv
