#include "runtime/option_store.h"

#include <cstring>
#include <optional>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/logger.h"
#include "runtime/text.h"

namespace zv {
namespace {

// An option matches only if it carries all the bits in flags, so 0 matches any. A null object
// finds nothing, which lets callers pass contexts that were never allocated.
const AVOption* FindOn(void* obj, const char* name, int flags) {
    return obj ? ff::av_opt_find(obj, name, nullptr, flags, 0) : nullptr;
}

// AV_OPT_SEARCH_FAKE_OBJ lets a pointer to a class pointer stand in for an object, so the option
// table is searched without creating a context. A codec or muxer without private options has a
// null class and finds nothing.
const AVOption* FindInClass(const AVClass* const* cls, const std::string& name) {
    if (!cls || !*cls) return nullptr;
    return ff::av_opt_find(const_cast<AVClass**>(cls), name.c_str(), nullptr, 0,
                           AV_OPT_SEARCH_FAKE_OBJ);
}

// Whether this encoder accepts name=value, tried on a fresh context of its own.
bool EncoderAccepts(const AVCodec* codec, const std::string& name, const std::string& value) {
    if (!FindInClass(&codec->priv_class, name)) return false;
    TUnopenedCodecContextHandle c(ff::avcodec_alloc_context3(codec));
    return c && c->priv_data && ff::av_opt_set(c->priv_data, name.c_str(), value.c_str(), 0) >= 0;
}

bool MuxerAccepts(const AVOutputFormat* muxer, const std::string& name, const std::string& value) {
    if (!FindInClass(&muxer->priv_class, name)) return false;
    AVFormatContext* made = nullptr;
    if (ff::avformat_alloc_output_context2(&made, muxer, nullptr, nullptr) < 0 || !made)
        return false;
    TFormatContextHandle oc(made);
    return oc->priv_data && ff::av_opt_set(oc->priv_data, name.c_str(), value.c_str(), 0) >= 0;
}

// Some encoder or muxer knows the option privately; *accepted tells whether one
// of them takes the value. The value is only tried here, on encoders that may
// never be chosen: their refusals are not logged (the chosen one's are, when
// it opens).
bool KnownPrivately(const std::string& name, const std::string& value, bool* accepted) {
    TLibLogQuiet quiet;
    bool known = false;
    *accepted = false;
    void* it = nullptr;
    while (const AVCodec* codec = ff::av_codec_iterate(&it)) {
        // The iteration lists decoders too; an option that only a decoder has must not count as
        // known.
        if (!ff::av_codec_is_encoder(codec) || !FindInClass(&codec->priv_class, name)) continue;
        // Stays set even if every value test fails, so that SetOption can tell a bad value from an
        // unknown name.
        known = true;
        if (EncoderAccepts(codec, name, value)) {
            *accepted = true;
            return true;
        }
    }
    // The iterator's state belongs to one list; the walk over the muxers must start from null
    // again.
    it = nullptr;
    while (const AVOutputFormat* muxer = ff::av_muxer_iterate(&it)) {
        if (!FindInClass(&muxer->priv_class, name)) continue;
        known = true;
        if (MuxerAccepts(muxer, name, value)) {
            *accepted = true;
            return true;
        }
    }
    return known;
}

// Whether one of the chosen encoders takes name=value (as KnownPrivately
// would find, since it accepts when any encoder does).
bool ChosenAccepts(const std::vector<const AVCodec*>& chosen, const std::string& name,
                   const std::string& value) {
    TLibLogQuiet quiet;
    for (const AVCodec* codec : chosen)
        if (EncoderAccepts(codec, name, value)) return true;
    return false;
}

// Goes through av_log, so the line takes the same way, and passes the same level filter, as the
// libraries' own messages.
void LogInvalidValue(const std::string& value, const std::string& name) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
               name.c_str());
}

// A value meant for another encoder (libx264 "preset" = "medium" with SVT-AV1,
// whose preset is a number) is left out rather than failing the open.
void LogIgnored(const std::string& name, const std::string& value, const char* owner) {
    TFFLogger::Default().LogFmt(nullptr, llWarning, "Option %s=%s ignored by %s", name.c_str(),
                                value.c_str(), owner ? owner : "");
}

