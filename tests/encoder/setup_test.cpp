// AddTask and SetOutputFile on real tasks: the records reach the engine in
// their order, failures come back as results with the engine's text.

#include <any>

#include "encoder/encoder_fixture.h"
#include "runtime/ffapi.h"

namespace zv::test {
namespace {

// Sets up encoder tasks from a generated clip and checks, without running an encode in the code
// here, what the option records turned into. A test calls AddTask first, since the index it
// returns is what SetOutputFile and Task need, and then reads the streams, codec contexts and
// flags of that task. Failures show up as -1 or false, with the text in LastErrMsg. googletest
// builds a new fixture for each test, so enc_ starts with no tasks and the first AddTask that
// succeeds gives 0.
class EncoderSetup : public EncoderTest {
  protected:
    void SetUp() override {
        EncoderTest::SetUp();
        src_ = Clip("src.mkv");
    }

    // The encoders chosen for the output's streams of one media type, in order.
    static std::vector<std::string> EncoderNames(TFFmpeg* task, AVMediaType type) {
        // Call this only after an output was set up: at(0) throws while OutputFiles is empty. A
        // stream without an encoder gets "(none)", so it still holds its place in the compared
        // list.
        std::vector<std::string> names;
        for (const auto& s : task->OutputFiles.at(0)->Streams) {
            if (s.Type == type) names.push_back(s.Encoder ? s.Encoder->name : "(none)");
        }
        return names;
    }
    // The pointer leads into the task's own stream list, so it must not outlive the task. It is
    // null when the output has no stream of that type, which callers assert against before they
    // read through it.
    static const TOutputStreamSetup* FirstStream(TFFmpeg* task, AVMediaType type) {
        for (const auto& s : task->OutputFiles.at(0)->Streams)
            if (s.Type == type) return &s;
        return nullptr;
    }

    std::string src_;
    TFFEncoder enc_;
};

TEST_F(EncoderSetup, ExtraAudioStreamsTakeTheirEncodersFromTheLines) {
    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0) << enc_.LastErrMsg();
    TOutputOptions o;
    // Order matters here. The two newaudio lines bring the output to three audio streams, and
    // acodec=aac stands after the first of them, so it changes only the last stream: mp2, mp2,
    // aac.
    o.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=aac<CRLF>newaudio=";
    ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file("out.mkv"), &o)) << enc_.LastErrMsg();
    EXPECT_EQ(EncoderNames(enc_.Task(t), AVMEDIA_TYPE_AUDIO),
              (std::vector<std::string>{"mp2", "mp2", "aac"}));
}

TEST_F(EncoderSetup, VfiltersLineFiltersTheExtraVideoStream) {
    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    // The filter and codec lines stand before the newvideo line they are meant for. The filter's
    // value has an equals sign of its own, so a line's name has to end at the first one.
    o.ExtOptions = "vfilters=scale=80:60<CRLF>vcodec=mpeg4<CRLF>newvideo=";
    ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file("out.mkv"), &o)) << enc_.LastErrMsg();
    EXPECT_EQ(EncoderNames(enc_.Task(t), AVMEDIA_TYPE_VIDEO),
              (std::vector<std::string>{"mpeg4", "mpeg4"}));
    EXPECT_TRUE(enc_.Task(t)->HasFilters);
}

TEST_F(EncoderSetup, NamesAreLowerCasedValuesAreNot) {
    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0);
    TOutputOptions o;
    o.AudioCodec = "mp2";
    // "AB" must act as "ab" to give the bit rate 96000. The second line splits into the name
    // "Metadata" and the value "Title=Mixed Case", whose capitals must survive.
    o.ExtOptions = "AB=96000<CRLF>Metadata=Title=Mixed Case";
    ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file("out.mkv"), &o)) << enc_.LastErrMsg();
    const TOutputStreamSetup* a = FirstStream(enc_.Task(t), AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Codec->bit_rate, 96000);
    // With flags 0 the key lookup ignores case, so it finds the tag however the key was stored.
    // The exact check is the string comparison of the value below.
    AVDictionaryEntry* e =
        ff::av_dict_get(enc_.Task(t)->OutputFiles[0]->Context->metadata, "Title", nullptr, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->value, "Mixed Case");
}

