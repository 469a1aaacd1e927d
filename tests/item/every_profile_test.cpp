// Every profile of the shipped catalog converts a short clip: with its
// default entries, and with each of its other video and audio entries. The
// output is checked with the probe: container, codecs, duration and size.

#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

constexpr double kClipSeconds = 0.6;

struct Case {
    std::string profileId;
    std::string video;  // entry name; empty: the profile's default
    std::string audio;
    std::string label;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.profileId << " video=" << (c.video.empty() ? "(default)" : c.video)
        << " audio=" << (c.audio.empty() ? "(default)" : c.audio);
}

const TPfDataAdapter& Catalog() {
    // The catalog beside the binaries; the tests run in that folder.
    static TPfDataAdapter* adapter = new TPfDataAdapter(std::filesystem::current_path().string());
    return *adapter;
}

const TProfile* FindProfile(const std::string& id) {
    for (const auto& c : Catalog().General().Catalogs)
        for (const auto& p : c.Adp->Profiles)
            if (p->UniqueId == id) return p.get();
    return nullptr;
}

std::string Sanitise(const std::string& s) {
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    std::set<std::string> labels;
    auto add = [&](const TProfile& p, const std::string& v, const std::string& a) {
        std::string label = Sanitise(p.UniqueId);
        if (!v.empty()) label += "__v_" + Sanitise(v);
        if (!a.empty()) label += "__a_" + Sanitise(a);
        while (!labels.insert(label).second) label += "_";
        cases.push_back({p.UniqueId, v, a, label});
    };
    try {
        for (const auto& c : Catalog().General().Catalogs) {
            for (const auto& p : c.Adp->Profiles) {
                add(*p, "", "");
                for (const auto& v : p->VideoCodecs)
                    if (v->Name != p->DefVideoCodec) add(*p, v->Name, "");
                for (const auto& a : p->AudioCodecs)
                    if (a->Name != p->DefAudioCodec) add(*p, "", a->Name);
            }
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "catalog: " << e.what();
    }
    return cases;
}

// The demuxer names that stand for the muxer a file extension chooses.
bool SameContainer(const std::string& muxer, const std::string& demuxers) {
    static const std::pair<const char*, const char*> kAliases[] = {
        {"ipod", "m4a"}, {"psp", "mp4"},  {"vcd", "mpeg"},        {"svcd", "mpeg"},
        {"dvd", "mpeg"}, {"vob", "mpeg"}, {"mpeg1video", "mpeg"}, {"mpeg2video", "mpeg"},
        {"oga", "ogg"},  {"ogv", "ogg"},  {"opus", "ogg"},        {"spx", "ogg"},
        {"mp2", "mp3"},  {"f4v", "mp4"},  {"ismv", "mp4"},        {"mov", "mov"},
    };
    std::string want = muxer;
    for (auto [from, to] : kAliases)
        if (muxer == from) want = to;
    std::stringstream ss(demuxers);
    for (std::string name; std::getline(ss, name, ',');)
        if (name == want) return true;
    return false;
}

class EveryProfile : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        TFFLogger::Default().SetLogLevel(llError);
        test::MediaSpec spec;
        spec.seconds = kClipSeconds;
        spec.video = test::Video("libx264", 320, 240, 25);
        spec.audio.push_back(test::Audio("aac", 44100, 2));
        source_ = test::MakeMedia(dir_.file("source clip.mp4"), spec);
    }
    test::TempDir dir_;
    std::string source_;
};

TEST_P(EveryProfile, ConvertsAndTheProbeAgrees) {
    const Case& c = GetParam();
    const TProfile* profile = FindProfile(c.profileId);
    ASSERT_NE(profile, nullptr) << c.profileId;

    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(source_)) << probe.LastErrMsg();
    TMediaItem item;
    item.OutputDir = dir_.path();
    item.FillFromProbe(&probe);
    item.ApplyProfile(profile);
    if (!c.video.empty()) {
        ASSERT_TRUE(item.ChooseVideoSetting(c.video));
    }
    if (!c.audio.empty()) {
        ASSERT_TRUE(item.ChooseAudioSetting(c.audio));
    }

    TInputOptions in = item.InputOptions();
    TOutputOptions out = item.OutputOptions();
    TFFEncoder enc;
    TTerminateInfo result;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex == 0) result = info;
    };
    int t = enc.AddTask(in.FileName, &in);
    ASSERT_EQ(t, 0) << enc.LastErrMsg();
    ASSERT_TRUE(enc.SetOutputFile(t, out.FileName, &out)) << enc.LastErrMsg();
    enc.StartTask(0);
    ASSERT_TRUE(result.Finished) << result.ExceptionMsg;
    ASSERT_FALSE(result.Exception) << result.ExceptionMsg;

    TFFDecoder check;
    ASSERT_TRUE(check.OpenMedia(out.FileName)) << check.LastErrMsg();
    AVFormatContext* ctx = check.FormatContext();
    const AVOutputFormat* muxer = ff::av_guess_format(nullptr, out.FileName.c_str(), nullptr);
    ASSERT_NE(muxer, nullptr);
    EXPECT_TRUE(SameContainer(muxer->name, ctx->iformat->name))
        << "muxer " << muxer->name << ", read back as " << ctx->iformat->name;

    const TVideoCodc* v = item.Info().VideoSettings;
    const TAudioCodc* a = item.Info().AudioSettings;
    const AVStream* vs = nullptr;
    const AVStream* as = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !vs) vs = st;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !as) as = st;
    }
    if (v) {
        ASSERT_NE(vs, nullptr) << "no video stream";
        // An emptied encoder name leaves the container's own choice.
        if (!out.VideoCodec.empty()) {
            const AVCodec* want = ff::avcodec_find_encoder_by_name(out.VideoCodec.c_str());
            ASSERT_NE(want, nullptr) << out.VideoCodec;
            EXPECT_EQ(vs->codecpar->codec_id, want->id)
                << "video " << ff::avcodec_get_name(vs->codecpar->codec_id) << ", wanted "
                << out.VideoCodec;
        }
        int w = 0, h = 0;
        if (v->Size != "ignore_me" && SplitFrameSize(out.FrameSize, w, h)) {
            EXPECT_EQ(vs->codecpar->width, w);
            EXPECT_EQ(vs->codecpar->height, h);
        }
    } else {
        EXPECT_EQ(vs, nullptr) << "a profile without video settings made a video stream";
    }
    if (a) {
        ASSERT_NE(as, nullptr) << "no audio stream";
        if (!out.AudioCodec.empty()) {
            const AVCodec* want = ff::avcodec_find_encoder_by_name(out.AudioCodec.c_str());
            ASSERT_NE(want, nullptr) << out.AudioCodec;
            EXPECT_EQ(as->codecpar->codec_id, want->id)
                << "audio " << ff::avcodec_get_name(as->codecpar->codec_id) << ", wanted "
                << out.AudioCodec;
        }
    } else {
        EXPECT_EQ(as, nullptr) << "a profile without audio settings made an audio stream";
    }
    int64_t duration = check.ReadStreamInfo().Duration;
    EXPECT_NEAR(static_cast<double>(duration) / 1e6, kClipSeconds, 0.2);
}

INSTANTIATE_TEST_SUITE_P(ShippedCatalog, EveryProfile, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.label;
                         });

}  // namespace
}  // namespace zv
