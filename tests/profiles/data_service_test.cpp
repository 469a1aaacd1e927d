/*
 * Loads small XML catalogs through the data service and compares the resulting objects, or the
 * error message, with what the files say. A test writes general.xml, the profile files it points
 * to and the codec files those point to, then calls a fixture helper that builds a new service and
 * loads them. The files must therefore be in place before the helper runs, and a reference it
 * returns should be used only until the next load. Two parameterised suites cover how a profile
 * entry overrides the video size and how a missing element or attribute is reported.
 */
#include "profiles/data_service.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "catalog_fixture.h"

namespace zv {
namespace {

using test::AudioCodecXml;
using test::CategoryXml;
using test::GeneralXml;
using test::ProfileXml;
using test::VideoCodecXml;

// A video codec body with every list filled. The second size caption stands in double quotes
// inside the list, which the reader strips, and this is why the attributes use single quotes.
// Size, frame rate, zoom and aspect carry a caption list and a parallel value list, while bitrate
// and level have one list serving as both.
const char* kFullVideo =
    "<codec>libx264</codec>"
    "<size items='保持原样,\"1280x720 (720p)\",640x480' "
    "item_data='ignore_me,1280x720,640x480'>640x480</size>"
    "<bitrate items='800K,1500K,3000K'>1500K</bitrate>"
    "<frame_rate items='原始,25,29.97' item_data='ignore_me,25,30000/1001'>25</frame_rate>"
    "<zoom items='拉伸,保持比例' item_data='stretch,letterbox'>letterbox</zoom>"
    "<aspect items='自动,16:9' item_data='ignore_me,16:9'>16:9</aspect>"
    "<level items='3.0,4.1'>4.1</level>"
    "<same_quality>1</same_quality><pass></pass>";

// The audio counterpart: only channels pairs captions with values, so its text "2" is a value
// whose caption is found at the same index, 1, in the other list.
const char* kFullAudio =
    "<codec>aac</codec>"
    "<bitrate items='64K,128K,192K'>128K</bitrate>"
    "<sample_rate items='22050,44100,48000'>44100</sample_rate>"
    "<channels items='单声道,立体声' item_data='1,2'>2</channels>"
    "<cbrorvbr items='CBR,VBR'>CBR</cbrorvbr>"
    "<vbrquality items='1,2,3'>2</vbrquality>";

class CatalogReaderTest : public ::testing::Test {
  protected:
    // Loads the tree's Profile/general.xml.
    const TGeneral& Load() {
        // A new service for each load lets one test rewrite its files and load again without
        // leftovers. It also destroys the previous service, so profiles taken from an earlier load
        // must not be used afterwards.
        service_ = std::make_unique<TPfDataService>(tree_.AppDir());
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(service_->LoadCatalog("Profile/", "general.xml"));
        return service_->General();
    }
    // The message of the failed load.
    std::string LoadError() {
        // Stored in the fixture before the load starts, so a test can still look at what was read
        // before the failure.
        service_ = std::make_unique<TPfDataService>(tree_.AppDir());
        try {
            service_->LoadCatalog("Profile/", "general.xml");
        } catch (const CatalogException& e) {
            return e.what();
        }
        // ADD_FAILURE marks the test as failed but lets the function go on, which FAIL could not
        // do here because of the return type. The empty string then makes the callers' searches
        // fail as well.
        ADD_FAILURE() << "the load did not fail";
        return {};
    }
    // One category "c" holding one profile p.xml with the given body.
    void OneProfile(const std::string& body) {
        // Writes the files only; codec files named in the body can be added afterwards, as nothing
        // is read until a load helper is called.
        tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "分类", {"p.xml"})));
        tree_.Put("p.xml", ProfileXml("P", body));
    }
    // Each call loads the whole catalog again, so a test should call it once, after its last Put,
    // and keep the reference. The at calls throw if the category or the profile is missing instead
    // of reading past the end.
    const TProfile& OnlyProfile() {
        const TGeneral& g = Load();
        return *g.Catalogs.at(0).Adp->Profiles.at(0);
    }

    test::CatalogTree tree_;
    std::unique_ptr<TPfDataService> service_;
};

TEST_F(CatalogReaderTest, ReadsCategoriesAndProfilesInFileOrder) {
    tree_.Put("general.xml",
              GeneralXml(CategoryXml("video", "3", "常用视频", {"a.xml", "sub/b.xml"}) +
                             CategoryXml("audio", "8", "音频", {"c.xml"}),
                         "目录"));
    tree_.Put("a.xml",
              ProfileXml("A", "<metadata><anything/></metadata>", "mp4", "mp4,&quot;m 4v&quot;"));
    tree_.Put("sub/b.xml", ProfileXml("B", ""));
    tree_.Put("c.xml", ProfileXml("C", "", "mp3", "mp3"));
    const TGeneral& g = Load();

    EXPECT_EQ(g.Name, "目录");
    ASSERT_EQ(g.Catalogs.size(), 2u);
    const TProfileAdp& video = *g.Catalogs[0].Adp;
    EXPECT_EQ(g.Catalogs[0].Name, "video");
    EXPECT_EQ(video.Name, "video");
    EXPECT_EQ(video.Icon, "3");
    EXPECT_EQ(video.ViewName, "常用视频");
    ASSERT_EQ(video.Profiles.size(), 2u);
    EXPECT_EQ(video.Profiles[0]->Name, "A");
    EXPECT_EQ(video.Profiles[1]->Name, "B");
    EXPECT_EQ(g.Catalogs[1].Adp->Profiles.at(0)->ExtName, "mp3");

    const TProfile& a = *video.Profiles[0];
    EXPECT_EQ(a.UniqueId, "id.A");
    EXPECT_EQ(a.FullName, "A 视频");
    EXPECT_EQ(a.Desc, "第一行\n第二行");
    EXPECT_EQ(a.Icon, "ico");
    EXPECT_EQ(a.Catalog, "cat");
    EXPECT_EQ(a.ExtName, "mp4");
    ASSERT_TRUE(a.ExtNames);
    EXPECT_EQ(a.ExtNames->Items(), (std::vector<std::string>{"mp4", "m 4v"}));
    // Only the presence of the metadata element is checked; a profile without one, such as B, has
    // a null pointer.
    EXPECT_NE(a.Metadata, nullptr);
    EXPECT_EQ(video.Profiles[1]->Metadata, nullptr);
}