TEST_F(EncoderSetup, RecordFieldsReachTheEngine) {
    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "mp2";
    o.FrameSize = "96x64";
    o.VideoBitrate = 300000;
    o.AudioBitrate = 64000;
    o.AudioSampleRate = 32000;
    o.AudioChannels = 1;
    o.AudioVolume = 384;
    o.GopSize = 7;
    o.Duration = 500000;
    o.StartTime = 100000;
    ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file("out.mkv"), &o)) << enc_.LastErrMsg();
    TFFmpeg* task = enc_.Task(t);
    const TOutputStreamSetup* v = FirstStream(task, AVMEDIA_TYPE_VIDEO);
    const TOutputStreamSetup* a = FirstStream(task, AVMEDIA_TYPE_AUDIO);
    // Fatal on purpose: the checks below read through both pointers.
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->Codec->width, 96);
    EXPECT_EQ(v->Codec->height, 64);
    EXPECT_EQ(v->Codec->bit_rate, 300000);
    EXPECT_EQ(v->Codec->gop_size, 7);
    EXPECT_EQ(a->Codec->bit_rate, 64000);
    EXPECT_EQ(a->Codec->sample_rate, 32000);
    EXPECT_EQ(task->VolumeFactor, 384);
    EXPECT_EQ(task->RecordingTime, 500000);
    // The start time is not taken off the duration: with a start of 100000 the total stays 500000,
    // not 400000.
    EXPECT_EQ(task->TotalDuration, 500000);
    EXPECT_EQ(task->StartTime, 100000);
}

TEST_F(EncoderSetup, TagsAreWrittenOnlyWhenSet) {
    struct Case {
        int year;
        std::string title;
        bool hasYear, hasTitle;
    };
    // Year 0 and year -1 both mean no year tag, and an empty title means no title tag. The middle
    // row also takes a title outside ASCII through unchanged.
    const Case cases[] = {
        {0, "", false, false}, {2020, "片名", true, true}, {-1, "t", false, true}};
    int n = 0;
    for (const Case& c : cases) {
        // A new encoder for each row keeps tasks from adding up, so the index is 0 every time.
        TFFEncoder enc;
        int t = enc.AddTask(src_);
        ASSERT_EQ(t, 0);
        TOutputOptions o;
        o.Metadata.Year = c.year;
        o.Metadata.Title = c.title;
        ASSERT_TRUE(enc.SetOutputFile(t, dir_.file("tags" + std::to_string(n++) + ".mkv"), &o));
        AVDictionary* md = enc.Task(t)->OutputFiles[0]->Context->metadata;
        // av_dict_get returns null for a missing key, so comparing with null turns presence into a
        // bool that can be matched against the row.
        EXPECT_EQ(ff::av_dict_get(md, "year", nullptr, 0) != nullptr, c.hasYear) << c.year;
        AVDictionaryEntry* title = ff::av_dict_get(md, "title", nullptr, 0);
        EXPECT_EQ(title != nullptr, c.hasTitle) << c.title;
        if (title) {
            // The expected side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(title->value, c.title);
        }
    }
}

TEST_F(EncoderSetup, TimestampZeroStampsNowNegativeStampsNothing) {
    for (double ts : {-1.0, 0.0}) {
        TFFEncoder enc;
        int t = enc.AddTask(src_);
        ASSERT_EQ(t, 0);
        TOutputOptions o;
        o.Metadata.Timestamp = ts;
        // Taken before the call, so that the stamp can be checked against a range. Comparing with
        // a single "now" would fail whenever the second turns over during setup.
        int64_t before = std::time(nullptr);
        ASSERT_TRUE(enc.SetOutputFile(t, dir_.file("ts.mkv"), &o));
        int64_t stamp = enc.Task(t)->RecordingTimestamp;
        if (ts < 0) {
            EXPECT_EQ(stamp, 0);
        } else {
            EXPECT_GE(stamp, before);
            EXPECT_LE(stamp, static_cast<int64_t>(std::time(nullptr)));
        }
    }
}

