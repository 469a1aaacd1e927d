// The catalog laid out beside the binaries: complete, consistent, and naming
// only encoders and settings the bound libraries accept.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/comma_text.h"
#include "profiles/data_adapter.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"

namespace zv {
namespace {

// One adapter is built for the whole suite and the tests only read from it, so the catalog is not
// loaded again for each test.
class ShippedCatalogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { adapter_ = new TPfDataAdapter(DefaultAppDir()); }
    static void TearDownTestSuite() {
        delete adapter_;
        // The suite can be set up again in the same process when tests are repeated, so no stale
        // pointer is left in between.
        adapter_ = nullptr;
    }
    static const TGeneral& G() { return adapter_->General(); }
    // The tests append "Resource/..." directly to this path, so it has to end with a separator.
    static const std::string& Dir() { return adapter_->AppDir(); }

    // Calls fn with each category and profile in catalog order. A failed ASSERT inside fn returns
    // from that one call only, so the walk goes on with the next profile and one run reports the
    // problems of several.
    template <typename Fn>
    static void ForEachProfile(Fn&& fn) {
        for (const auto& c : G().Catalogs) {
            for (const auto& p : c.Adp->Profiles) fn(*c.Adp, *p);
        }
    }

    // Tests that call ff:: functions run this first, as those come from libraries loaded at run
    // time. Tests that only read the catalog do without it.
    static void LoadLibs() {
        ASSERT_TRUE(TFFLoader::Instance().LoadLibs(kEncoderLibs))
            << TFFLoader::Instance().LastError();
    }