TEST_F(CatalogReaderTest, FillsEveryFieldOfTheCodecFiles) {
    OneProfile(
        "<vcodec default='HD'><entry name='HD' href='v.xml'/></vcodec>"
        "<acodec default='AAC'><entry name='AAC' href='a.xml'/></acodec>");
    tree_.Put("v.xml", VideoCodecXml(kFullVideo));
    tree_.Put("a.xml", AudioCodecXml(kFullAudio));
    const TProfile& p = OnlyProfile();

    ASSERT_EQ(p.VideoCodecs.size(), 1u);
    const TVideoCodc& v = *p.VideoCodecs[0];
    EXPECT_EQ(p.DefVideoCodec, "HD");
    // Compares addresses: the default is looked up by name among the profile's own codecs and is
    // the very object in the list, not a copy.
    EXPECT_EQ(p.DefaultVideoCodec(), &v);
    EXPECT_EQ(v.Name, "HD");
    EXPECT_EQ(v.Codec, "libx264");
    EXPECT_EQ(v.SizeItems->Items(),
              (std::vector<std::string>{"保持原样", "1280x720 (720p)", "640x480"}));
    EXPECT_EQ(v.SizeValues->Items(),
              (std::vector<std::string>{"ignore_me", "1280x720", "640x480"}));
    // With no override in the entry, the text of the element fills both the current value and its
    // default. The text is one of the values, not a caption.
    EXPECT_EQ(v.Size, "640x480");
    EXPECT_EQ(v.DefSize, "640x480");
    EXPECT_EQ(v.BitrateItems->Count(), 3);
    EXPECT_EQ(v.Bitrate, "1500K");
    EXPECT_EQ(v.DefBitrate, "1500K");
    EXPECT_EQ(v.FrameRateValues->At(2), "30000/1001");
    EXPECT_EQ(v.FrameRate, "25");
    EXPECT_EQ(v.DefFrameRate, "25");
    EXPECT_EQ(v.ZoomValues->At(1), "letterbox");
    EXPECT_EQ(v.Zoom, "letterbox");
    EXPECT_EQ(v.AspectItems->At(1), "16:9");
    EXPECT_EQ(v.DefAspect, "16:9");
    EXPECT_EQ(v.Aspect, "");  // never filled by the reader
    EXPECT_EQ(v.LevelItems->Count(), 2);
    EXPECT_EQ(v.Level, "4.1");
    // The text "1" reads as true, while the empty pass element reads as false.
    EXPECT_TRUE(v.SameQuality);
    EXPECT_FALSE(v.Pass);

    ASSERT_EQ(p.AudioCodecs.size(), 1u);
    const TAudioCodc& a = *p.AudioCodecs[0];
    EXPECT_EQ(p.DefaultAudioCodec(), &a);
    EXPECT_EQ(a.Codec, "aac");
    EXPECT_EQ(a.Bitrate, "128K");
    EXPECT_EQ(a.DefBitrate, "128K");
    EXPECT_EQ(a.SampleRateItems->Count(), 3);
    EXPECT_EQ(a.SampleRate, "44100");
    EXPECT_EQ(a.DefSampleRate, "44100");
    EXPECT_EQ(a.ChannelItems->At(1), "立体声");
    EXPECT_EQ(a.ChannelValues->At(1), "2");
    EXPECT_EQ(a.Channels, "2");
    EXPECT_EQ(a.DefChannels, "2");
    EXPECT_EQ(a.CbrOrVbrItems->Count(), 2);
    EXPECT_EQ(a.CbrOrVbr, "CBR");
    EXPECT_EQ(a.VbrQualityItems->Count(), 3);
    EXPECT_EQ(a.VbrQuality, "2");
}

