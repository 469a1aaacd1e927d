/*
 * Sets options by name and checks where each value ends up. A generic option is written into the
 * store's own codec, format or scaler contexts and its name is recorded; a private one is kept
 * apart and handed out later as a dictionary for the encoder or muxer that knows it. ApplyOptions
 * then copies recorded options to a real context. The fixture collects log lines, since what is
 * said about a refused value is part of the behaviour checked. The store is not handed the logger,
 * yet its messages and level changes reach it.
 */
#include "runtime/option_store.h"

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "support/media.h"

namespace zv {
namespace {

class OptionStoreTest : public ::testing::Test {
  protected:
    // The libraries come first because the tests call through the ff pointers. The level starts at
    // llInfo so that a rise to llDebug can be seen.
    void SetUp() override {
        test::LoadLibraries();
        logger_.SetLogLevel(llInfo);
        logger_.OnLog = [this](TObject*, uint32_t, TLogLevel level, const std::string& msg) {
            lines_.push_back(msg);
        };
    }
    // Compares whole lines, so a message with anything added before or after it does not count.
    bool Logged(const std::string& line) const {
        for (const auto& l : lines_)
            if (l == line) return true;
        return false;
    }
    // av_opt_get allocates the text, so it is copied and then freed with av_free. Search flags of
    // 0 look at obj itself and not at its children, which is why the private options are read by
    // passing priv_data.
    std::string Get(void* obj, const char* name) const {
        uint8_t* text = nullptr;
        if (ff::av_opt_get(obj, name, 0, &text) < 0) return "(none)";
        std::string s = reinterpret_cast<char*>(text);
        ff::av_free(text);
        return s;
    }
    // A null dictionary is a valid empty one to av_dict_get, so the null that PrivateOptionsFor
    // may return reads as "(none)" here.
    static std::string DictValue(AVDictionary* d, const char* key) {
        const AVDictionaryEntry* e = ff::av_dict_get(d, key, nullptr, AV_DICT_MATCH_CASE);
        return e ? e->value : "(none)";
    }

    TFFLogger logger_;
    std::vector<std::string> lines_;
};

TEST_F(OptionStoreTest, GenericOptionsAreRecordedByTheirOwnName) {
    TOptionStore store;
    const struct {
        const char* name;
        const char* value;
        // The name expected in Names(), after trimming and after any leading letter was dropped:
        // "vg" is recorded as "g".
        const char* recorded;
    } table[] = {
        {"b", "1000k", "b"},
        {"ab", "128k", "ab"},       // an audio option of its own in this generation
        {"vg", "50", "g"},          // found after dropping the leading letter
        {" qmin ", " 3 ", "qmin"},  // trimmed
        {"probesize", "5000000", "probesize"},
        {"sws_flags", "bilinear", "sws_flags"},
    };
    for (const auto& row : table) EXPECT_TRUE(store.SetOption(row.name, row.value)) << row.name;
    ASSERT_EQ(store.Names().size(), std::size(table));
    // Names() keeps the order in which the options were set, so row i of the table is name i.
    for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(store.Names()[i], table[i].recorded);

    // "b" reaches every context that has it; "ab" only the audio one; "vg" the video one.
    EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 1000000);
    // The first row wrote 1000000 here too, because "b" is also an audio option. "ab" came later
    // and replaced it with 128k, where k is 1000.
    EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 128000);
    EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_VIDEO)->gop_size, 50);
    EXPECT_NE(store.CodecContext(AVMEDIA_TYPE_AUDIO)->gop_size, 50);
    EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_VIDEO)->qmin, 3);
    EXPECT_EQ(store.FormatContext()->probesize, 5000000);
    int64_t swsFlags = 0;
    // The scaler context's fields are not public, so the value is read through the option API.
    ASSERT_GE(ff::av_opt_get_int(store.ScalerContext(), "sws_flags", 0, &swsFlags), 0);
    EXPECT_EQ(swsFlags, SWS_BILINEAR);
}