    static TPfDataAdapter* adapter_;
};

TPfDataAdapter* ShippedCatalogTest::adapter_ = nullptr;

bool HasNonAscii(const std::string& s) {
    // The unsigned type matters: where char is signed, the byte 0xE4 would read as -28 and the
    // comparison with 0x80 would never hold.
    for (unsigned char c : s) {
        if (c >= 0x80) return true;
    }
    return false;
}

TEST_F(ShippedCatalogTest, HasTheCategoriesAndProfilesTheChooserShows) {
    ASSERT_GE(G().Catalogs.size(), 8u);
    std::set<std::string> icons, names, uniqueIds;
    size_t profiles = 0;
    for (const auto& c : G().Catalogs) {
        int icon = std::atoi(c.Adp->Icon.c_str());
        // atoi would accept "07" or "3x". Turning the number back into text rejects both, which
        // matters because the text itself becomes part of the picture's file name.
        EXPECT_EQ(std::to_string(icon), c.Adp->Icon);
        EXPECT_GE(icon, 0);
        EXPECT_LE(icon, 8);
        EXPECT_TRUE(std::filesystem::exists(Dir() + "Resource/category" + c.Adp->Icon + ".png"));
        icons.insert(c.Adp->Icon);
        EXPECT_TRUE(HasNonAscii(c.Adp->ViewName)) << c.Adp->ViewName;
        // insert reports false in second when the name is already there, which catches a repeated
        // category.
        EXPECT_TRUE(names.insert(c.Adp->Name).second) << "category " << c.Adp->Name << " twice";
        EXPECT_FALSE(c.Adp->Profiles.empty()) << c.Adp->Name;
        profiles += c.Adp->Profiles.size();
        for (const auto& p : c.Adp->Profiles) {
            // The set lives outside the category loop, so an id must be unique in the whole
            // catalog. Other tests look profiles up by id alone.
            EXPECT_TRUE(uniqueIds.insert(p->UniqueId).second) << p->UniqueId;
        }
    }
    EXPECT_GE(profiles, 45u);
    // Icons lie between 0 and 8, so nine different ones mean that every number in that range is
    // used. As a category has one icon, this also requires at least nine categories.
    EXPECT_EQ(icons.size(), 9u);
    EXPECT_TRUE(std::filesystem::exists(Dir() + "Resource/mp4.png"));
    EXPECT_TRUE(std::filesystem::exists(Dir() + "Resource/mp4.jpg"));
}

TEST_F(ShippedCatalogTest, HasTheProfilesTheProgramTreatsSpecially) {
    // A set holds a name once even if two profiles share it, so the counts below test presence,
    // not uniqueness.
    std::set<std::string> names;
    ForEachProfile([&](const TProfileAdp&, const TProfile& p) { names.insert(p.Name); });
    for (const char* n : {"DivX", "MPEG-1", "MPEG-2", "DVD", "VCD", "SVCD", "GIF", "MP3", "FLAC"}) {
        EXPECT_EQ(names.count(n), 1u) << n;
    }
    // The disc formats come in one variant for each television system, looked up by these two
    // entry names.
    ForEachProfile([&](const TProfileAdp&, const TProfile& p) {
        if (p.Name != "DVD" && p.Name != "VCD" && p.Name != "SVCD") return;
        EXPECT_NE(p.FindVideoCodec("PAL"), nullptr) << p.Name;
        EXPECT_NE(p.FindVideoCodec("NTSC"), nullptr) << p.Name;
    });
}

// A list value that the panels select must be among the list's values.
void ExpectIn(const TOptList& values, const std::string& v, const std::string& what) {
    // Without a list there is no choice to check, so v may then be anything, even empty.
    if (!values) return;
    EXPECT_NE(values->IndexOf(v), -1) << what << ": " << v << " not offered";
}

// The lists are paired by position: entry i of one belongs to entry i of the other. A missing list
// or a different length would attach a text to the wrong value.
void ExpectParallel(const TOptList& items, const TOptList& values, const std::string& what) {
    // Stops here when just one list is present, so that values is not dereferenced while empty.
    ASSERT_EQ(items.has_value(), values.has_value()) << what;
    if (items) {
        EXPECT_EQ(items->Count(), values->Count()) << what;
    }
}

// The quick panel takes the first bitrate as low and the last as high quality.
void ExpectAscending(const TStringList& bitrates, const std::string& what) {
    // Compares neighbours, so a list of one or none passes. atoi stops at the K, which makes 800K
    // come before 1200K; compared as text, "1200K" would come first. Equal neighbours fail too.
    for (int i = 1; i < bitrates.Count(); ++i) {
        EXPECT_LT(std::atoi(bitrates[i - 1].c_str()), std::atoi(bitrates[i].c_str()))
            << what << ": " << bitrates[i - 1] << " before " << bitrates[i];
    }
}

TEST_F(ShippedCatalogTest, EveryProfileIsConsistent) {
    // regex_match needs the whole text to fit, so stray blanks fail. "ignore_me" stands for the
    // source's own value. A rate may be a fraction such as 30000/1001, and neither side of an
    // aspect may be zero.
    const std::regex bitrate("[0-9]+K"), size("ignore_me|[0-9]+x[0-9]+"), number("[0-9]+"),
        rate("ignore_me|[0-9]+(/[0-9]+)?"), aspect("ignore_me|[1-9][0-9]*:[1-9][0-9]*");
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        std::string who = c.Name + "/" + p.Name;
        EXPECT_TRUE(HasNonAscii(p.FullName + p.Desc)) << who;
        // The list is dereferenced on the next line, so a profile without one is given up here.
        ASSERT_TRUE(p.ExtNames) << who;
        EXPECT_NE(p.ExtNames->IndexOf(p.ExtName), -1) << who;
        EXPECT_FALSE(p.VideoCodecs.empty() && p.AudioCodecs.empty()) << who;
        if (p.VideoCodecs.empty()) {
            // With no entries the default must stay empty; with entries it has to name one that
            // can be found. The audio side follows the same rule.
            EXPECT_EQ(p.DefVideoCodec, "") << who;
        } else {
            EXPECT_NE(p.DefaultVideoCodec(), nullptr)
                << who << " default video " << p.DefVideoCodec;
        }
        if (p.AudioCodecs.empty()) {
            EXPECT_EQ(p.DefAudioCodec, "") << who;
        } else {
            EXPECT_NE(p.DefaultAudioCodec(), nullptr)
                << who << " default audio " << p.DefAudioCodec;
        }
        for (const auto& v : p.VideoCodecs) {
            std::string w = who + "/" + v->Name;
            ExpectParallel(v->SizeItems, v->SizeValues, w + " sizes");
            ExpectParallel(v->FrameRateItems, v->FrameRateValues, w + " frame rates");
            ExpectParallel(v->ZoomItems, v->ZoomValues, w + " zoom");
            ExpectParallel(v->AspectItems, v->AspectValues, w + " aspect");
            ExpectIn(v->SizeValues, v->Size, w);
            // Bitrates have a single list, so the offered text is itself the value, unlike sizes
            // and rates with their separate values.
            ExpectIn(v->BitrateItems, v->Bitrate, w);
            ExpectIn(v->FrameRateValues, v->FrameRate, w);
            ExpectIn(v->ZoomValues, v->Zoom, w);
            ExpectIn(v->AspectValues, v->DefAspect, w);
            // Size must be well formed even when no list of sizes is offered.
            EXPECT_TRUE(std::regex_match(v->Size, size)) << w << " " << v->Size;
            // An entry that offers no bitrates may leave its own one empty. One that does needs
            // the form with K everywhere, as Kilobits() reads the number and multiplies it by
            // 1000.
            if (v->BitrateItems) {
                EXPECT_TRUE(std::regex_match(v->Bitrate, bitrate)) << w;
                for (const auto& b : *v->BitrateItems)
                    EXPECT_TRUE(std::regex_match(b, bitrate)) << w;
                ExpectAscending(*v->BitrateItems, w);
            }
            if (v->SizeValues) {
                for (const auto& s : *v->SizeValues)
                    EXPECT_TRUE(std::regex_match(s, size)) << w << s;
            }
            if (v->FrameRateValues) {
                for (const auto& r : *v->FrameRateValues)
                    EXPECT_TRUE(std::regex_match(r, rate)) << w << r;
            }
            if (v->AspectValues) {
                for (const auto& a : *v->AspectValues)
                    EXPECT_TRUE(std::regex_match(a, aspect)) << w << a;
            }
        }
        for (const auto& a : p.AudioCodecs) {
            std::string w = who + "/" + a->Name;
            ExpectParallel(a->ChannelItems, a->ChannelValues, w + " channels");
            // Sample rates and channel counts are required, unlike the bitrate list: the loops
            // below and the encoder test dereference both without asking.
            ASSERT_TRUE(a->SampleRateItems && a->ChannelValues) << w;
            ExpectIn(a->SampleRateItems, a->SampleRate, w);
            ExpectIn(a->BitrateItems, a->Bitrate, w);
            ExpectIn(a->ChannelValues, a->Channels, w);
            for (const auto& r : *a->SampleRateItems) EXPECT_TRUE(std::regex_match(r, number)) << w;
            for (const auto& n : *a->ChannelValues) EXPECT_TRUE(std::regex_match(n, number)) << w;
            if (a->BitrateItems) {
                for (const auto& b : *a->BitrateItems)
                    EXPECT_TRUE(std::regex_match(b, bitrate)) << w;
                ExpectAscending(*a->BitrateItems, w);
            }
        }
    });
}