// Two states have to stay apart: an element that is not in the file leaves its optional list
// without a value, while an empty attribute gives a list that exists and holds no items.
TEST_F(CatalogReaderTest, AbsentElementsLeaveListsAbsentAndEmptyAttributesGiveEmptyLists) {
    OneProfile(
        "<vcodec default='bare'><entry name='bare' href='bare.xml'/>"
        "<entry name='empty' href='empty.xml'/></vcodec>"
        "<acodec default='bare'><entry name='bare' href='abare.xml'/>"
        "<entry name='empty' href='aempty.xml'/></acodec>");
    tree_.Put("bare.xml", VideoCodecXml("<codec>mpeg4</codec>"));
    tree_.Put("empty.xml", VideoCodecXml("<codec>mpeg4</codec><size items='' item_data=''/>"
                                         "<bitrate items=''/><aspect items='' item_data=''/>"));
    tree_.Put("abare.xml", AudioCodecXml("<codec>mp2</codec>"));
    tree_.Put("aempty.xml", AudioCodecXml("<codec>mp2</codec><sample_rate items=''/>"
                                          "<channels items='' item_data=''/>"));
    const TProfile& p = OnlyProfile();

    const TVideoCodc& bare = *p.VideoCodecs.at(0);
    for (const TOptList* l :
         {&bare.SizeItems, &bare.SizeValues, &bare.BitrateItems, &bare.FrameRateItems,
          &bare.FrameRateValues, &bare.ZoomItems, &bare.ZoomValues, &bare.AspectItems,
          &bare.AspectValues, &bare.LevelItems}) {
        EXPECT_FALSE(l->has_value());
    }
    EXPECT_EQ(bare.Size, "");
    EXPECT_EQ(bare.DefSize, "");
    EXPECT_EQ(bare.Bitrate, "");

    const TVideoCodc& empty = *p.VideoCodecs.at(1);
    for (const TOptList* l : {&empty.SizeItems, &empty.SizeValues, &empty.BitrateItems,
                              &empty.AspectItems, &empty.AspectValues}) {
        // An assertion and not an expectation, because the next line dereferences the optional.
        ASSERT_TRUE(l->has_value());
        EXPECT_TRUE((*l)->Empty());
    }
    // empty.xml has no frame_rate element at all, so this list is absent although its neighbours
    // are present and empty.
    EXPECT_FALSE(empty.FrameRateItems.has_value());

    const TAudioCodc& abare = *p.AudioCodecs.at(0);
    for (const TOptList* l : {&abare.SampleRateItems, &abare.BitrateItems, &abare.ChannelItems,
                              &abare.ChannelValues, &abare.CbrOrVbrItems, &abare.VbrQualityItems}) {
        EXPECT_FALSE(l->has_value());
    }
    const TAudioCodc& aempty = *p.AudioCodecs.at(1);
    ASSERT_TRUE(aempty.SampleRateItems && aempty.ChannelItems && aempty.ChannelValues);
    EXPECT_TRUE(aempty.SampleRateItems->Empty());
    // The same mix for audio: this file has sample_rate and channels with empty attributes but no
    // bitrate element.
    EXPECT_FALSE(aempty.BitrateItems.has_value());
}

// The override scheme of the video size, seen from the entry of the profile.
struct SizeCase {
    // Printed with each failed check, so that the row of the table can be recognised.
    const char* what;
    const char* entryChild;  // the entry's <size>, or ""
    bool codecHasSize;
    // A marker string is needed because an empty vector would mean a list that is present with no
    // items, which is a different result.
    std::vector<std::string> items;  // expected SizeItems; {"<absent>"} for none
    const char* size;
    // Empty in every row where the entry has its own size: the default is kept only when the value
    // comes from the codec file. Without an override both are "320x240"; with 640x480 in the
    // entry, Size is "640x480" and DefSize is "".
    const char* defSize;
};

// GoogleTest finds this overload through the namespace of the argument and uses it in test output;
// without it the struct would be printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

// Takes the file helpers from the reader fixture and the table row from the parameter interface.
class SizeOverrideTest : public CatalogReaderTest,
                         public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeOverrideTest, TakesListsAndValuesFromTheRightPlace) {
    const SizeCase& c = GetParam();
    // The row's size element is placed inside the entry, while the codec file gets its own size or
    // none, so each of the two sources can be switched independently.
    OneProfile(std::string("<vcodec default='v'><entry name='v' href='v.xml'>") + c.entryChild +
               "</entry></vcodec>");
    tree_.Put("v.xml",
              VideoCodecXml(std::string("<codec>mpeg4</codec>") +
                            (c.codecHasSize ? "<size items='小,大' item_data='320x240,640x480'>"
                                              "320x240</size>"
                                            : "")));
    const TVideoCodc& v = *OnlyProfile().VideoCodecs.at(0);
    if (c.items == std::vector<std::string>{"<absent>"}) {
        EXPECT_FALSE(v.SizeItems.has_value()) << c.what;
        EXPECT_FALSE(v.SizeValues.has_value()) << c.what;
    } else {
        // Both lists must be there before either is dereferenced; they come and go together in
        // this table.
        ASSERT_TRUE(v.SizeItems && v.SizeValues) << c.what;
        EXPECT_EQ(v.SizeItems->Items(), c.items) << c.what;
        // Captions and values are matched by index, so the lists must be equally long and must be
        // replaced as a pair. In the row with three captions, A, B and C stand for 1x1, 2x2 and
        // 3x3.
        EXPECT_EQ(v.SizeValues->Count(), v.SizeItems->Count()) << c.what;
    }
    EXPECT_EQ(v.Size, c.size) << c.what;
    EXPECT_EQ(v.DefSize, c.defSize) << c.what;
}

// The rule behind the rows: the value follows the entry whenever it has a size element, but the
// lists follow it only when it gives both attributes. With items='x' alone the two lists of the
// codec file stay, and if that file has no size the lists are absent while the value is still set.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeOverrideTest,
    ::testing::Values(SizeCase{"no override", "", true, {"小", "大"}, "320x240", "320x240"},
                      SizeCase{"only items: lists from the codec file, value from the entry",
                               "<size items='x'>640x480</size>",
                               true,
                               {"小", "大"},
                               "640x480",
                               ""},
                      SizeCase{"only item_data",
                               "<size item_data='1x1'>640x480</size>",
                               true,
                               {"小", "大"},
                               "640x480",
                               ""},
                      SizeCase{"both attributes replace the lists",
                               "<size items='A,B,C' item_data='1x1,2x2,3x3'>2x2</size>",
                               true,
                               {"A", "B", "C"},
                               "2x2",
                               ""},
                      SizeCase{
                          "text only", "<size>800x600</size>", true, {"小", "大"}, "800x600", ""},
                      SizeCase{"override without codec size",
                               "<size items='x'>800x600</size>",
                               false,
                               {"<absent>"},
                               "800x600",
                               ""},
                      SizeCase{"neither", "", false, {"<absent>"}, "", ""}));