TEST_F(EncoderSetup, BitmapBitsOutsideTheTableCountAs24) {
    // 32, 16 and 15 are kept as given, while 12 and 0 both come out as 24.
    const std::pair<int, int> cases[] = {{12, 24}, {32, 32}, {16, 16}, {15, 15}, {0, 24}};
    for (auto [given, want] : cases) {
        TFFEncoder enc;
        int t = enc.AddTask(src_);
        ASSERT_EQ(t, 0);
        TOutputOptions o;
        o.BitmapBits = given;
        ASSERT_TRUE(enc.SetOutputFile(t, dir_.file("bits.mkv"), &o));
        EXPECT_EQ(enc.Task(t)->HookBitmapBits, want) << given;
    }
}

TEST_F(EncoderSetup, TargetComesFirstAndFallsBackToTheDefaultNorm) {
    // 30 fps is neither PAL nor NTSC: "auto" takes the fallback norm.
    std::string src30 = Clip("src30.mkv", 1.0, 30);
    // The auto norm looks at the task's rate first; an input line gives one.
    TFFEncoder enc2;
    TInputOptions inRate;
    inRate.ExtOptions = "r=30";
    int t2 = enc2.AddTask(src30, &inRate);
    ASSERT_EQ(t2, 0) << enc2.LastErrMsg();
    TOutputOptions o2;
    o2.Target = 2;
    o2.TargetNorm = 0;
    o2.TargetDefaultNorm = 2;
    o2.VideoBitrate = 900000;  // set after the target, so it wins
    ASSERT_TRUE(enc2.SetOutputFile(t2, dir_.file("svcd.mpg"), &o2)) << enc2.LastErrMsg();
    const TOutputStreamSetup* v = FirstStream(enc2.Task(t2), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    // The record names no video codec and no frame size, so the encoder and the 480x480 below come
    // from the target.
    EXPECT_STREQ(v->Encoder->name, "mpeg2video");
    EXPECT_EQ(v->Codec->width, 480);
    // The height tells the norms apart: an SVCD picture is 480x480 in NTSC and 480x576 in PAL.
    EXPECT_EQ(v->Codec->height, 480);
    EXPECT_EQ(v->Codec->bit_rate, 900000);
}

TEST_F(EncoderSetup, StoresCopiesOfTheRecordsWithTheFileNameDefaulted) {
    TInputOptions in;
    in.ProgramId = -1;
    int t = enc_.AddTask(src_, &in);
    ASSERT_EQ(t, 0);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    std::string out = dir_.file("copy.mkv");
    ASSERT_TRUE(enc_.SetOutputFile(t, out, &o));
    // Changing the caller's records after both calls shows whether the task kept copies. If it had
    // kept references, the checks below would read "changed later".
    in.FileName = "changed later";
    o.VideoCodec = "changed later";
    TFFmpeg* task = enc_.Task(t);
    // The records are held as std::any, and this cast throws if the stored type is not exactly
    // TInputOptions. FileName was left unset in the record, so the path passed to AddTask must
    // have filled it.
    EXPECT_EQ(std::any_cast<const TInputOptions&>(task->InputOptions[0]).FileName, src_);
    const auto& stored = std::any_cast<const TOutputOptions&>(task->OutputOptions[0]);
    EXPECT_EQ(stored.FileName, out);
    EXPECT_EQ(stored.VideoCodec, "mpeg4");
    EXPECT_NE(task->Decoders(0), nullptr);
}

TEST_F(EncoderSetup, FailuresReportTheEngineText) {
    EXPECT_EQ(enc_.AddTask(dir_.file("missing.mkv")), -1);
    EXPECT_FALSE(enc_.LastErrMsg().empty());
    // A failed AddTask leaves no task behind, which is why the later successful call still gets
    // index 0.
    EXPECT_EQ(enc_.TaskCount(), 0);

    TInputOptions badRate;
    badRate.ExtOptions = "r=abc";
    EXPECT_EQ(enc_.AddTask(src_, &badRate), -1);
    EXPECT_EQ(enc_.LastErrMsg(), "Incorrect frame rate");
    EXPECT_EQ(enc_.TaskCount(), 0);

    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0);
    TOutputOptions badAspect;
    badAspect.FrameAspectRatio = "abc";
    EXPECT_FALSE(enc_.SetOutputFile(t, dir_.file("a.mkv"), &badAspect));
    EXPECT_EQ(enc_.LastErrMsg(), "Incorrect aspect ratio specification.");
    // A failed output does not remove its task, so the same index serves for the next failures.
    EXPECT_EQ(enc_.TaskCount(), 1);

    TOutputOptions badPreset;
    badPreset.VideoCodec = "mpeg4";
    badPreset.VideoPreset = "no-such-preset";
    EXPECT_FALSE(enc_.SetOutputFile(t, dir_.file("b.mkv"), &badPreset));
    EXPECT_EQ(enc_.LastErrMsg(), "Preset \"no-such-preset\" not found");

    TOutputOptions noFormat;
    EXPECT_FALSE(enc_.SetOutputFile(t, dir_.file("c.nosuchext"), &noFormat));
    EXPECT_FALSE(enc_.LastErrMsg().empty());
    // None of the three failed calls may leave a half-made output in the list.
    EXPECT_TRUE(enc_.Task(t)->OutputFiles.empty());
}