// The chooser splits these texts again as comma text into name, picture and
// caption, so a caption with a blank or a comma would lose its tail.
TEST_F(ShippedCatalogTest, CatalogListTextsSplitBackIntoTheirThreeFields) {
    const auto& list = adapter_->GetCatalogList();
    // The loop uses one index for both lists, so their lengths have to agree first.
    ASSERT_EQ(list.size(), G().Catalogs.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const TProfileAdp& c = *G().Catalogs[i].Adp;
        // The complete vectors are compared, so an extra field fails as well as a changed one: a
        // caption of two words would give four fields instead of three.
        EXPECT_EQ(SplitCommaText(list[i]), (std::vector<std::string>{c.Name, c.Icon, c.ViewName}))
            << list[i];
    }
}

// Without video settings the conversion disables video, so audio formats must
// have none and every other profile must have some.
TEST_F(ShippedCatalogTest, OnlyTheAudioProfilesLackVideoSettings) {
    size_t audioOnly = 0;
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        std::string who = c.Name + "/" + p.Name;
        if (c.Name == "audio") {
            ++audioOnly;
            EXPECT_TRUE(p.VideoCodecs.empty()) << who;
            EXPECT_EQ(p.DefVideoCodec, "") << who;
            EXPECT_NE(p.DefaultAudioCodec(), nullptr) << who;
            // Audio profiles must also name their own category in Catalog.
            EXPECT_EQ(p.Catalog, "audio") << who;
        } else {
            EXPECT_NE(p.DefaultVideoCodec(), nullptr) << who;
        }
    });
    // Without this count the test would pass unnoticed if no category were called "audio".
    EXPECT_GE(audioOnly, 9u);
}

// atoi stops at the K, so "128K" gives 128 * 1000 = 128000 bits per second. An empty text gives 0.
int Kilobits(const std::string& text) { return std::atoi(text.c_str()) * 1000; }