// Single lists differ from paired ones: a bitrate or sample rate entry replaces its list with
// items alone, while frame rate needs items and item_data together. Both video entries use the
// same codec file with different overrides, so the test also shows that the changes of one entry
// do not reach the other.
TEST_F(CatalogReaderTest, BitrateFrameRateAndCodecOverridesFollowTheSameScheme) {
    OneProfile(
        "<vcodec default='v'>"
        "<entry name='v' href='v.xml'><codec>libx265</codec><bitrate>999K</bitrate>"
        "<frame_rate items='十,二十' item_data='10,20'>20</frame_rate></entry>"
        "<entry name='w' href='v.xml'><bitrate items='1K,2K'>2K</bitrate>"
        "<frame_rate items='only'>24</frame_rate></entry>"
        "</vcodec>"
        "<acodec default='a'>"
        "<entry name='a' href='a.xml'><bitrate "
        "items='32K'>32K</bitrate><sample_rate>8000</sample_rate></entry>"
        "<entry name='b' href='a.xml'><sample_rate items='16000,8000'>16000</sample_rate></entry>"
        "</acodec>");
    tree_.Put("v.xml", VideoCodecXml(kFullVideo));
    tree_.Put("a.xml", AudioCodecXml(kFullAudio));
    const TProfile& p = OnlyProfile();

    const TVideoCodc& v = *p.VideoCodecs.at(0);
    EXPECT_EQ(v.Codec, "libx265");
    EXPECT_EQ(v.Bitrate, "999K");
    EXPECT_EQ(v.DefBitrate, "");
    // The entry gives only text, so the three choices of the codec file stay although 999K is not
    // among them.
    EXPECT_EQ(v.BitrateItems->Items(), (std::vector<std::string>{"800K", "1500K", "3000K"}));
    EXPECT_EQ(v.FrameRate, "20");
    EXPECT_EQ(v.DefFrameRate, "");
    EXPECT_EQ(v.FrameRateItems->Items(), (std::vector<std::string>{"十", "二十"}));
    EXPECT_EQ(v.FrameRateValues->Items(), (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(v.Size, "640x480");  // not overridden

    const TVideoCodc& w = *p.VideoCodecs.at(1);
    // Still the codec from the file, although the entry before it replaced its own copy with
    // libx265.
    EXPECT_EQ(w.Codec, "libx264");
    EXPECT_EQ(w.BitrateItems->Items(), (std::vector<std::string>{"1K", "2K"}));
    EXPECT_EQ(w.Bitrate, "2K");
    EXPECT_EQ(w.FrameRateItems->At(0), "原始");  // items alone do not replace paired lists
    EXPECT_EQ(w.FrameRate, "24");

    const TAudioCodc& a = *p.AudioCodecs.at(0);
    // The single item replaces all three bitrates of the codec file.
    EXPECT_EQ(a.BitrateItems->Items(), std::vector<std::string>{"32K"});
    EXPECT_EQ(a.Bitrate, "32K");
    EXPECT_EQ(a.DefBitrate, "");
    EXPECT_EQ(a.SampleRateItems->Count(), 3);
    EXPECT_EQ(a.SampleRate, "8000");
    EXPECT_EQ(a.DefSampleRate, "");
    const TAudioCodc& b = *p.AudioCodecs.at(1);
    EXPECT_EQ(b.SampleRateItems->Items(), (std::vector<std::string>{"16000", "8000"}));
    EXPECT_EQ(b.SampleRate, "16000");
    // Entry b has no bitrate of its own, so value and default both keep what the codec file gave.
    EXPECT_EQ(b.Bitrate, "128K");
    EXPECT_EQ(b.DefBitrate, "128K");
}

TEST_F(CatalogReaderTest, ProfileWithoutVcodecAndAcodecHasEmptySettings) {
    OneProfile("");
    const TProfile& p = OnlyProfile();
    EXPECT_TRUE(p.VideoCodecs.empty());
    EXPECT_TRUE(p.AudioCodecs.empty());
    EXPECT_EQ(p.DefVideoCodec, "");
    EXPECT_EQ(p.DefAudioCodec, "");
    // With no codecs to search, the lookup of the default gives null, which callers must expect.
    EXPECT_EQ(p.DefaultVideoCodec(), nullptr);
    EXPECT_EQ(p.Metadata, nullptr);
}

// Two of the three entries are called PAL, and a comment node lies between the first two. The node
// must not be counted, and a lookup by name must stop at the first match.
TEST_F(CatalogReaderTest, EntriesKeepFileOrderAndEqualNamesFindTheFirst) {
    OneProfile(
        "<vcodec default='PAL'><entry name='PAL' href='v.xml'><codec>first</codec></entry>"
        "<!-- a comment is no entry -->"
        "<entry name='NTSC' href='v.xml'/><entry name='PAL' "
        "href='v.xml'><codec>second</codec></entry>"
        "</vcodec>");
    tree_.Put("v.xml", VideoCodecXml("<codec>mpeg2video</codec>"));
    const TProfile& p = OnlyProfile();
    ASSERT_EQ(p.VideoCodecs.size(), 3u);
    EXPECT_EQ(p.VideoCodecs[1]->Name, "NTSC");
    EXPECT_EQ(p.VideoCodecs[1]->Codec, "mpeg2video");
    // The codec overrides tell the two PAL entries apart: "first" shows that the earlier one was
    // found.
    EXPECT_EQ(p.DefaultVideoCodec()->Codec, "first");
    EXPECT_EQ(p.FindVideoCodec("ntsc"), nullptr);  // names compare exactly
}

TEST_F(CatalogReaderTest, TwoCategoriesWithTheSameNameAreBothKept) {
    tree_.Put("general.xml", GeneralXml(CategoryXml("dup", "1", "第一", {"a.xml"}) +
                                        CategoryXml("dup", "2", "第二", {"b.xml"})));
    tree_.Put("a.xml", ProfileXml("A", ""));
    tree_.Put("b.xml", ProfileXml("B", ""));
    const TGeneral& g = Load();
    ASSERT_EQ(g.Catalogs.size(), 2u);
    EXPECT_EQ(g.Catalogs[0].Adp->ViewName, "第一");
    EXPECT_EQ(g.Catalogs[1].Adp->ViewName, "第二");
    // This lookup ignores case, unlike the one for codec names, and gives the first of two equal
    // names. An unknown name gives -1.
    EXPECT_EQ(g.IndexOfCatalog("DUP"), 0);
    EXPECT_EQ(g.IndexOfCatalog("none"), -1);
}

TEST_F(CatalogReaderTest, ASharedCodecFileServesEveryEntry) {
    tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {"a.xml", "b.xml"})));
    std::string body = "<vcodec default='v'><entry name='v' href='shared.xml'/></vcodec>";
    tree_.Put("a.xml", ProfileXml("A", body));
    tree_.Put("b.xml", ProfileXml("B", body));
    tree_.Put("shared.xml", VideoCodecXml(kFullVideo));
    const TGeneral& g = Load();
    const auto& profiles = g.Catalogs.at(0).Adp->Profiles;
    EXPECT_EQ(profiles.at(0)->VideoCodecs.at(0)->Codec, "libx264");
    EXPECT_EQ(profiles.at(1)->VideoCodecs.at(0)->Codec, "libx264");
    // Each entry needs an object of its own even when the codec file is the same, since an entry's
    // overrides are written into it.
    EXPECT_NE(profiles.at(0)->VideoCodecs.at(0).get(), profiles.at(1)->VideoCodecs.at(0).get());
}

