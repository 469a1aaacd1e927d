// Profiles of a test's own, built in one statement in place of field-by-field
// records: a name and extension, then video and audio settings. The first
// setting of each kind is the profile's default unless Default* names another.
// Header-only: the suites that use it link the profile entities themselves.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "profiles/entities.h"

namespace zv::test {

class TProfileBuilder {
  public:
    // Name and FullName are both name; ext is the output extension without dot.
    TProfileBuilder(const std::string& name, const std::string& ext)
        : p_(std::make_unique<TProfile>()) {
        p_->Name = p_->FullName = name;
        p_->ExtName = ext;
    }

    TProfileBuilder& FullName(const std::string& text) {
        p_->FullName = text;
        return *this;
    }
    TProfileBuilder& Desc(const std::string& text) {
        p_->Desc = text;
        return *this;
    }

    // A video setting; FrameRate/Aspect/Zoom below change the last one added.
    TProfileBuilder& Video(const std::string& name, const std::string& codec,
                           const std::string& size, const std::string& bitrate) {
        auto v = std::make_unique<TVideoCodc>();
        v->Name = name;
        v->Codec = codec;
        v->Size = size;
        v->Bitrate = bitrate;
        if (p_->DefVideoCodec.empty()) p_->DefVideoCodec = name;
        p_->VideoCodecs.push_back(std::move(v));
        return *this;
    }
    TProfileBuilder& FrameRate(const std::string& value) {
        LastVideo().FrameRate = value;
        return *this;
    }
    TProfileBuilder& Aspect(const std::string& value) {
        LastVideo().Aspect = value;
        return *this;
    }
    TProfileBuilder& Zoom(const std::string& value) {
        LastVideo().Zoom = value;
        return *this;
    }

    TProfileBuilder& Audio(const std::string& name, const std::string& codec,
                           const std::string& bitrate, const std::string& sampleRate,
                           const std::string& channels) {
        auto a = std::make_unique<TAudioCodc>();
        a->Name = name;
        a->Codec = codec;
        a->Bitrate = bitrate;
        a->SampleRate = sampleRate;
        a->Channels = channels;
        if (p_->DefAudioCodec.empty()) p_->DefAudioCodec = name;
        p_->AudioCodecs.push_back(std::move(a));
        return *this;
    }

    TProfileBuilder& DefaultVideo(const std::string& name) {
        p_->DefVideoCodec = name;
        return *this;
    }
    TProfileBuilder& DefaultAudio(const std::string& name) {
        p_->DefAudioCodec = name;
        return *this;
    }

    // The profile; the builder is spent.
    std::unique_ptr<TProfile> Build() {
        if (!p_) throw std::logic_error("profile already built");
        return std::move(p_);
    }

  private:
    TVideoCodc& LastVideo() {
        if (p_->VideoCodecs.empty()) throw std::logic_error("no video setting to change");
        return *p_->VideoCodecs.back();
    }

    std::unique_ptr<TProfile> p_;
};

// The usual quick profile of the conversion tests: MPEG-4 video at 400K in the
// given size ("ignore_me" keeps the source's) and MP2 stereo at 128K, 44.1 kHz.
inline TProfileBuilder Mpeg4Mp2(const std::string& name, const std::string& ext,
                                const std::string& size = "ignore_me") {
    TProfileBuilder b(name, ext);
    b.Video("V", "mpeg4", size, "400K").Audio("A", "mp2", "128K", "44100", "2");
    return b;
}

}  // namespace zv::test