// Encodes one blank frame and ends the stream before closing: that proves the
// settings encode, and libsvtav1 waits forever in its close for an end of
// stream after at least one frame.
int OpenEncodeClose(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** opts) {
    // Takes over ctx and frees it on every path, also when opening fails, so the caller must not
    // use it afterwards. The caller keeps opts, which may be null; after the call it holds the
    // options the encoder did not take. The result is negative on failure.
    int ret = ff::avcodec_open2(ctx, codec, opts);
    if (ret >= 0) {
        AVFrame* frame = ff::av_frame_alloc();
        if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
            frame->format = ctx->pix_fmt;
            frame->width = ctx->width;
            frame->height = ctx->height;
        } else {
            frame->format = ctx->sample_fmt;
            frame->sample_rate = ctx->sample_rate;
            // A frame_size of 0 means that the encoder takes any number of samples, so 1024 is a
            // free choice there. Others get exactly the size they ask for.
            frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
            // A layout can own memory for a custom channel map, so it is copied through the
            // library instead of being assigned.
            ff::av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        }
        frame->pts = 0;
        // The buffers are sized from the format and the dimensions, or from the samples and the
        // layout, so those fields must be filled in before this call.
        ret = ff::av_frame_get_buffer(frame, 0);
        if (ret >= 0) {
            // The new buffers hold arbitrary bytes; clearing them gives the same input on each
            // run. Planar formats may use several buffers, and the first null one ends the list.
            for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i) {
                std::memset(frame->buf[i]->data, 0, frame->buf[i]->size);
            }
            ret = ff::avcodec_send_frame(ctx, frame);
        }
        // A null frame marks the end of the stream. From then on the encoder gives out what it
        // still holds and finishes with AVERROR_EOF rather than asking for more input, so any
        // other negative code in the loop is a real failure.
        if (ret >= 0) ret = ff::avcodec_send_frame(ctx, nullptr);
        AVPacket* pkt = ff::av_packet_alloc();
        int got = 0;
        while (ret >= 0) {
            int r = ff::avcodec_receive_packet(ctx, pkt);
            if (r == AVERROR_EOF) break;
            if (r < 0) {
                ret = r;
                break;
            }
            // Only packets with data count, so an encoder that sends nothing but empty packets is
            // still caught below.
            got += pkt->size > 0;
            ff::av_packet_unref(pkt);
        }
        if (ret >= 0 && got == 0) ret = AVERROR(EINVAL);  // nothing came out
        ff::av_packet_free(&pkt);
        ff::av_frame_free(&frame);
    }
    ff::avcodec_free_context(&ctx);
    return ret;
}

// size and rate are catalog values; "ignore_me" stands for a 640x360 source at 25 fps.
int OpenVideo(const AVCodec* codec, const TVideoCodc& v, const std::string& size,
              const std::string& rate) {
    int w = 640, h = 360;
    // Returns before a context exists, so there is nothing to free on a value that cannot be
    // parsed. The rate check below does the same.
    if (size != "ignore_me" && ff::av_parse_video_size(&w, &h, size.c_str()) < 0) return -1;
    AVRational fps{25, 1};
    if (!rate.empty() && rate != "ignore_me" && ff::av_parse_video_rate(&fps, rate.c_str()) < 0) {
        return -1;
    }
    AVCodecContext* ctx = ff::avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    ctx->framerate = fps;
    // One tick lasts one frame: 30000/1001 fps gives a time base of 1001/30000 seconds.
    ctx->time_base = AVRational{fps.den, fps.num};
    // Takes the first format the encoder lists. A null list names none, and then plain 8-bit 4:2:0
    // is used.
    ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    ctx->bit_rate = Kilobits(v.Bitrate);
    AVDictionary* opts = nullptr;
    // Trades compression for speed, since libaom is slow at its default and many sizes are tried.
    if (v.Codec == "libaom-av1") ff::av_dict_set(&opts, "cpu-used", "8", 0);
    // Keeps the x265 information lines out of the test output.
    if (v.Codec == "libx265") ff::av_dict_set(&opts, "x265-params", "log-level=error", 0);
    int ret = OpenEncodeClose(ctx, codec, &opts);
    // Opening the codec leaves unused options in the dictionary, and these still belong to this
    // function. Freeing a null dictionary does nothing.
    ff::av_dict_free(&opts);
    return ret;
}