TEST_F(CatalogReaderTest, ReadsUtf16Files) {
    OneProfile("");
    // The text still declares UTF-8 after the re-encoding, so the load succeeds only if the byte
    // order mark counts for more than the declaration. p.xml stays in UTF-8, which shows that the
    // encoding is determined for each file.
    std::string xml = GeneralXml(CategoryXml("c", "0", "分类", {"p.xml"}));
    // Re-encode the catalog file as UTF-16LE with a byte order mark (ASCII and CJK only here).
    std::u16string wide;
    // Handles only UTF-8 sequences of one and three bytes; a character of two or four bytes would
    // come out wrong. For example E5 88 86 gives 5000 + 0200 + 0006 in hex, which is U+5206, the
    // first character of the caption.
    for (size_t i = 0; i < xml.size();) {
        unsigned char c = static_cast<unsigned char>(xml[i]);
        if (c < 0x80) {
            wide += static_cast<char16_t>(c);
            i += 1;
        } else {
            wide += static_cast<char16_t>(((c & 0x0F) << 12) | ((xml[i + 1] & 0x3F) << 6) |
                                          (xml[i + 2] & 0x3F));
            i += 3;
        }
    }
    // The byte order mark of little-endian UTF-16; the loop below accordingly writes the low byte
    // of each unit first, so U+5206 becomes 06 52.
    std::string bytes = "\xFF\xFE";
    for (char16_t ch : wide) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    tree_.Put("general.xml", bytes);
    EXPECT_EQ(Load().Catalogs.at(0).Adp->ViewName, "分类");
}

TEST_F(CatalogReaderTest, AMissingFileEndsTheLoadNamingTheFile) {
    // The second category reads a.xml successfully before it fails on gone.xml, so the check at
    // the end covers a category that was already half read.
    tree_.Put("general.xml", GeneralXml(CategoryXml("ok", "0", "好", {"a.xml"}) +
                                        CategoryXml("broken", "1", "坏", {"a.xml", "gone.xml"})));
    tree_.Put("a.xml", ProfileXml("A", ""));
    std::string msg = LoadError();
    EXPECT_NE(msg.find(tree_.ProfileDir() + "gone.xml"), std::string::npos) << msg;
    EXPECT_NE(msg.find("cannot open"), std::string::npos) << msg;
    // What was read before stays; the category being read is dropped.
    const TGeneral& g = service_->General();
    ASSERT_EQ(g.Catalogs.size(), 1u);
    EXPECT_EQ(g.Catalogs[0].Name, "ok");
}

// On Linux a folder can be opened for reading and fails only when data is requested, so the
// message here says that it cannot be read, not that it cannot be opened.
TEST_F(CatalogReaderTest, AFolderNamedAsAFileEndsTheLoadNamingIt) {
    tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {"profile/"})));
    tree_.MakeDir("Profile/profile");
    std::string msg = LoadError();
    EXPECT_NE(msg.find(tree_.ProfileDir() + "profile/"), std::string::npos) << msg;
    EXPECT_NE(msg.find("cannot read"), std::string::npos) << msg;
}