TEST_F(EncoderSetup, AtMostTwentyOutputs) {
    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file("o" + std::to_string(i) + ".mkv")))
            << i << ": " << enc_.LastErrMsg();
    EXPECT_FALSE(enc_.SetOutputFile(t, dir_.file("o20.mkv")));
    EXPECT_EQ(enc_.LastErrMsg(), "max output files 20 reached");
}

TEST_F(EncoderSetup, FurtherInputsOfATaskComeBeforeItsOutputs) {
    int t = enc_.AddTask(src_);
    ASSERT_EQ(t, 0);
    // Only index 0 exists at this point, so 5 must be refused by the range check with its own
    // message.
    EXPECT_FALSE(enc_.AddTaskInput(5, src_));
    EXPECT_EQ(enc_.LastErrMsg(), "task index 5 out of range");
    // A file that does not open leaves the task as it was.
    EXPECT_FALSE(enc_.AddTaskInput(t, dir_.file("missing.mkv")));
    EXPECT_FALSE(enc_.LastErrMsg().empty());
    EXPECT_EQ(enc_.Task(t)->InputFiles.size(), 1u);
    const std::string second = Clip("second.mkv", 0.5, 30, 320, 240);
    TInputOptions in;
    in.StartTime = 100000;
    ASSERT_TRUE(enc_.AddTaskInput(t, second, &in)) << enc_.LastErrMsg();
    ASSERT_EQ(enc_.Task(t)->InputFiles.size(), 2u);
    EXPECT_EQ(std::any_cast<const TInputOptions&>(enc_.Task(t)->InputOptions[1]).FileName, second);
    TOutputOptions o;
    o.Join = true;
    ASSERT_TRUE(enc_.SetOutputFile(t, dir_.file("joined.mkv"), &o)) << enc_.LastErrMsg();
    EXPECT_TRUE(enc_.Task(t)->Join);
    // The output is made from the inputs there are: none may follow it.
    EXPECT_FALSE(enc_.AddTaskInput(t, second));
    EXPECT_EQ(enc_.LastErrMsg(), "inputs come before the outputs");
    EXPECT_EQ(enc_.Task(t)->InputFiles.size(), 2u);

    // At most twenty inputs, as the engine takes.
    int u = enc_.AddTask(src_);
    // Counting starts at 1 because AddTask already supplied the first input: 1 + 19 makes 20, and
    // the next one is refused. A new task is needed, as the first one has an output and takes no
    // more inputs.
    for (int i = 1; i < 20; ++i) ASSERT_TRUE(enc_.AddTaskInput(u, src_)) << i;
    EXPECT_FALSE(enc_.AddTaskInput(u, src_));
    EXPECT_EQ(enc_.LastErrMsg(), "Too many input files (at most 20)");
}