int OpenAudio(const AVCodec* codec, int sampleRate, int channels, int bitRate) {
    AVCodecContext* ctx = ff::avcodec_alloc_context3(codec);
    ctx->sample_rate = sampleRate;
    // Picks the usual layout for a count, such as stereo for 2.
    ff::av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    ctx->bit_rate = bitRate;
    // One tick is one sample, the usual time base for audio.
    ctx->time_base = AVRational{1, sampleRate};
    return OpenEncodeClose(ctx, codec, nullptr);
}

TEST_F(ShippedCatalogTest, EveryEncoderExistsAndEncodesWithTheEntrysValues) {
    LoadLibs();
    // Encoding is slow and profiles share many settings, so finished combinations are remembered.
    // The video key has no bitrate: two entries that differ only there are tried once, with the
    // bitrate of the first. The audio key includes it.
    std::set<std::tuple<std::string, std::string, std::string>> triedVideo;
    std::set<std::tuple<std::string, int, int, int>> triedAudio;
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        for (const auto& v : p.VideoCodecs) {
            std::string w = c.Name + "/" + p.Name + "/" + v->Name + " (" + v->Codec + ")";
            const AVCodec* codec = ff::avcodec_find_encoder_by_name(v->Codec.c_str());
            // Gives up this profile, since everything below needs the encoder; the next profile is
            // still checked.
            ASSERT_NE(codec, nullptr) << w;
            EXPECT_EQ(codec->type, AVMEDIA_TYPE_VIDEO) << w;
            char err[AV_ERROR_MAX_STRING_SIZE];
            // Every offered size at the entry's frame rate and every offered
            // rate at its size; the same encoder choice is tried once.
            std::vector<std::pair<std::string, std::string>> choices{{v->Size, v->FrameRate}};
            // Sizes and rates vary one at a time and are not crossed: five sizes and four rates
            // give 1 + 5 + 4 = 10 choices, not 20. The entry's own pair usually turns up again in
            // the lists, and triedVideo drops the repeats.
            if (v->SizeValues) {
                for (const auto& s : *v->SizeValues) choices.emplace_back(s, v->FrameRate);
            }
            if (v->FrameRateValues) {
                for (const auto& r : *v->FrameRateValues) choices.emplace_back(v->Size, r);
            }
            for (const auto& [size, rate] : choices) {
                if (!triedVideo.insert({v->Codec, size, rate}).second) continue;
                int ret = OpenVideo(codec, *v, size, rate);
                EXPECT_GE(ret, 0) << w << " at " << size << ", " << rate
                                  << " fps: " << ff::ErrToStr(ret, err);
            }
        }
        for (const auto& a : p.AudioCodecs) {
            std::string w = c.Name + "/" + p.Name + "/" + a->Name + " (" + a->Codec + ")";
            const AVCodec* codec = ff::avcodec_find_encoder_by_name(a->Codec.c_str());
            ASSERT_NE(codec, nullptr) << w;
            EXPECT_EQ(codec->type, AVMEDIA_TYPE_AUDIO) << w;
            char err[AV_ERROR_MAX_STRING_SIZE];
            int rate = std::atoi(a->SampleRate.c_str());
            int channels = std::atoi(a->Channels.c_str());
            // The entry's own values do not pass through triedAudio, so each entry is encoded at
            // least once and a failure is reported under its own name.
            int ret = OpenAudio(codec, rate, channels, Kilobits(a->Bitrate));
            EXPECT_GE(ret, 0) << w << ": " << ff::ErrToStr(ret, err);
            // The three boxes are chosen independently, so every combination
            // of offered rate, channel count and bitrate has to open.
            std::vector<std::string> bitrates{a->Bitrate};
            // Without a list the entry's own bitrate is the only one tried.
            if (a->BitrateItems) bitrates = a->BitrateItems->Items();
            // Here the choices are crossed: three rates, two channel counts and four bitrates make
            // 24 runs, less those already in triedAudio.
            for (const auto& r : *a->SampleRateItems) {
                for (const auto& n : *a->ChannelValues) {
                    for (const auto& b : bitrates) {
                        int hz = std::atoi(r.c_str()), ch = std::atoi(n.c_str());
                        if (!triedAudio.insert({a->Codec, hz, ch, Kilobits(b)}).second) continue;
                        ret = OpenAudio(codec, hz, ch, Kilobits(b));
                        EXPECT_GE(ret, 0) << w << " at " << r << " Hz, " << n << " channels, " << b
                                          << ": " << ff::ErrToStr(ret, err);
                    }
                }
            }
        }
    });
}