// No catalog file is written before the load, so the first file to be opened already fails.
TEST_F(CatalogReaderTest, AMissingCatalogFileNamesIt) {
    std::string msg = LoadError();
    EXPECT_NE(msg.find(tree_.ProfileDir() + "general.xml"), std::string::npos) << msg;
}

TEST_F(CatalogReaderTest, IllFormedXmlNamesTheFileAndThePlace) {
    OneProfile("<vcodec default='v'><entry name='v' href='v.xml'/></vcodec>");
    // The codec element is closed by the wrong tag on the third line of the text, and that is the
    // line the message must give.
    tree_.Put("v.xml", "<?xml version=\"1.0\"?>\n<video>\n  <vcodec><codec>x</vcodec>\n</video>");
    std::string msg = LoadError();
    EXPECT_NE(msg.find(tree_.ProfileDir() + "v.xml"), std::string::npos) << msg;
    EXPECT_NE(msg.find("not well-formed"), std::string::npos) << msg;
    EXPECT_NE(msg.find("line 3"), std::string::npos) << msg;
}

// A file of zero bytes opens without trouble, so the error has to come from the parser finding no
// content.
TEST_F(CatalogReaderTest, AnEmptyFileIsNotACatalog) {
    tree_.Put("general.xml", "");
    std::string msg = LoadError();
    EXPECT_NE(msg.find("general.xml"), std::string::npos) << msg;
}

TEST_F(CatalogReaderTest, ATextSplitByACommentOrACdataSectionIsReadWhole) {
    tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {"p.xml"})));
    // The parser delivers such a text in several pieces, and taking just the first would give "MP"
    // for the name. Characters in the CDATA section are kept literally, so the b tags stay part of
    // the description. The empty icon and catalog elements are accepted.
    tree_.Put("p.xml",
              "<p unique_id='u'><name>MP<!-- 注释 -->4</name><full_name>f</full_name>"
              "<desc>第一行<![CDATA[<b>&</b>]]>第二行</desc><icon/><catalog/>"
              "<ext_name items='mp4'>m<!-- x -->p4</ext_name></p>");
    const TProfile& p = OnlyProfile();
    EXPECT_EQ(p.Name, "MP4");
    EXPECT_EQ(p.Desc, "第一行<b>&</b>第二行");
    EXPECT_EQ(p.ExtName, "mp4");
}

// Catalogs written on Chinese systems are often in GB2312, GBK or GB18030:
// they are converted; a name the converter does not know ends the load.
TEST_F(CatalogReaderTest, FilesInTheChineseEncodingsAreConverted) {
    auto declared = [&](const std::string& enc, const std::string& view) {
        std::string s = GeneralXml(CategoryXml("c", "0", view, {"p.xml"}));
        // Changes only the label in the XML declaration, five characters long. The caption must
        // already be in the bytes of that encoding, and the rest of the file has to be plain ASCII
        // to be read the same in all of them.
        s.replace(s.find("UTF-8"), 5, enc);
        return s;
    };
    struct Case {
        const char* encoding;
        std::string bytes;  // the caption in that encoding
        std::string text;   // and as it is stored
    };
    // The same name is tried with captions as raw bytes and as the UTF-8 text they must become.
    // One row spells its encoding in lower case, and the GB18030 row adds the euro sign, A2 E3,
    // which GB2312 lacks.
    const Case cases[] = {
        {"GB2312", "\xB7\xD6\xC0\xE0", "分类"},
        {"gbk", "\xCA\xD3\xC6\xB5", "视频"},
        {"GB18030", "\xCA\xD3\xC6\xB5\xA2\xE3", "视频€"},
        {"windows-1252", "caf\xE9", "café"},
        {"ISO-8859-1", "caf\xE9", "café"},
    };
    for (const Case& c : cases) {
        std::string profile = ProfileXml("P", "");
        profile.replace(profile.find("UTF-8"), 5, c.encoding);
        // The helper's Chinese description is UTF-8 and would not fit the newly declared encoding,
        // so it is replaced with ASCII. The length is taken from a string because replace counts
        // bytes, not characters. If the helper's text changes, find gives npos and replace throws.
        profile.replace(profile.find("第一行\n第二行"), std::string("第一行\n第二行").size(), "d");
        // The closing tag is part of the search, to hit the full name and no other text, but not
        // of the replaced length, so it stays in the file.
        profile.replace(profile.find(" 视频</full_name>"), std::string(" 视频").size(),
                        " " + c.bytes);
        tree_.Put("p.xml", profile);
        tree_.Put("general.xml", declared(c.encoding, c.bytes));
        const TGeneral& g = Load();
        EXPECT_EQ(g.Catalogs.at(0).Adp->ViewName, c.text) << c.encoding;
        EXPECT_EQ(g.Catalogs.at(0).Adp->Profiles.at(0)->FullName, "P " + c.text) << c.encoding;
    }
    tree_.Put("general.xml", declared("x-no-such-encoding", "c"));
    std::string msg = LoadError();
    EXPECT_NE(msg.find(tree_.ProfileDir() + "general.xml"), std::string::npos) << msg;
    // The unknown name is repeated in the message, in quotes and next to the file, so the user can
    // see which declaration to look at.
    EXPECT_NE(msg.find("unsupported encoding \"x-no-such-encoding\""), std::string::npos) << msg;
    // Bytes that are not text of the declared encoding name the place.
    tree_.Put("general.xml", declared("GB2312", "\xFF\xFF"));
    // FF cannot begin a character in GB2312, so the name of the encoding is known but the
    // conversion fails. The test leaves the byte position open.
    msg = LoadError();
    EXPECT_NE(msg.find("not valid GB2312 text at byte"), std::string::npos) << msg;
}