TEST_F(EncoderSetup, CodecThreadsReachEveryTask) {
    EXPECT_EQ(enc_.CodecThreads(), 0);
    EXPECT_EQ(enc_.AddTask(src_), 0);
    EXPECT_EQ(enc_.Task(0)->ThreadCount, 0);
    // Set between two AddTask calls, so the second task shows that a new task starts with the
    // current value. The last check follows the 3 down to the codec context of an output stream.
    enc_.SetCodecThreads(3);
    EXPECT_EQ(enc_.AddTask(src_), 1);
    EXPECT_EQ(enc_.Task(1)->ThreadCount, 3);
    ASSERT_TRUE(enc_.SetOutputFile(1, dir_.file("t.mkv")));
    const TOutputStreamSetup* v = FirstStream(enc_.Task(1), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Codec->thread_count, 3);
}

TEST_F(EncoderSetup, PropertiesAndDefaults) {
    EXPECT_FALSE(enc_.Preview());
    EXPECT_FALSE(enc_.PreviewBitmap());
    EXPECT_EQ(enc_.ProgressInterval(), 500);
    EXPECT_EQ(enc_.ThreadPriority(), tpNormal);
    EXPECT_TRUE(enc_.TriggerEventInMainThread());
    EXPECT_EQ(enc_.Verbose(), 1);
    EXPECT_STREQ(TFFEncoder::Version(), "3.5");
    // Values below 100 are raised to 100, so 50 and -5 both read back as 100. 101 stays 101, so
    // nothing is rounded to a step.
    const std::pair<int, int> intervals[] = {{50, 100}, {100, 100}, {101, 101}, {-5, 100}};
    for (auto [set, read] : intervals) {
        enc_.SetProgressInterval(set);
        EXPECT_EQ(enc_.ProgressInterval(), read) << set;
    }
    ASSERT_EQ(enc_.AddTask(src_), 0);
    enc_.SetPreviewBitmap(true);
    // The two switches are separate bits, 2 for the bitmap and 1 for the preview, and setting them
    // changes a task that already exists. The value goes 2, then 2 + 1 = 3, then 1 once the bitmap
    // bit is cleared.
    EXPECT_EQ(enc_.Task(0)->PostHookFlags, 2);
    enc_.SetPreview(true);
    EXPECT_EQ(enc_.Task(0)->PostHookFlags, 3);
    enc_.SetPreviewBitmap(false);
    EXPECT_EQ(enc_.Task(0)->PostHookFlags, 1);
    ASSERT_EQ(enc_.AddTask(src_), 1);
    // A task added later starts from the switches as they stand, here with only the preview on.
    EXPECT_EQ(enc_.Task(1)->PostHookFlags, 1);
}

TEST_F(EncoderSetup, RemoveTaskMovesLaterTasksUp) {
    ASSERT_EQ(enc_.AddTask(src_), 0);
    ASSERT_EQ(enc_.AddTask(src_), 1);
    // Kept to show that the same object moves from index 1 to 0 and is not rebuilt. Any index
    // above the removed one is out of date after RemoveTask.
    TFFmpeg* second = enc_.Task(1);
    enc_.RemoveTask(0);
    EXPECT_EQ(enc_.TaskCount(), 1);
    EXPECT_EQ(enc_.Task(0), second);
}

}  // namespace
}  // namespace zv::test