// An unknown name or a blank value is refused without a word about the value, while a known name
// with a bad value is logged. The message uses the name as the caller gave it, so "vg" is reported
// as "vg" and not as "g".
TEST_F(OptionStoreTest, RefusedOptions) {
    TOptionStore store;
    const struct {
        const char* name;
        const char* value;
        const char* logged;  // nullptr: nothing about an invalid value
    } table[] = {
        {"foo", "1", nullptr},
        {"", "1", nullptr},
        {"b", "  ", nullptr},
        {"b", "xyz", "Invalid value \"xyz\" for option \"b\""},
        {"crf", "abc", "Invalid value \"abc\" for option \"crf\""},
        {"ab", "lots", "Invalid value \"lots\" for option \"ab\""},
        {"vg", "many", "Invalid value \"many\" for option \"vg\""},
        {"ag", "5", nullptr},  // "g" is no audio option
        {"sb", "5", nullptr},  // nor "b" a subtitle one
    };
    for (const auto& row : table) {
        // Emptied for each row, so a message from the row before cannot satisfy or spoil the
        // check.
        lines_.clear();
        EXPECT_FALSE(store.SetOption(row.name, row.value)) << row.name;
        if (row.logged) {
            EXPECT_TRUE(Logged(row.logged)) << row.name;
        } else {
            for (const auto& l : lines_) EXPECT_EQ(l.find("Invalid value"), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(store.Names().empty());
    // With nothing stored for the encoder the answer is null, not an empty dictionary.
    EXPECT_EQ(store.PrivateOptionsFor(ff::avcodec_find_encoder_by_name("libx264")), nullptr);
}

TEST_F(OptionStoreTest, PrivateOptionsReachTheEncoderThatKnowsThem) {
    TOptionStore store;
    EXPECT_TRUE(store.SetOption("crf", "23"));
    EXPECT_TRUE(store.SetOption("preset", "veryfast"));
    EXPECT_TRUE(store.SetOption("x264-params", "keyint=30:min-keyint=30"));
    EXPECT_TRUE(store.SetOption("movflags", "+faststart"));
    // The generic "profile" has no "high"; libx264's own option takes it.
    EXPECT_TRUE(store.SetOption("profile", "high"));
    EXPECT_TRUE(store.Names().empty());  // private options are kept apart

    const AVCodec* x264 = ff::avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(x264, nullptr);
    // The dictionary belongs to the caller, who frees it. It holds what libx264 knows, so
    // movflags, a muxer option, is left out.
    AVDictionary* d = store.PrivateOptionsFor(x264);
    EXPECT_EQ(DictValue(d, "crf"), "23");
    EXPECT_EQ(DictValue(d, "preset"), "veryfast");
    EXPECT_EQ(DictValue(d, "x264-params"), "keyint=30:min-keyint=30");
    EXPECT_EQ(DictValue(d, "profile"), "high");
    EXPECT_EQ(DictValue(d, "movflags"), "(none)");

    // The dictionary opens the encoder with those settings.
    AVCodecContext* c = ff::avcodec_alloc_context3(x264);
    c->width = 64;
    c->height = 64;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 25};
    int ret;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        // avcodec_open2 removes each entry it uses and leaves the rest in d, so a count of 0
        // afterwards means the encoder took all four. Opening is done under CodecLock, as is
        // freeing the context below.
        ret = ff::avcodec_open2(c, x264, &d);
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(ff::av_dict_count(d), 0) << "options left unused";
    EXPECT_EQ(Get(c->priv_data, "preset"), "veryfast");
    EXPECT_EQ(Get(c->priv_data, "profile"), "high");
    EXPECT_DOUBLE_EQ(std::stod(Get(c->priv_data, "crf")), 23.0);
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ff::avcodec_free_context(&c);
    }
    ff::av_dict_free(&d);

    // The same call takes an output format as well: mp4 gets movflags and none of the encoder
    // options, and matroska gets null.
    AVDictionary* mp4 = store.PrivateOptionsFor(ff::av_guess_format("mp4", nullptr, nullptr));
    EXPECT_EQ(DictValue(mp4, "movflags"), "+faststart");
    EXPECT_EQ(ff::av_dict_count(mp4), 1);
    ff::av_dict_free(&mp4);
    EXPECT_EQ(store.PrivateOptionsFor(ff::av_guess_format("matroska", nullptr, nullptr)), nullptr);

    // A value that the generic option takes stays generic.
    EXPECT_TRUE(store.SetOption("profile", "1"));
    // The value decides where "profile" goes. "high" went to the private options earlier and
    // recorded no name, while "1" is a number the generic option accepts.
    EXPECT_EQ(store.Names(), std::vector<std::string>{"profile"});
    EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_AUDIO)->profile, 1);

    // An encoder without these options gets none of them.
    EXPECT_EQ(store.PrivateOptionsFor(ff::avcodec_find_encoder_by_name("mpeg4")), nullptr);
}