TEST_F(CatalogReaderTest, HrefsWithBackslashesNameTheSameFiles) {
    // The doubled backslash is a single one in the file. It must act as a folder separator, as the
    // file is written with a forward slash below.
    tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {"profile\\p.xml"})));
    tree_.Put("profile/p.xml",
              ProfileXml("P",
                         "<vcodec default='V'><entry name='V' href='video\\v.xml'/></vcodec>"
                         "<acodec default='A'><entry name='A' href='audio\\a.xml'/></acodec>"));
    // Hrefs inside profile/p.xml are resolved from the folder of the catalog and not from the
    // folder of p.xml, so the codec files lie in video and audio beside the profile folder.
    tree_.Put("video/v.xml", VideoCodecXml("<codec>libx264</codec>"));
    tree_.Put("audio/a.xml", AudioCodecXml("<codec>aac</codec>"));
    const TProfile& p = OnlyProfile();
    EXPECT_EQ(p.VideoCodecs.at(0)->Codec, "libx264");
    EXPECT_EQ(p.AudioCodecs.at(0)->Codec, "aac");
}

// What a device decodes, added to the format: the codec file gives it and an
// entry may override it; files that leave it out read as before.
TEST_F(CatalogReaderTest, DeviceSettingsComeFromTheCodecFileOrTheEntry) {
    // Three video entries on two codec files: the first takes v.xml as it is, the second overrides
    // most of it, and the third uses a codec file without the added elements.
    OneProfile(
        "<vcodec default='plain'><entry name='plain' href='v.xml'/>"
        "<entry name='device' href='v.xml'>"
        "<zoom items='适应尺寸,拉伸' item_data='fit,stretch'>fit</zoom>"
        "<codec_profile>baseline</codec_profile><level>3.0</level>"
        "<max_frame_rate>30</max_frame_rate><codec_tag>avc1</codec_tag>"
        "<copy codecs='h264,hevc'>auto</copy></entry>"
        "<entry name='old' href='old.xml'/></vcodec>"
        "<acodec default='A'><entry name='A' href='a.xml'/>"
        "<entry name='B' href='a.xml'><copy>0</copy></entry></acodec>");
    tree_.Put("v.xml",
              VideoCodecXml("<codec>libx264</codec>"
                            "<zoom items='拉伸,保持比例' item_data='stretch,letterbox'>"
                            "letterbox</zoom><level items='auto,4.1'>auto</level>"
                            "<pix_fmt>yuv420p</pix_fmt><codec_profile>high</codec_profile>"));
    tree_.Put("old.xml", VideoCodecXml(kFullVideo));
    tree_.Put("a.xml", AudioCodecXml("<codec>aac</codec><copy codecs='aac'>auto</copy>"));
    const TProfile& p = OnlyProfile();
    const TVideoCodc& plain = *p.VideoCodecs.at(0);
    EXPECT_EQ(plain.PixFmt, "yuv420p");
    EXPECT_EQ(plain.CodecProfile, "high");
    EXPECT_EQ(plain.Level, "auto");
    EXPECT_EQ(plain.Zoom, "letterbox");
    EXPECT_EQ(plain.MaxFrameRate, "");
    // With no copy element in the file or the entry, the flag is false and the codec list is
    // absent, not empty.
    EXPECT_FALSE(plain.CopySource);
    EXPECT_FALSE(plain.CopyCodecs);

    const TVideoCodc& device = *p.VideoCodecs.at(1);
    // The entry does not mention the pixel format, so the value of the codec file remains while
    // its neighbours are replaced.
    EXPECT_EQ(device.PixFmt, "yuv420p");
    EXPECT_EQ(device.CodecProfile, "baseline");
    // The value 3.0 is accepted although the list holds only auto and 4.1; an override is not
    // checked against the choices.
    EXPECT_EQ(device.Level, "3.0");
    ASSERT_TRUE(device.LevelItems);  // the codec file's list stays
    EXPECT_EQ(device.LevelItems->Items(), (std::vector<std::string>{"auto", "4.1"}));
    EXPECT_EQ(device.Zoom, "fit");
    // This entry gives both attributes, so the lists are replaced as a pair, as with the size.
    EXPECT_EQ(device.ZoomValues->Items(), (std::vector<std::string>{"fit", "stretch"}));
    EXPECT_EQ(device.MaxFrameRate, "30");
    EXPECT_EQ(device.CodecTag, "avc1");
    // The text "auto" turns the flag on; the codecs attribute of the same element fills the list.
    EXPECT_TRUE(device.CopySource);
    ASSERT_TRUE(device.CopyCodecs);
    EXPECT_EQ(device.CopyCodecs->Items(), (std::vector<std::string>{"h264", "hevc"}));

    const TVideoCodc& old = *p.VideoCodecs.at(2);
    // Elements missing from the codec file read as empty strings and do not stop the load.
    EXPECT_EQ(old.PixFmt, "");
    EXPECT_EQ(old.CodecProfile, "");
    EXPECT_EQ(old.Level, "4.1");
    EXPECT_EQ(old.Zoom, "letterbox");
    EXPECT_FALSE(old.CopySource);

    EXPECT_TRUE(p.AudioCodecs.at(0)->CopySource);
    EXPECT_EQ(p.AudioCodecs.at(0)->CopyCodecs->Items(), (std::vector<std::string>{"aac"}));
    // The entry's "0" turns off what the codec file had turned on with "auto", so a single entry
    // can opt out of copying.
    EXPECT_FALSE(p.AudioCodecs.at(1)->CopySource);
}