TEST_F(ShippedCatalogTest, EveryExtensionHasAMuxerThatTakesTheEntries) {
    LoadLibs();
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        for (const auto& ext : *p.ExtNames) {
            std::string w = c.Name + "/" + p.Name + " ." + ext;
            // The muxer is guessed from the ending of a file name, so the bare extension gets a
            // dummy name in front.
            const AVOutputFormat* fmt = ff::av_guess_format(nullptr, ("x." + ext).c_str(), nullptr);
            ASSERT_NE(fmt, nullptr) << w;
            // An ASSERT in this lambda leaves only the lambda, so the remaining entries of the
            // profile are still checked.
            auto check = [&](const std::string& name) {
                const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
                ASSERT_NE(codec, nullptr) << name;
                // 0 is a firm "not supported"; muxers without a codec table answer < 0.
                EXPECT_NE(ff::avformat_query_codec(fmt, codec->id, FF_COMPLIANCE_NORMAL), 0)
                    << w << " cannot hold " << name << " (" << fmt->name << ")";
            };
            // Each entry is tested against each extension, because an encoder that fits one
            // container may not fit the next: two extensions and three entries make six checks.
            for (const auto& v : p.VideoCodecs) check(v->Codec);
            for (const auto& a : p.AudioCodecs) check(a->Codec);
        }
    });
}

// The categories whose profiles name a device.
bool DeviceCategory(const std::string& name) {
    // A further category of devices has to be added here, or its profiles would skip the device
    // checks without a failure.
    return name == "apple" || name == "android" || name == "tv" || name == "mobile" ||
           name == "short";
}

// A device plays what it decodes: every video entry of a device profile states
// the pixel format, and H.264/H.265 ones the codec profile and level.
TEST_F(ShippedCatalogTest, DeviceProfilesStateWhatTheDeviceDecodes) {
    size_t devices = 0;
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        // A profile at the source's own size is a format, not a device (QuickTime for editing).
        const TVideoCodc* def = p.DefaultVideoCodec();
        // A profile with no default video entry is not exempt: it counts as a device, and the loop
        // checks whatever entries it has.
        if (!DeviceCategory(c.Name) || (def && def->Size == "ignore_me")) return;
        ++devices;
        for (const auto& v : p.VideoCodecs) {
            std::string w = c.Name + "/" + p.Name + "/" + v->Name;
            if (v->Codec == "h263") continue;  // 3GP's fixed sizes, no profiles to choose
            EXPECT_EQ(v->PixFmt, "yuv420p") << w;
            // Any text will do here; only the short videos have their exact limit tested, further
            // below.
            EXPECT_FALSE(v->MaxFrameRate.empty()) << w;
            if (v->Codec == "libx264") {
                EXPECT_TRUE(v->CodecProfile == "baseline" || v->CodecProfile == "main" ||
                            v->CodecProfile == "high")
                    << w << " " << v->CodecProfile;
                // A missing level reads as 0 and fails the lower bound. "4.2" parses to the same
                // double as the literal, so the upper bound is inclusive.
                double level = std::atof(v->Level.c_str());
                EXPECT_GE(level, 3.0) << w << " level " << v->Level;
                EXPECT_LE(level, 4.2) << w << " level " << v->Level;
            } else if (v->Codec == "libx265") {
                EXPECT_EQ(v->CodecProfile, "main") << w;
                EXPECT_GE(std::atof(v->Level.c_str()), 4.0) << w << " level " << v->Level;
            }
        }
    });
    // Guards against a vacuous pass: if categories were renamed, the checks above would run on few
    // profiles or none.
    EXPECT_GE(devices, 20u);
    auto profileOf = [&](const std::string& id) -> const TVideoCodc* {
        // Stays null for an unknown id and for a profile with no default video entry. The result
        // points into the shared catalog, so it remains valid while the suite runs.
        const TVideoCodc* found = nullptr;
        ForEachProfile([&](const TProfileAdp&, const TProfile& p) {
            if (p.UniqueId == id) found = p.DefaultVideoCodec();
        });
        return found;
    };
    const std::pair<const char*, const char*> kProfiles[] = {
        {"zv.apple.ipod", "baseline"}, {"zv.mobile.3gp_h264", "baseline"},
        {"zv.mobile.psp", "main"},     {"zv.apple.iphone", "high"},
        {"zv.android.xiaomi", "high"}, {"zv.tv.tv_1080p", "high"},
    };
    for (auto [id, want] : kProfiles) {
        const TVideoCodc* v = profileOf(id);
        ASSERT_NE(v, nullptr) << id;
        EXPECT_EQ(v->CodecProfile, want) << id;
    }
}