TEST_F(OptionStoreTest, ChosenEncodersGiveTheAnswersOfTheWholeLookUp) {
    // Each row is answered alike, and logged alike, with and without chosen
    // encoders: they only decide where the look-up starts.
    const struct {
        const char* name;
        const char* value;
        bool accepted;
    } table[] = {
        {"preset", "medium", true},  // libx264's
        {"preset", "8", true},       // SVT-AV1's as well
        {"crf", "21", true},
        {"crf", "abc", false},
        {"deadline", "good", true},        // libvpx's only
        {"movflags", "+faststart", true},  // a muxer's
        {"profile", "high", true},         // refused by the generic one first
        {"no_such_option", "1", false},
    };
    // The library's own lines name the objects' addresses, which differ.
    auto unaddressed = [](std::vector<std::string> lines) {
        for (auto& l : lines) l = std::regex_replace(l, std::regex(" @ 0x[0-9a-f]+"), "");
        return lines;
    };
    std::vector<std::vector<std::string>> plainLines;
    // The empty name must stay first: that pass fills plainLines with one entry per row, and the
    // later passes compare against it by row index.
    for (const char* chosen : {"", "libx264", "aac", "libvpx-vp9"}) {
        TOptionStore store;
        store.PreferEncoder(chosen);
        // An unknown encoder name must change nothing, neither the answers nor the effect of the
        // encoder chosen before it.
        store.PreferEncoder("no-such-encoder");
        size_t i = 0;
        for (const auto& row : table) {
            lines_.clear();
            EXPECT_EQ(store.SetOption(row.name, row.value), row.accepted)
                << chosen << ": " << row.name << "=" << row.value;
            if (!*chosen)
                plainLines.push_back(unaddressed(lines_));
            else
                EXPECT_EQ(unaddressed(lines_), plainLines[i]) << chosen << ": " << row.name;
            ++i;
        }
    }
    // Row 3 is crf=abc. Fixing its exact text keeps the comparison above from passing merely
    // because nothing was logged in any pass.
    EXPECT_TRUE(plainLines[3] ==
                std::vector<std::string>{"Invalid value \"abc\" for option \"crf\""});
    // The chosen encoder is given its own options only.
    TOptionStore store;
    store.PreferEncoder("libx264");
    // libx264 has no deadline option, yet the value is accepted because the look-up goes on past
    // the chosen encoder. The dictionary for libx264 then holds crf alone, hence the count of 1.
    ASSERT_TRUE(store.SetOption("deadline", "good"));
    ASSERT_TRUE(store.SetOption("crf", "21"));
    AVDictionary* d = store.PrivateOptionsFor(ff::avcodec_find_encoder_by_name("libx264"));
    EXPECT_EQ(DictValue(d, "crf"), "21");
    EXPECT_EQ(ff::av_dict_count(d), 1);
    ff::av_dict_free(&d);
}