// A required element or attribute that is missing: the message names the file and the item.
struct MissingCase {
    // Serves as the test's description in failure messages.
    const char* what;
    const char* general;  // "" for the standard catalog
    const char* profile;  // the whole profile file, or "" for a good one with the entries below
    // An empty string here or in audio selects a minimal codec file that loads, so a row spells
    // out only the file that is meant to be faulty.
    const char* video;
    const char* audio;
    const char* file;  // the file the message must name
    // Given without quotes; the test adds them before searching.
    const char* item;  // the name it must mention
};

// Defined once more for this struct, so that the rows of this table also appear by their
// description.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.what; }

class MissingItemTest : public CatalogReaderTest,
                        public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingItemTest, EndsTheLoadNamingFileAndItem) {
    const MissingCase& c = GetParam();
    // Looking at the first character tells whether the string is empty. Every file is written for
    // every row, so the load cannot fail over an absent file and hide the fault under test.
    tree_.Put("general.xml", *c.general ? std::string(c.general)
                                        : GeneralXml(CategoryXml("c", "0", "c", {"p.xml"})));
    tree_.Put("p.xml",
              *c.profile
                  ? std::string(c.profile)
                  : ProfileXml("P",
                               "<vcodec default='v'><entry name='v' href='v.xml'/></vcodec>"
                               "<acodec default='a'><entry name='a' href='a.xml'/></acodec>"));
    tree_.Put("v.xml", *c.video ? std::string(c.video) : VideoCodecXml("<codec>mpeg4</codec>"));
    tree_.Put("a.xml", *c.audio ? std::string(c.audio) : AudioCodecXml("<codec>mp2</codec>"));
    std::string msg = LoadError();
    EXPECT_NE(msg.find(tree_.ProfileDir() + c.file), std::string::npos) << c.what << ": " << msg;
    // The quotes keep a short name from matching inside a longer one: without them "name" would
    // also be found in viewname or full_name, and "codec" in vcodec.
    EXPECT_NE(msg.find(std::string("\"") + c.item + "\""), std::string::npos)
        << c.what << ": " << msg;
}

// Each row lacks one required item and is complete up to that point, so that the reader gets as
// far as the fault being tested. A size in a codec file must have both attributes, and here one
// without item_data ends the load, whereas in a profile entry the same omission only leaves the
// lists as they were. When a new item becomes required, the earlier rows need it too, or they may
// fail for the wrong reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingItemTest,
    ::testing::Values(
        MissingCase{"catalog name", "<g><catalog/></g>", "", "", "", "general.xml", "name"},
        MissingCase{"catalog element", "<g><name>x</name></g>", "", "", "", "general.xml",
                    "catalog"},
        MissingCase{"category viewname",
                    "<g><name>x</name><catalog><c name='a' icon='0'/></catalog></g>", "", "", "",
                    "general.xml", "viewname"},
        MissingCase{
            "profile href",
            "<g><name>x</name><catalog><c name='a' icon='0' viewname='v'><p/></c></catalog></g>",
            "", "", "", "general.xml", "href"},
        MissingCase{"unique_id", "",
                    "<p><name>n</name><full_name>f</full_name><desc/><icon/><catalog/>"
                    "<ext_name items='a'>a</ext_name></p>",
                    "", "", "p.xml", "unique_id"},
        MissingCase{"full_name", "",
                    "<p unique_id='u'><name>n</name><desc/><icon/><catalog/>"
                    "<ext_name items='a'>a</ext_name></p>",
                    "", "", "p.xml", "full_name"},
        MissingCase{"ext_name items", "",
                    "<p unique_id='u'><name>n</name><full_name>f</full_name><desc/><icon/>"
                    "<catalog/><ext_name>a</ext_name></p>",
                    "", "", "p.xml", "items"},
        MissingCase{"vcodec default", "",
                    "<p unique_id='u'><name>n</name><full_name>f</full_name><desc/><icon/>"
                    "<catalog/><ext_name items='a'>a</ext_name><vcodec/></p>",
                    "", "", "p.xml", "default"},
        MissingCase{
            "video entry name", "",
            "<p unique_id='u'><name>n</name><full_name>f</full_name><desc/><icon/>"
            "<catalog/><ext_name items='a'>a</ext_name><vcodec default='v'><e href='v.xml'/>"
            "</vcodec></p>",
            "", "", "p.xml", "name"},
        MissingCase{"vcodec of the codec file", "", "", "<video><codec>x</codec></video>", "",
                    "v.xml", "vcodec"},
        MissingCase{"codec of the codec file", "", "", "<video><vcodec/></video>", "", "v.xml",
                    "codec"},
        MissingCase{"size item_data", "", "",
                    "<video><vcodec><codec>x</codec><size items='a'>a</size></vcodec></video>", "",
                    "v.xml", "item_data"},
        MissingCase{"zoom items", "", "",
                    "<video><vcodec><codec>x</codec><zoom item_data='a'>a</zoom></vcodec></video>",
                    "", "v.xml", "items"},
        MissingCase{"audio codec", "", "", "", "<audio><acodec/></audio>", "a.xml", "codec"},
        MissingCase{
            "channels item_data", "", "", "",
            "<audio><acodec><codec>x</codec><channels items='a'>1</channels></acodec></audio>",
            "a.xml", "item_data"}));

}  // namespace
}  // namespace zv