// The options of the list that owner (an encoder or a muxer) knows, as a new
// dictionary; a value it refuses is left out with a warning.
template <class TOwner>
AVDictionary* OptionsTaken(const TOwner* owner,
                           const std::vector<std::pair<std::string, std::string>>& options,
                           bool (*accepts)(const TOwner*, const std::string&, const std::string&)) {
    AVDictionary* dict = nullptr;
    if (!owner) return dict;
    for (const auto& [name, value] : options) {
        if (!FindInClass(&owner->priv_class, name)) continue;
        if (accepts(owner, name, value))
            ff::av_dict_set(&dict, name.c_str(), value.c_str(), 0);
        else
            LogIgnored(name, value, owner->name);
    }
    return dict;
}

}  // namespace

TOptionStore::TOptionStore(int swsFlags) : swsFlags_(swsFlags) { Allocate(); }

TOptionStore::~TOptionStore() { Free(); }

// swsFlags_ survives, so the new scaler starts with the same flags as the first one.
void TOptionStore::Reset() {
    Free();
    Allocate();
}

void TOptionStore::Allocate() {
    if (ff::avcodec_alloc_context3) {
        for (int t = 0; t < 5; ++t) {
            codec_[t].reset(ff::avcodec_alloc_context3(nullptr));
            if (codec_[t]) codec_[t]->codec_type = static_cast<AVMediaType>(t);
        }
    }
    if (ff::avformat_alloc_context) format_.reset(ff::avformat_alloc_context());
    if (ff::sws_getContext)
        scaler_.reset(ff::sws_getContext(16, 16, static_cast<AVPixelFormat>(0), 16, 16,
                                         static_cast<AVPixelFormat>(0), swsFlags_, nullptr, nullptr,
                                         nullptr));
}

void TOptionStore::Free() {
    for (auto& c : codec_) c.reset();
    format_.reset();
    scaler_.reset();
    names_.clear();
    private_.clear();
    preferred_.clear();
}

void TOptionStore::PreferEncoder(const std::string& name) {
    if (name.empty() || !ff::avcodec_find_encoder_by_name) return;
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
    if (!codec) return;
    // Naming an encoder twice keeps one entry, at its first place, so SetOption does not try it
    // twice.
    for (const AVCodec* c : preferred_)
        if (c == codec) return;
    preferred_.push_back(codec);
}

AVCodecContext* TOptionStore::CodecContext(AVMediaType type) const {
    return type >= 0 && type < 5 ? codec_[type].get() : nullptr;
}

bool TOptionStore::SetOption(const std::string& rawName, const std::string& rawValue) {
    const std::string name = Trim(rawName);
    const std::string value = Trim(rawValue);
    if (name.empty() || value.empty() || !codec_[0] || !ff::av_opt_find) return false;

    // An option a chosen encoder owns goes to it, as the library itself looks
    // in an encoder's own options before the generic ones: libx264's
    // "profile" takes "high", the generic one (a number) would refuse it.
    for (const AVCodec* codec : preferred_) {
        if (FindInClass(&codec->priv_class, name) && ChosenAccepts(preferred_, name, value)) {
            KeepPrivate(name, value);
            return true;
        }
    }

    // Video, audio, data, subtitle, attachment; 0 matches any option.
    static constexpr int kTypeFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                          AV_OPT_FLAG_SUBTITLE_PARAM, 0};
    const AVOption* found = nullptr;
    int ret = 0;
    // A value the generic option refuses may still be an encoder's or a
    // muxer's: the refusal is said below only when nothing takes it.
    std::optional<TLibLogQuiet> quiet(std::in_place);
    for (int t = 0; t < 5 && ret >= 0; ++t) {
        const AVOption* o = FindOn(codec_[0].get(), name.c_str(), kTypeFlags[t]);
        if (!o) continue;
        found = o;
        ret = ff::av_opt_set(codec_[t].get(), name.c_str(), value.c_str(), 0);
    }
    if (!found && (found = FindOn(format_.get(), name.c_str(), 0)))
        ret = ff::av_opt_set(format_.get(), name.c_str(), value.c_str(), 0);
    if (!found && (found = FindOn(scaler_.get(), name.c_str(), 0)))
        ret = ff::av_opt_set(scaler_.get(), name.c_str(), value.c_str(), 0);
    if (!found && name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's')) {
        const int t = name[0] == 'a'   ? AVMEDIA_TYPE_AUDIO
                      : name[0] == 'v' ? AVMEDIA_TYPE_VIDEO
                                       : AVMEDIA_TYPE_SUBTITLE;
        const char* rest = name.c_str() + 1;
        if ((found = FindOn(codec_[t].get(), rest, kTypeFlags[t])))
            ret = ff::av_opt_set(codec_[t].get(), rest, value.c_str(), 0);
    }

    quiet.reset();
    if (found && ret >= 0) {
        names_.emplace_back(found->name);
        if ((codec_[0] && codec_[0]->debug) || (format_ && format_->debug))
            TFFLogger::Default().SetLogLevel(llDebug);
        return true;
    }

    // Not a generic option, or a value the generic one refuses: an encoder's
    // or muxer's own option of that name may take it (libx264 "crf", or
    // "profile" = "high", which the generic "profile" does not know).
    bool accepted = ChosenAccepts(preferred_, name, value);
    const bool knownPrivately = accepted || KnownPrivately(name, value, &accepted);
    if (accepted) {
        KeepPrivate(name, value);
        return true;
    }
    if (found || knownPrivately) LogInvalidValue(value, name);
    return false;
}

