// One input stream feeding a copied and an encoded output stream, tag names
// of other containers after a metadata map, and pauses that hold in set-up
// and in the end phase.
#include <filesystem>
#include <thread>

#include "run/run_fixture.h"
#include "runtime/ffapi.h"
#include "runtime/unicode_io.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zv::test {
namespace {

class LoopFixes : public RunTest {};

TEST_F(LoopFixes, OneInputStreamCopiedAndEncoded) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0, "libx264", "aac"));
    const std::string out = dir_.file("both.mkv");
    // Video 0 is encoded, video 1 copied, both from input stream 0.
    SetOptions("map=0:0\nmap=0:0\n");
    Configure({in}, out, "vcodec=mpeg4\nan=1\n");
    SetOptions("vcodec=copy\nnewvideo=1\n");
    Probed p;
    ASSERT_NO_FATAL_FAILURE(RunAndProbe(out, p));
    EXPECT_TRUE(task_->Finished());
    ASSERT_EQ(p.streams.size(), 2u);
    EXPECT_EQ(p.streams[0].codec, "mpeg4");
    EXPECT_EQ(p.streams[1].codec, "h264");
    EXPECT_NEAR(p.streams[0].frames, 25, 1);
    EXPECT_NEAR(p.streams[1].frames, 25, 1);
}

TEST_F(LoopFixes, TagNamesOfOtherContainersBecomeGenericAfterAMap) {
    MediaSpec spec = VideoAudio(0.5);
    // Matroska keeps these names as they are.
    spec.tags["TIT2"] = "Frame title";
    spec.tags["IART"] = "Chunk artist";
    spec.tags["genre"] = "Kept genre";
    spec.tags["TCON"] = "Native genre";
    const std::string in = MakeMedia(dir_.file("tags.mkv"), spec);
    const std::string out = dir_.file("tags.mp4");
    SetOptions("map_meta_data=0:0\n");
    Configure({in}, out, "vcodec=mpeg4\nacodec=aac\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(OpenInputFile(&ic, out, nullptr, nullptr), 0);
    auto tag = [&](const char* key) {
        const AVDictionaryEntry* e = ff::av_dict_get(ic->metadata, key, nullptr, 0);
        return std::string(e ? e->value : "");
    };
    EXPECT_EQ(tag("title"), "Frame title");
    EXPECT_EQ(tag("artist"), "Chunk artist");
    EXPECT_EQ(tag("genre"), "Kept genre");
    CloseInputFile(&ic);
}

TEST_F(LoopFixes, PauseHoldsInSetUp) {
    const std::string in = MakeMedia(dir_.file("in.mp4"), VideoAudio(1.0));
    const std::string out = dir_.file("paused.mkv");
    // The encoder's own log line comes while it opens, on the worker.
    std::atomic<bool> paused{false};
    TFFLogger::Default().OnLog = [&](TObject*, uint32_t, TLogLevel, const std::string& msg) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(msg);
        }
        if (!paused && msg.find("using cpu capabilities") != std::string::npos) {
            paused = true;
            task_->PauseRun();
        }
    };
    Configure({in}, out, "vcodec=libx264\npreset=ultrafast\nacodec=aac\n");
    ASSERT_NO_FATAL_FAILURE(StartThreaded());
    while (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Paused before the header: nothing is written meanwhile.
    ServeAWhile();
    EXPECT_EQ(terminates_.load(), 0);
    // The last set-up step logs the mapping: not reached while paused.
    EXPECT_FALSE(LoggedContaining("Stream mapping:"));
    EXPECT_TRUE(task_->Paused());
    task_->ResumeRun();
    WaitTerminated();
    EXPECT_TRUE(task_->Finished());
    EXPECT_TRUE(FFProbe(out).ok);
}

TEST_F(LoopFixes, PauseHoldsWhileDrainingAndBeforeTheTrailer) {
    // B-frames: the decoder gives its last pictures only when drained.
    MediaSpec spec = VideoAudio(1.0);
    spec.video->options["preset"] = "fast";
    const std::string in = MakeMedia(dir_.file("bframes.mp4"), spec);
    const std::string out = dir_.file("drained.avi");
    std::atomic<bool> paused{false};
    int frames = 0;
    task_->OnVideoOutputHook = [&](TCustomFFmpeg* t, TBitmap*, int, int64_t, bool& update, bool&) {
        update = false;
        if (++frames == 25) {
            t->PauseRun();
            paused = true;
        }
    };
    Configure({in}, out, "vcodec=mpeg4\nacodec=libmp3lame\n");
    ASSERT_NO_FATAL_FAILURE(StartThreaded());
    while (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ServeAWhile();
    EXPECT_EQ(terminates_.load(), 0);
    EXPECT_TRUE(task_->Running());
    task_->ResumeRun();
    WaitTerminated();
    EXPECT_TRUE(task_->Finished());
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_NEAR(p.Find("video")->frames, 25, 1);
}

}  // namespace
}  // namespace zv::test