// What any player opens stays the default of the formats that are not devices:
// 8-bit 4:2:0 at the source's own size.
TEST_F(ShippedCatalogTest, GeneralFormatsKeepTheSourceSizeIn8Bit420) {
    const std::regex zooms("fit|stretch|letterbox|crop");
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        for (const auto& v : p.VideoCodecs) {
            std::string w = c.Name + "/" + p.Name + "/" + v->Name;
            // Zoom must hold one of the four modes even when the entry offers no choice of them.
            EXPECT_TRUE(std::regex_match(v->Zoom, zooms)) << w << " " << v->Zoom;
            if (v->ZoomValues) {
                for (const auto& z : *v->ZoomValues) EXPECT_TRUE(std::regex_match(z, zooms)) << w;
            }
            // GIF stores palette images, so it cannot use this pixel format.
            if (v->Codec != "gif") {
                EXPECT_EQ(v->PixFmt, "yuv420p") << w;
            }
            // The rule applies only where the source size is among the choices; an entry in
            // "common" that offers only fixed sizes may default to one of them.
            if (c.Name == "common" && v->SizeValues && v->SizeValues->IndexOf("ignore_me") != -1) {
                EXPECT_EQ(v->Size, "ignore_me") << w;
            }
        }
    });
}

TEST_F(ShippedCatalogTest, ServesTodaysPhonesAndShortVideos) {
    std::set<std::string> ids;
    ForEachProfile([&](const TProfileAdp&, const TProfile& p) { ids.insert(p.UniqueId); });
    for (const char* id :
         {"zv.android.huawei", "zv.android.xiaomi", "zv.android.oppo", "zv.android.vivo",
          "zv.android.honor", "zv.common.mp4_copy", "zv.common.mkv_copy", "zv.audio.copy"}) {
        EXPECT_EQ(ids.count(id), 1u) << id;
    }
    // The Switch has no player for video files of its own.
    EXPECT_EQ(ids.count("zv.tv.switch"), 0u);

    int shortVideos = 0;
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        if (c.Name != "short") return;
        ++shortVideos;
        const TVideoCodc* v = p.DefaultVideoCodec();
        ASSERT_NE(v, nullptr) << p.Name;
        EXPECT_EQ(v->Codec, "libx264") << p.Name;
        // Width comes first, so this is an upright 9:16 picture.
        EXPECT_EQ(v->Size, "1080x1920") << p.Name;
        EXPECT_EQ(v->MaxFrameRate, "60") << p.Name;
        EXPECT_EQ(p.ExtName, "mp4") << p.Name;
        // The next line dereferences the result, so a missing default has to stop the callback
        // here.
        ASSERT_NE(p.DefaultAudioCodec(), nullptr) << p.Name;
        EXPECT_EQ(p.DefaultAudioCodec()->Codec, "aac") << p.Name;
    });
    EXPECT_GE(shortVideos, 2);
}

// Chinese sentences take Chinese punctuation.
TEST_F(ShippedCatalogTest, DescriptionsUseChinesePunctuation) {
    ForEachProfile([&](const TProfileAdp& c, const TProfile& p) {
        std::string who = c.Name + "/" + p.Name;
        // The search goes byte by byte, yet cannot hit part of a Chinese character: in UTF-8 the
        // bytes of such characters are all 0x80 or above, while the ASCII comma is 0x2C.
        EXPECT_EQ(p.Desc.find(','), std::string::npos) << who << ": " << p.Desc;
        EXPECT_EQ(p.Desc.find(';'), std::string::npos) << who << ": " << p.Desc;
        EXPECT_EQ(p.FullName.find(','), std::string::npos) << who << ": " << p.FullName;
    });
}

}  // namespace
}  // namespace zv
