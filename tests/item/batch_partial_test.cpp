// A failed task's unfinished output, written under its temporary name: the
// batch removes it and the item's log names it, or, when its folder refuses
// the removal, says where it is left.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "item/batch.h"
#include "item/frozen_folder.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "runtime/output_file.h"
#include "support/media.h"
#include "support/profile_builder.h"
#include "support/waits.h"
#include <signal.h>
#include <sys/resource.h>

namespace zv {
namespace {

namespace fs = std::filesystem;

class TLogLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    void SetText(const std::string&) override {}
    std::vector<std::string> Lines;
};

// At the tenth picture: what the test wants done on the worker at that
// moment (the folder made to refuse removals), then every later write past
// the start of a file fails, as on a full disk.
class TFullDiskDrawer : public IWatermarkDrawer {
  public:
    explicit TFullDiskDrawer(std::function<void()> before) : before_(std::move(before)) {}
    bool Draw(TBitmap&) const override {
        if (++count_ == 10) {
            before_();
            rlimit one{};
            getrlimit(RLIMIT_FSIZE, &one);
            one.rlim_cur = 1;
            setrlimit(RLIMIT_FSIZE, &one);
        }
        return false;
    }

  private:
    std::function<void()> before_;
    mutable int count_ = 0;  // the task's worker only
};

std::unique_ptr<TProfile> MkvProfile() { return test::Mpeg4Mp2("MKV", "mkv", "160x120").Build(); }

// One item of a small MKV of its own folder, marked "zv" so that a test's
// drawer runs on the worker, its log lines collected.
struct TMarkedItem {
    explicit TMarkedItem(double seconds) {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        TFFLogger::Default().SetLogLevel(llQuiet);
        fs::create_directories(outDir);
        adapter.SetOutputDir(outDir);
        adapter.SetLogSink(&log);
        test::MediaSpec spec = test::VideoAudio(seconds, "mpeg4", "mp2");
        spec.video->width = 160;
        spec.video->height = 120;
        opened = probe.OpenMedia(test::MakeMedia(dir.file("src.mkv"), spec));
        item.FillFromProbe(&probe);
        item.ApplyProfile(profile.get());
        TWarterMarkEft wm;
        wm.Text = "zv";
        marked = item.SetWatermark(wm);
    }

    test::TempDir dir;
    const std::string outDir = dir.file("out");
    std::unique_ptr<TProfile> profile = MkvProfile();
    TPfDataAdapter adapter{fs::current_path().string()};
    TLogLines log;
    TFFDecoder probe;
    TMediaItem item{&adapter};
    bool opened = false, marked = false;
};

// Starts the batch and serves the main thread until it is over.
bool RunToTheEnd(TConvertBatch& batch) {
    bool over = false;
    batch.OnBatchOver = [&] { over = true; };
    const TStartResult started = batch.Start();
    EXPECT_EQ(started, TStartResult::Started);
    return started == TStartResult::Started && test::PumpUntil([&] { return over; });
}

TEST(BatchPartial, AFailedTasksPartialGoesOrIsSaidToBeLeft) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the folder refuses removals" : "a plain folder");
        TMarkedItem s(4.0);
        ASSERT_TRUE(s.opened);
        ASSERT_TRUE(s.marked);
        const std::string& outDir = s.outDir;
        const TLogLines& log = s.log;

        std::unique_ptr<FrozenFolder> frozen;
        TFFEncoder encoder;
        TConvertBatch batch(encoder, &s.adapter);
        batch.SetWatermarkDrawerFactory([&](const TWarterMarkEft&) {
            return std::make_unique<TFullDiskDrawer>([&, refuse] {
                if (refuse) frozen = std::make_unique<FrozenFolder>(outDir);
            });
        });
        ASSERT_TRUE(batch.Add(s.item)) << batch.LastError();
        signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        const bool done = RunToTheEnd(batch);
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_TRUE(done);
        const TBatchEntry& e = *batch.Entries()[0];
        ASSERT_EQ(e.End, TItemEnd::Failed);
        EXPECT_FALSE(fs::exists(e.OutputFile));
        const std::string partial = PartialFileName(e.OutputFile);
        ASSERT_EQ(e.Partials, std::vector<std::string>{partial});
        auto logged = [&](const std::string& line) {
            for (const std::string& l : log.Lines)
                if (l == line) return true;
            return false;
        };
        if (!refuse) {
            EXPECT_FALSE(fs::exists(partial));
            EXPECT_TRUE(e.OutputRemoved);
            EXPECT_TRUE(e.PartialLeft.empty());
            EXPECT_TRUE(logged("***转换失败, 已删除不完整的输出文件: " + partial));
            continue;
        }
        ASSERT_TRUE(frozen);
        if (!frozen->Frozen()) GTEST_SKIP() << "this file system cannot make a folder read-only";
        EXPECT_TRUE(fs::exists(partial));
        EXPECT_FALSE(e.OutputRemoved);
        EXPECT_EQ(e.PartialLeft, partial);
        EXPECT_TRUE(logged("***转换失败, 不完整的输出文件无法删除, 留在: " + partial));
        frozen.reset();
    }
}

// At the tenth picture, what the test wants done on the worker; the drawing
// itself is left alone.
class TMidRunDrawer : public IWatermarkDrawer {
  public:
    explicit TMidRunDrawer(std::function<void()> at) : at_(std::move(at)) {}
    bool Draw(TBitmap&) const override {
        if (++count_ == 10) at_();
        return false;
    }

  private:
    std::function<void()> at_;
    mutable int count_ = 0;  // the task's worker only
};

TEST(BatchPartial, AFileThatTookTheFinalNameDuringTheRunIsNotRemoved) {
    TMarkedItem s(2.0);
    ASSERT_TRUE(s.opened);
    ASSERT_TRUE(s.marked);

    TFFEncoder encoder;
    TConvertBatch batch(encoder, &s.adapter);
    std::string finalName;
    batch.SetWatermarkDrawerFactory([&](const TWarterMarkEft&) {
        return std::make_unique<TMidRunDrawer>([&] {
            // Another program writes the name while this one converts.
            FILE* f = std::fopen(finalName.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("someone else's", f);
            std::fclose(f);
        });
    });
    ASSERT_TRUE(batch.Add(s.item)) << batch.LastError();
    finalName = batch.Entries()[0]->OutputFile;
    ASSERT_TRUE(RunToTheEnd(batch));
    const TBatchEntry& e = *batch.Entries()[0];
    EXPECT_EQ(e.End, TItemEnd::Failed);
    ASSERT_TRUE(fs::exists(finalName));
    EXPECT_EQ(fs::file_size(finalName), std::string("someone else's").size());
    // The complete conversion stays under its temporary name.
    EXPECT_TRUE(fs::exists(PartialFileName(finalName)));
}

}  // namespace
}  // namespace zv