void TOptionStore::KeepPrivate(const std::string& name, const std::string& value) {
    for (auto& [n, v] : private_)
        if (n == name) {
            v = value;
            return;
        }
    private_.emplace_back(name, value);
}

void TOptionStore::ApplyOptions(void* target, void* source, int requiredFlags) const {
    if (!target || !source) return;
    for (const auto& name : names_) {
        const AVOption* o = FindOn(source, name.c_str(), 0);
        if (!o || (o->flags & requiredFlags) != requiredFlags) continue;
        uint8_t* got = nullptr;
        const bool read = ff::av_opt_get(source, name.c_str(), 0, &got) >= 0;
        TMemoryHandle<uint8_t> text(got);
        if (read && text)
            ff::av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text.get()), 0);
    }
}

AVDictionary* TOptionStore::PrivateOptionsFor(const AVCodec* codec) const {
    return OptionsTaken(codec, private_, EncoderAccepts);
}

void TOptionStore::WarnUnknownTo(const std::vector<const AVCodec*>& encoders,
                                 const std::vector<const AVOutputFormat*>& muxers) const {
    for (const auto& [name, value] : private_) {
        // Only the name counts here; a value that the chosen encoder or muxer refuses is logged by
        // PrivateOptionsFor.
        bool taken = false;
        for (const AVCodec* c : encoders) taken = taken || (c && FindInClass(&c->priv_class, name));
        for (const AVOutputFormat* m : muxers)
            taken = taken || (m && FindInClass(&m->priv_class, name));
        if (taken) continue;
        // Named after the chosen encoder of the kind the option is for (crf
        // is a video option: the video encoder), else after the muxer.
        bool kinds[AVMEDIA_TYPE_NB] = {};
        void* it = nullptr;
        while (const AVCodec* codec = ff::av_codec_iterate(&it)) {
            if (ff::av_codec_is_encoder(codec) && codec->type >= 0 &&
                codec->type < AVMEDIA_TYPE_NB && FindInClass(&codec->priv_class, name))
                kinds[codec->type] = true;
        }
        bool named = false;
        for (const AVCodec* c : encoders) {
            if (!c || c->type < 0 || c->type >= AVMEDIA_TYPE_NB || !kinds[c->type]) continue;
            TFFLogger::Default().LogFmt(nullptr, llWarning,
                                        "Option %s=%s is not an option of encoder %s; ignored",
                                        name.c_str(), value.c_str(), c->name);
            named = true;
        }
        bool encoderOption = false;
        for (bool k : kinds) encoderOption = encoderOption || k;
        // Muxers are named only if no encoder at all has the option. An encoder option without a
        // chosen encoder of its kind gives no line.
        if (!named && !encoderOption) {
            for (const AVOutputFormat* m : muxers)
                if (m)
                    TFFLogger::Default().LogFmt(
                        nullptr, llWarning, "Option %s=%s is not an option of muxer %s; ignored",
                        name.c_str(), value.c_str(), m->name);
        }
    }
}

AVDictionary* TOptionStore::PrivateOptionsFor(const AVOutputFormat* muxer) const {
    return OptionsTaken(muxer, private_, MuxerAccepts);
}

}  // namespace zv
