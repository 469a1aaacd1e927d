// The option dispatcher and the option text.

#include <string>
#include <vector>

#include "engine/engine_fixture.h"

namespace zv::test {
namespace {

// Feeds options to a TFFmpeg by name and value through SetOption, or as lines of text through
// ParseOptionText, and then reads the task's fields. Settings build up on the task from call to
// call, so the order of calls inside a test matters, and table tests reset the task between rows.
// Refused values are checked by the text of the exception, ignored ones by the field keeping its
// earlier value.
class Options : public EngineTest {};

// Builds a comma-separated list counting from 1, so Numbers(3) is "1,2,3" and the entry at
// position i holds i + 1.
std::string Numbers(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(i + 1);
    return s;
}

struct FailCase {
    const char* name;
    std::string value;
    std::string message;
};

// The whole message is compared. ErrorOf returns an empty string when nothing is thrown, so a
// value that is wrongly accepted fails its row as well.
TEST_F(Options, RefusedValuesRaiseTheirMessages) {
    const std::string crop2nd = "Remember to crop first and scale second.";
    // Several rows sit on a limit. Stream indexes run from 0 to 19, so 20 and -1 are both refused.
    // qscale excludes 0 and allows up to 255. Matrix positions count from 0, so a list of 63
    // numbers breaks off at coefficient 62 and "1,2,3" at coefficient 2.
    const std::vector<FailCase> cases = {
        {"metadata", "title", "Missing ="},
        {"itsscale", "20:1", "stream index over MAX_STREAMS(20)"},
        {"itsscale", "-1:2", "stream index over MAX_STREAMS(20)"},
        {"aspect", "16:0", "Incorrect aspect ratio specification."},
        {"aspect", "abc", "Incorrect aspect ratio specification."},
        {"aspect", "0", "Incorrect aspect ratio specification."},
        {"threads", "2", "TODO: option - threads"},
        {"padtop", "10", "Please use vfilters=pad"},
        {"padbottom", "10", "Please use vfilters=pad"},
        {"padleft", "10", "Please use vfilters=pad"},
        {"padright", "10", "Please use vfilters=pad"},
        {"padcolor", "000000", "Please use vfilters=pad"},
        // No input and no size yet: the frame is 0x0.
        {"croptop", "10",
         "Vertical crop dimensions are outside the range of the original image.\n" + crop2nd},
        {"cropbottom", "1",
         "Vertical crop dimensions are outside the range of the original image.\n" + crop2nd},
        {"cropleft", "10",
         "Horizontal crop dimensions are outside the range of the original image.\n" + crop2nd},
        {"cropright", "1",
         "Horizontal crop dimensions are outside the range of the original image.\n" + crop2nd},
        {"pass", "3", "pass number can be only 1 or 2"},
        {"pass", "0", "pass number can be only 1 or 2"},
        {"qscale", "0", "qscale must be > 0.0 and <= 255"},
        {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
        {"intra_matrix", Numbers(63), "Syntax error in matrix \"" + Numbers(63) + "\" at coeff 62"},
        {"inter_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
        {"r", "fast", "Incorrect frame rate"},
        {"s", "huge", "Incorrect frame size"},
        {"pix_fmt", "nonesuch", "Unknown pixel format requested: nonesuch"},
        {"vtag", "abc", "video tag parameter must be 4 chars"},
        {"atag", "abcde", "audio tag parameter must be 4 chars"},
        {"stag", "a", "subtitle tag parameter must be 4 chars"},
        {"streamid", "3",
         "Invalid value \"3\" for option \"streamid\", required syntax is \"index:value\""},
        {"streamid",
         "3:", "Invalid value \"3:\" for option \"streamid\", required syntax is \"index:value\""},
        {"vbsf", "nonesuch=x", "Unknown bitstream filter nonesuch=x"},
        {"absf", " nonesuch", "Unknown bitstream filter nonesuch"},
        {"t", "soon", "Invalid duration specification for t: soon"},
        {"ss", "1:xx", "Invalid duration specification for ss: 1:xx"},
        {"itsoffset", "later", "Invalid duration specification for itsoffset: later"},
        {"timestamp", "someday", "Invalid date specification for timestamp: someday"},
        {"target", "pal-cdi", "Unknown target type"},
        {"target", "dvd", "frame_rate is invalid."},
        {"newvideo", "", "At least one output file must be specified"},
        {"newaudio", "", "At least one output file must be specified"},
        {"newsubtitle", "", "At least one output file must be specified"},
        {"vpre", "fast", "Preset \"fast\" not found"},
        {"vframes", "many", "'many' is not a valid integer value"},
        {"vhook", "/nonexistent/hook.so",
         "Failed to add video hook function: /nonexistent/hook.so"},
        {"muxdelay", "1,5", "'1,5' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        // Each row needs an untouched task: the crop rows count on a 0x0 frame, and the dvd target
        // on no frame rate being known.
        task_.ResetTask();
        EXPECT_EQ(ErrorOf([&] { task_.SetOption(c.name, c.value); }), c.message)
            << c.name << "=" << c.value;
    }
}

TEST_F(Options, AcceptedAndIgnoredOptionsOnlyLog) {
    // These names are accepted without effect, and the log line has to carry the name that was
    // given.
    for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols",
                             "filters", "i", "y", "benchmark"}) {
        EXPECT_NO_THROW(task_.SetOption(name, "1")) << name;
        EXPECT_TRUE(Logged(llInfo, std::string("Do nothing: option - ") + name)) << name;
    }
    EXPECT_NO_THROW(task_.SetOption("timelimit", "10"));
    EXPECT_TRUE(Logged(llWarning, "Warning: -timelimit not implemented on Windows"));
}

// "copy" sets the copy flag and clears the codec name. Naming a codec afterwards fills in the name
// again but leaves the flag set, so the two fields are not mutually exclusive.
TEST_F(Options, CodecCopyFlags) {
    task_.SetOption("vcodec", "mpeg4");
    task_.SetOption("vcodec", "copy");
    EXPECT_TRUE(task_.VideoCopy);
    EXPECT_EQ(task_.VideoCodecName, "");
    task_.SetOption("vcodec", "mpeg4");
    EXPECT_TRUE(task_.VideoCopy);
    EXPECT_EQ(task_.VideoCodecName, "mpeg4");
    task_.SetOption("vcodec", "");  // empty: ignored
    EXPECT_EQ(task_.VideoCodecName, "mpeg4");

    task_.SetOption("acodec", "copy");
    task_.SetOption("scodec", "copy");
    EXPECT_TRUE(task_.AudioCopy);
    EXPECT_TRUE(task_.SubtitleCopy);
    EXPECT_EQ(task_.AudioCodecName, "");
}

// "x=y=z" becomes the key x with the value y=z. "title=" is valid and stores an empty value,
// whereas "title" with no equals sign is refused. Entries keep the order in which they were given.
TEST_F(Options, MetadataSplitsAtTheFirstEquals) {
    task_.SetOption("metadata", "x=y=z");
    task_.SetOption("metadata", "title=");
    ASSERT_EQ(task_.PendingMetadata.size(), 2u);
    EXPECT_EQ(task_.PendingMetadata[0], std::make_pair(std::string("x"), std::string("y=z")));
    EXPECT_EQ(task_.PendingMetadata[1], std::make_pair(std::string("title"), std::string()));
}

TEST_F(Options, AspectForms) {
    struct Row {
        const char* value;
        double expected;
    };
    // A negative expected value marks a row that must be refused. The others may be written as a
    // ratio or as a plain number, so 16:9 and 1.7777 are both accepted.
    for (const Row& r : {Row{"16:9", 16.0 / 9}, Row{"4:3", 4.0 / 3}, Row{"1.7777", 1.7777},
                         Row{"x:2", -1}, Row{"2.35", 2.35}}) {
        task_.ResetTask();
        if (r.expected < 0) {
            EXPECT_EQ(ErrorOf([&] { task_.SetOption("aspect", r.value); }),
                      "Incorrect aspect ratio specification.");
        } else {
            task_.SetOption("aspect", r.value);
            EXPECT_NEAR(task_.FrameAspectRatio, r.expected, 1e-9) << r.value;
        }
    }
}

TEST_F(Options, NamesAreExactButOptionTextIsLowerCased) {
    // SetOption compares names exactly, and a name it does not know raises nothing, so the only
    // sign of the mismatch is that the codec name stays empty. ParseOptionText lower-cases the
    // name first, and the same line then works.
    EXPECT_NO_THROW(task_.SetOption("Vcodec", "mpeg4"));
    EXPECT_EQ(task_.VideoCodecName, "");
    task_.ParseOptionText("Vcodec=mpeg4", true);
    EXPECT_EQ(task_.VideoCodecName, "mpeg4");
    // Values keep their case.
    task_.ParseOptionText("VLANG=ENG", true);
    EXPECT_EQ(task_.VideoLanguage, "ENG");
}

TEST_F(Options, OptionTextSeparators) {
    // The text uses every accepted separator once: the <CRLF> marker, CR LF, a lone CR and a lone
    // LF. The spaces in front of the first name are dropped.
    task_.ParseOptionText("  b=800000<CRLF>ar=22050\r\nac=1\rvn\n", true);
    EXPECT_EQ(task_.Options().CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 800000);
    EXPECT_EQ(task_.AudioSampleRate, 22050);
    EXPECT_EQ(task_.AudioChannels, 1);
    EXPECT_TRUE(task_.VideoDisable);  // a line without "=" is a name with an empty value
}

TEST_F(Options, OptionTextSkipsAndRestricts) {
    // With false as the second argument, codec, size, filter, preset and new-stream lines are
    // passed over. They are not even tried: vpre=nonesuch would raise for a missing preset, and
    // newvideo for a missing output file. The second call passes true, and the same kinds of line
    // take effect.
    task_.ParseOptionText(
        "vcodec=mpeg4\ns=320x240\nacodec=mp2\nscodec=mov_text\n"
        "vf=scale=10:10\nvfilters=hflip\nvpre=nonesuch\napre=x\nspre=y\n"
        "newvideo=\nnewaudio=\nnewsubtitle=",
        false);
    EXPECT_EQ(task_.VideoCodecName, "");
    EXPECT_EQ(task_.AudioCodecName, "");
    EXPECT_EQ(task_.SubtitleCodecName, "");
    EXPECT_EQ(task_.VideoWidth, 0);
    EXPECT_EQ(task_.VideoFilters, "");
    task_.ParseOptionText("vcodec=mpeg4<CRLF>s=320x240<CRLF>acodec=mp2", true);
    EXPECT_EQ(task_.VideoCodecName, "mpeg4");
    EXPECT_EQ(task_.AudioCodecName, "mp2");
    EXPECT_EQ(task_.VideoWidth, 320);
    EXPECT_EQ(task_.VideoHeight, 240);
}

// Lines are applied one by one and nothing is rolled back. vlang=a stays in force, pass=9 raises,
// and alang=b is never reached.
TEST_F(Options, AnExceptionEndsTheOptionText) {
    EXPECT_EQ(ErrorOf([&] { task_.ParseOptionText("vlang=a\npass=9\nalang=b", true); }),
              "pass number can be only 1 or 2");
    EXPECT_EQ(task_.VideoLanguage, "a");
    EXPECT_EQ(task_.AudioLanguage, "");
}

TEST_F(Options, CropActsOnTheKnownFrameSize) {
    // The size comes first because every crop is checked against the current frame and then
    // shrinks it: 240 - 10 = 230 lines and 320 - 20 = 300 columns.
    task_.SetOption("s", "320x240");
    task_.SetOption("croptop", "10");
    task_.SetOption("cropbottom", "0");  // ignored
    task_.SetOption("cropleft", "20");
    EXPECT_EQ(task_.CropTop, 10);
    EXPECT_EQ(task_.CropBottom, 0);
    EXPECT_EQ(task_.CropLeft, 20);
    EXPECT_EQ(task_.VideoHeight, 230);
    EXPECT_EQ(task_.VideoWidth, 300);
    EXPECT_TRUE(Logged(llWarning, "CropXXX is deprecated in favor of the crop avfilter"));
    // The check uses the width that is left, not the original 320: cropping 300 from 300 would
    // leave no picture.
    EXPECT_EQ(ErrorOf([&] { task_.SetOption("cropright", "300"); }),
              "Horizontal crop dimensions are outside the range of the original image.\n"
              "Remember to crop first and scale second.");
}

TEST_F(Options, MatricesTakeSixtyFourCoefficients) {
    task_.SetOption("intra_matrix", Numbers(64));
    ASSERT_TRUE(task_.IntraMatrix);
    EXPECT_EQ((*task_.IntraMatrix)[0], 1);
    EXPECT_EQ((*task_.IntraMatrix)[63], 64);
    // Reuse starts from zero: only the given numbers count.
    task_.SetOption("intra_matrix", std::string(63, ','));
    EXPECT_EQ((*task_.IntraMatrix)[63], 0);
    // The two matrices are stored apart; setting the intra one leaves the inter one unset.
    EXPECT_FALSE(task_.InterMatrix);
}

TEST_F(Options, PassAndValueKinds) {
    task_.SetOption("pass", "2");
    EXPECT_EQ(task_.Pass, 2);
    struct BoolRow {
        const char* value;
        bool expected;
    };
    // Of these values only "0" switches the flag off. An empty value and even "no" switch it on.
    for (const BoolRow& r :
         {BoolRow{"", true}, BoolRow{"1", true}, BoolRow{"no", true}, BoolRow{"0", false}}) {
        task_.SetOption("vn", r.value);
        EXPECT_EQ(task_.VideoDisable, r.expected) << '"' << r.value << '"';
    }
    task_.SetOption("copyts", "0");  // whatever the value
    task_.SetOption("xerror", "0");
    EXPECT_TRUE(task_.CopyTs);
    EXPECT_TRUE(task_.ExitOnError);
    // The value does not fit in 32 bits, so the size limit must be parsed and stored as a 64-bit
    // number.
    task_.SetOption("fs", "5000000000");
    EXPECT_EQ(task_.LimitFileSize, 5000000000LL);
    // Integer values may be written in hexadecimal: 0x10 is 16.
    task_.SetOption("vframes", "0x10");
    EXPECT_EQ(task_.MaxVideoFrames, 16);
    task_.SetOption("muxdelay", "0.25");
    EXPECT_DOUBLE_EQ(task_.MuxMaxDelay, 0.25);
    task_.SetOption("ar", "0");  // ignored
    EXPECT_EQ(task_.AudioSampleRate, 44100);
}

TEST_F(Options, AnUnknownLogLevelIsAConversionError) {
    // The level belongs to the shared default logger and not to the task, so it would outlast this
    // test; SetUp sets it to llDebug again before the next one.
    task_.SetOption("loglevel", "error");
    EXPECT_EQ(TFFLogger::Default().LogLevel(), llError);
    try {
        // A word that is no known level is tried as a number, which is why the message speaks of
        // an integer value.
        task_.SetOption("loglevel", "loud");
        ADD_FAILURE() << "no exception";
    } catch (const ConvertException& e) {
        EXPECT_STREQ(e.what(), "'loud' is not a valid integer value");
    }
    // One stray character after a valid level name is enough for the same error, this time through
    // option text, and the level set earlier stays.
    EXPECT_THROW(task_.ParseOptionText("loglevel=error`", true), ConvertException);
    EXPECT_EQ(TFFLogger::Default().LogLevel(), llError);
}

TEST_F(Options, TimesAndDates) {
    // Times are stored in microseconds, so 2.5 seconds become 2500000. The t option sets the
    // recording time and the total duration together.
    task_.SetOption("t", "00:00:02.5");
    EXPECT_EQ(task_.RecordingTime, 2500000);
    EXPECT_EQ(task_.TotalDuration, 2500000);
    task_.SetOption("ss", "1.5");
    EXPECT_EQ(task_.StartTime, 1500000);
    task_.SetOption("itsoffset", "-2");
    EXPECT_EQ(task_.InputTsOffset, -2000000);
    // One minute and 40.6 seconds after the epoch is 100.6 seconds, which is rounded to 101 and
    // not cut to 100.
    task_.SetOption("timestamp", "1970-01-01 00:01:40.6Z");
    EXPECT_EQ(task_.RecordingTimestamp, 101);
    // AV_NOPTS_VALUE stands for "no time given", and both setters leave the earlier value alone.
    task_.SetStartTime(AV_NOPTS_VALUE);
    EXPECT_EQ(task_.StartTime, 1500000);
    task_.SetRecordingTime(AV_NOPTS_VALUE);
    EXPECT_EQ(task_.RecordingTime, 2500000);
}

TEST_F(Options, StreamMapsAndIds) {
    // A map names a file and a stream, optionally followed by the file and stream to synchronise
    // with. When the second pair is absent, the first is used for both.
    task_.SetOption("map", "0:1");
    task_.SetOption("map", "1.0:0.2");
    // The usual C prefixes apply to both numbers: 0x1 is 1, and 010 is octal for 8.
    task_.SetOption("map", "0x1:010");
    ASSERT_EQ(task_.StreamMaps.size(), 3u);
    auto eq = [](const TStreamMap& m, int a, int b, int c, int d) {
        return m.FileIndex == a && m.StreamIndex == b && m.SyncFileIndex == c &&
               m.SyncStreamIndex == d;
    };
    EXPECT_TRUE(eq(task_.StreamMaps[0], 0, 1, 0, 1));
    EXPECT_TRUE(eq(task_.StreamMaps[1], 1, 0, 0, 2));
    EXPECT_TRUE(eq(task_.StreamMaps[2], 1, 8, 1, 8));
    // The output file comes first and the input file second.
    task_.SetOption("map_meta_data", "1:0");
    ASSERT_EQ(task_.MetaDataMaps.size(), 1u);
    EXPECT_EQ(task_.MetaDataMaps[0].OutFile, 1);
    EXPECT_EQ(task_.MetaDataMaps[0].InFile, 0);
    // The form is index:value, so entry 1 of the table receives 0x20, which is 32. Index 20 lies
    // just past the last entry and is refused.
    task_.SetOption("streamid", "1:0x20");
    EXPECT_EQ(task_.StreamIdTable[1], 32);
    EXPECT_EQ(ErrorOf([&] { task_.SetOption("streamid", "20:1"); }),
              "stream index over MAX_STREAMS(20)");
}

// Each call fills the entry of its own stream index, so setting stream 3 leaves the scale of
// stream 0 in place.
TEST_F(Options, ItsscaleIsKeptForTheNextInput) {
    task_.SetOption("itsscale", "0:2.5");
    task_.SetOption("itsscale", "3:0.5");
    EXPECT_DOUBLE_EQ(task_.PendingTsScale[0], 2.5);
    EXPECT_DOUBLE_EQ(task_.PendingTsScale[3], 0.5);
}

TEST_F(Options, FormatTagsFiltersAndPixelFormats) {
    task_.SetOption("f", "");
    EXPECT_EQ(task_.PendingFormat, "");
    // The old format name is replaced by image2, and a separate flag remembers that pgmyuv was
    // asked for.
    task_.SetOption("f", "pgmyuv");
    EXPECT_EQ(task_.PendingFormat, "image2");
    EXPECT_TRUE(task_.PgmyuvMode);
    EXPECT_TRUE(Logged(llInfo, "pgmyuv format is deprecated, use image2"));

    task_.SetOption("vtag", "XVID");
    EXPECT_EQ(task_.VideoTag, MKTAG('X', 'V', 'I', 'D'));

    task_.SetOption("vbsf", "h264_mp4toannexb");
    // Only the part before the equals sign is looked up, so "null=ignored" finds the filter null.
    // An empty filter name adds nothing, which leaves two entries.
    task_.SetOption("vbsf", "null=ignored");
    task_.SetOption("vbsf", "=x");  // ignored
    ASSERT_EQ(task_.VideoBitstreamFilters.size(), 2u);
    EXPECT_STREQ(task_.VideoBitstreamFilters[1]->name, "null");

    task_.SetOption("pix_fmt", "yuv422p");
    EXPECT_EQ(task_.FramePixFmt, AV_PIX_FMT_YUV422P);
    // "list" writes the known pixel formats to the log instead of choosing one.
    task_.SetOption("pix_fmt", "list");
    EXPECT_TRUE(LoggedContaining("yuv420p"));
    task_.SetOption("sample_fmt", "s16");
    EXPECT_EQ(task_.AudioSampleFmt, AV_SAMPLE_FMT_S16);

    task_.SetOption("vf", "hflip");
    // An empty value is ignored and does not clear the filters, so hflip from the line above
    // stays. vf and vfilters write the same field.
    task_.SetOption("vfilters", "");
    EXPECT_EQ(task_.VideoFilters, "hflip");
    // Frame rates may be given by name, and ntsc is the exact fraction 30000/1001, about 29.97
    // frames a second.
    task_.SetOption("r", "ntsc");
    EXPECT_EQ(task_.FrameRate.num, 30000);
    EXPECT_EQ(task_.FrameRate.den, 1001);
}

TEST_F(Options, BitRatesGoToTheCodecOptionsAndWarnWhenTiny) {
    task_.SetOption("ab", "96000");
    EXPECT_EQ(task_.Options().CodecContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 96000);
    // Log lines pile up during a test, so the absence of the warning has to be checked before the
    // tiny rate below produces it.
    EXPECT_FALSE(LoggedContaining("bitrate parameter is set too low"));
    task_.SetOption("b", "500");
    EXPECT_EQ(task_.Options().CodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 500);
    EXPECT_TRUE(Logged(llWarning,
                       "WARNING: The bitrate parameter is set too low. It takes "
                       "bits/s as argument, not kbits/s"));
}

TEST_F(Options, UnknownNamesGoQuietlyToTheGenericOptions) {
    // SetOption swallows the failure for an unknown name. SetGenericOption reports it through its
    // result, which is the way to tell whether a name was taken.
    EXPECT_NO_THROW(task_.SetOption("nonesuch", "1"));
    EXPECT_FALSE(task_.SetGenericOption("nonesuch", "1"));
    EXPECT_TRUE(task_.SetGenericOption("g", int64_t{48}));
    EXPECT_EQ(task_.Options().CodecContext(AVMEDIA_TYPE_VIDEO)->gop_size, 48);
}

TEST_F(Options, ResetTaskRestoresEveryDefault) {
    task_.ParseOptionText(
        "vcodec=mpeg4<CRLF>s=320x240<CRLF>ar=8000<CRLF>vol=512<CRLF>"
        "v=3<CRLF>map=0:0<CRLF>metadata=a=b<CRLF>muxpreload=2",
        true);
    // An earlier run that could not start left its error and ended.
    task_.StartRun(false);
    // These two checks show that the failed start did leave its marks; without them, finding the
    // marks gone after the reset would prove nothing.
    ASSERT_TRUE(task_.Error());
    ASSERT_TRUE(task_.Terminated());
    task_.Join = true;
    // The reset has to clear both the options parsed above and the state of the run, including
    // Join, which was set directly.
    task_.ResetTask();
    EXPECT_FALSE(task_.Error());
    EXPECT_EQ(task_.ErrorMessage(), "");
    EXPECT_FALSE(task_.Running());
    EXPECT_FALSE(task_.Terminated());
    EXPECT_FALSE(task_.Join);
    EXPECT_EQ(task_.VideoCodecName, "");
    EXPECT_EQ(task_.VideoWidth, 0);
    EXPECT_EQ(task_.AudioSampleRate, 44100);
    EXPECT_EQ(task_.AudioChannels, 2);
    EXPECT_EQ(task_.VolumeFactor, 256);
    EXPECT_EQ(task_.Verbose, 1);
    EXPECT_EQ(task_.ThreadCount, 1);
    EXPECT_TRUE(task_.StreamMaps.empty());
    EXPECT_TRUE(task_.PendingMetadata.empty());
    EXPECT_DOUBLE_EQ(task_.MuxPreload, 0.5);
    EXPECT_DOUBLE_EQ(task_.MuxMaxDelay, 0.7);
    // The largest 64-bit value means that no recording limit is set, while a total duration of -1
    // means that none is known.
    EXPECT_EQ(task_.RecordingTime, INT64_MAX);
    EXPECT_EQ(task_.TotalDuration, -1);
    EXPECT_EQ(task_.AudioQScale, -99999);
}

// A setter given a value outside its range says nothing and keeps the current value. Zero is
// outside the range for the preload and the channel count, but -1 is the value refused for the
// program, the volume and the delay.
TEST_F(Options, DirectSettersCheckTheirRanges) {
    task_.SetProgramId(-1);
    EXPECT_EQ(task_.ProgramId, 0);
    task_.SetProgramId(7);
    EXPECT_EQ(task_.ProgramId, 7);
    task_.SetVolumeFactor(-1);
    EXPECT_EQ(task_.VolumeFactor, 256);
    task_.SetMuxPreload(0);
    task_.SetMuxMaxDelay(-1);
    EXPECT_DOUBLE_EQ(task_.MuxPreload, 0.5);
    EXPECT_DOUBLE_EQ(task_.MuxMaxDelay, 0.7);
    task_.SetAudioChannels(0);
    task_.SetAudioSampleRate(-5);
    EXPECT_EQ(task_.AudioChannels, 2);
    EXPECT_EQ(task_.AudioSampleRate, 44100);
    task_.AddMetadata("k", "v");
    EXPECT_EQ(task_.PendingMetadata.size(), 1u);
}

}  // namespace
}  // namespace zv::test