// The destination here is an encoder context separate from the store's own. The flags pick which
// kinds of recorded option are copied, so the same call with other flags can leave it untouched.
TEST_F(OptionStoreTest, ApplyCopiesRecordedOptionsByFlags) {
    TOptionStore store;
    ASSERT_TRUE(store.SetOption("g", "17"));
    ASSERT_TRUE(store.SetOption("ab", "96k"));
    const AVCodec* mpeg4 = ff::avcodec_find_encoder_by_name("mpeg4");
    const AVCodec* aac = ff::avcodec_find_encoder_by_name("aac");
    ASSERT_NE(mpeg4, nullptr);
    ASSERT_NE(aac, nullptr);

    AVCodecContext* video = ff::avcodec_alloc_context3(mpeg4);
    const int defaultGop = video->gop_size;
    // If the default were already 17, the checks below could not tell a copied value from an
    // untouched one.
    ASSERT_NE(defaultGop, 17);
    // "g" is a video option: not copied when audio options are asked for.
    store.ApplyOptions(video, store.CodecContext(AVMEDIA_TYPE_VIDEO), AV_OPT_FLAG_AUDIO_PARAM);
    EXPECT_EQ(video->gop_size, defaultGop);
    store.ApplyOptions(video, store.CodecContext(AVMEDIA_TYPE_VIDEO),
                       AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(video->gop_size, 17);

    AVCodecContext* audio = ff::avcodec_alloc_context3(aac);
    store.ApplyOptions(audio, store.CodecContext(AVMEDIA_TYPE_AUDIO),
                       AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // "ab" and "b" share the bit_rate field, so 96k arrives there as 96 * 1000.
    EXPECT_EQ(audio->bit_rate, 96000);
    ff::avcodec_free_context(&video);
    ff::avcodec_free_context(&audio);
}

TEST_F(OptionStoreTest, DebugOptionRaisesTheLoggerLevel) {
    const struct {
        const char* name;
        const char* value;
    } table[] = {{"debug", "pict"}, {"fdebug", "ts"}};
    for (const auto& row : table) {
        TOptionStore store;
        // Set back for each row, otherwise the rise caused by "debug" would hide a missing one for
        // "fdebug".
        logger_.SetLogLevel(llInfo);
        ASSERT_TRUE(store.SetOption(row.name, row.value)) << row.name;
        EXPECT_EQ(logger_.LogLevel(), llDebug) << row.name;
    }
    TOptionStore store;
    // The opposite case: an ordinary option must leave the level alone.
    logger_.SetLogLevel(llInfo);
    ASSERT_TRUE(store.SetOption("g", "10"));
    EXPECT_EQ(logger_.LogLevel(), llInfo);
}

// Both kinds of option have to go. The contexts must still be usable afterwards, each with its
// media type, and must no longer hold the values set earlier.
TEST_F(OptionStoreTest, ResetForgetsEverything) {
    TOptionStore store;
    ASSERT_TRUE(store.SetOption("b", "2M"));
    ASSERT_TRUE(store.SetOption("crf", "20"));
    store.Reset();
    EXPECT_TRUE(store.Names().empty());
    EXPECT_EQ(store.PrivateOptionsFor(ff::avcodec_find_encoder_by_name("libx264")), nullptr);
    ASSERT_NE(store.CodecContext(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_NE(store.CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 2000000);
    // Media types 0 to 4 run from video to attachment, and each has a context of its own.
    // AVMEDIA_TYPE_UNKNOWN is -1 and must give null instead of being used as an index.
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(store.CodecContext(static_cast<AVMediaType>(t))->codec_type, t);
    EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_UNKNOWN), nullptr);
}

// The second value replaces the first. The count of 1 rules out both being kept under the same
// key.
TEST_F(OptionStoreTest, LaterValueOfAPrivateOptionWins) {
    TOptionStore store;
    ASSERT_TRUE(store.SetOption("preset", "slow"));
    ASSERT_TRUE(store.SetOption("preset", "fast"));
    AVDictionary* d = store.PrivateOptionsFor(ff::avcodec_find_encoder_by_name("libx264"));
    EXPECT_EQ(DictValue(d, "preset"), "fast");
    EXPECT_EQ(ff::av_dict_count(d), 1);
    ff::av_dict_free(&d);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST_F(OptionStoreTest, AValueItsOwnerTakesLeavesNoRefusalInTheLog) {
    // The generic "profile" is a number; "high" is libx264's. Nothing may say
    // it was refused, chosen encoder or not: a failed run prints such lines.
    for (const char* chosen : {"", "libx264"}) {
        SCOPED_TRACE(chosen);
        TOptionStore store;
        store.PreferEncoder(chosen);
        lines_.clear();
        EXPECT_TRUE(store.SetOption("profile", "high"));
        EXPECT_TRUE(store.SetOption("level", "41"));
        // Any line at all is a failure here, and its text is printed to show which look-up step
        // spoke.
        for (const auto& l : lines_) ADD_FAILURE() << "logged: " << l;
        AVDictionary* d = store.PrivateOptionsFor(ff::avcodec_find_encoder_by_name("libx264"));
        EXPECT_EQ(DictValue(d, "profile"), "high");
        ff::av_dict_free(&d);
        // Trying "high" on the generic option must leave no mark: the field keeps its default.
        EXPECT_EQ(store.CodecContext(AVMEDIA_TYPE_VIDEO)->profile, FF_PROFILE_UNKNOWN);
    }
    // A value nobody takes is still said, once, in the store's own words.
    TOptionStore store;
    lines_.clear();
    EXPECT_FALSE(store.SetOption("b", "xyz"));
    // Several contexts have "b", but the refusal is reported once and not per context. This is an
    // ASSERT because the next line reads lines_[0].
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "Invalid value \"xyz\" for option \"b\"");
}

}  // namespace
}  // namespace zv
