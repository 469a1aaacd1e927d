// Shared set-up of the run tests: libraries loaded, a task wired to count its
// notifications, runs that wait while serving the main thread, and output
// checks through the libraries and through the ffprobe program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/control.h"
#include "engine/task.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv::test {

// One stream as ffprobe reports it (frames counted by decoding).
struct ProbedStream {
    std::string type, codec;
    // FFProbe overwrites all four, with -1 where the stream has no such value, such as the width
    // of an audio stream.
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    long frames = -1;
    double duration = -1;
};

struct Probed {
    // True only when ffprobe exited with 0 and listed at least one stream.
    bool ok = false;
    double duration = -1;
    std::vector<ProbedStream> streams;
    // Gives the first stream of that type, or null if there is none. The pointer leads into
    // streams, so it is valid only while this object lives and the vector is unchanged.
    const ProbedStream* Find(const std::string& type) const {
        for (const auto& s : streams)
            if (s.type == type) return &s;
        return nullptr;
    }
};

// Runs ffprobe on path (an outside check of what the engine wrote).
inline Probed FFProbe(const std::string& path) {
    Probed p;
    std::string cmd =
        "ffprobe -v error -count_frames -show_entries "
        "format=duration:stream=codec_type,codec_name,width,height,sample_rate,"
        "channels,nb_read_frames,duration -of compact '" +
        path + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return p;
    char line[4096];
    // The compact format prints one section a line, such as "stream|codec_type=video|width=320".
    while (fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        std::map<std::string, std::string> kv;
        size_t pos = s.find('|');
        const std::string kind = s.substr(0, pos);
        // Here pos stands on the bar before the next field. The last field has no bar after it, so
        // it takes the rest of the line and ends the loop. The sample
        // "stream|codec_type=video|width=320" gives kind "stream" and two entries in kv.
        while (pos != std::string::npos) {
            size_t next = s.find('|', pos + 1);
            std::string item =
                s.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            size_t eq = item.find('=');
            if (eq != std::string::npos) kv[item.substr(0, eq)] = item.substr(eq + 1);
            pos = next;
        }
        // A missing field and "N/A" both become -1, so a test can tell "not reported" from a real
        // 0.
        auto num = [&](const char* k) {
            return kv.count(k) && kv[k] != "N/A" ? std::atof(kv[k].c_str()) : -1.0;
        };
        if (kind == "stream") {
            ProbedStream st;
            st.type = kv["codec_type"];
            st.codec = kv["codec_name"];
            st.width = static_cast<int>(num("width"));
            st.height = static_cast<int>(num("height"));
            st.sampleRate = static_cast<int>(num("sample_rate"));
            st.channels = static_cast<int>(num("channels"));
            st.frames = static_cast<long>(num("nb_read_frames"));
            st.duration = num("duration");
            p.streams.push_back(st);
        } else if (kind == "format") {
            p.duration = num("duration");
        }
    }
    // The exit status is known only once pclose has waited for the program, and an ffprobe that
    // fails after printing some lines still counts as a failure.
    p.ok = pclose(f) == 0 && !p.streams.empty();
    return p;
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test thread plays the main thread, which is why the wait loops below must keep
        // calling PumpMainThread.
        SetMainThreadToCurrent();
        LoadLibraries();
        auto& logger = TFFLogger::Default();
        logger.SetLogLevel(llVerbose);
        // Lines are collected on the thread that logs them.
        logger.TriggerEventInMainThread = false;
        // The callback can run on a worker while the test reads log_, hence the lock.
        logger.OnLog = [this](TObject*, uint32_t, TLogLevel, const std::string& msg) {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(msg);
        };
        task_ = std::make_unique<TFFmpeg>();
        task_->ResetTask();
        Wire(*task_);
    }
    void TearDown() override {
        // The task goes first, while the log callback is still in place. The callback is cleared
        // next because it holds this fixture and the default logger outlives it.
        task_.reset();
        TFFLogger::Default().OnLog = nullptr;
        TFFLogger::Default().TriggerEventInMainThread = true;
    }

    // A fresh task for a further conversion in the same test.
    void Fresh() {
        task_ = std::make_unique<TFFmpeg>();
        task_->ResetTask();
        terminates_ = 0;
        Wire(*task_);
    }

    void Wire(TFFmpeg& t) {
        t.OnTerminate = [this](TCustomFFmpeg*) {
            // Stored before the atomic count rises, so a test that has seen the new count can read
            // the id without a lock.
            terminateThread_ = std::this_thread::get_id();
            ++terminates_;
        };
        t.OnProgress = [this](TCustomFFmpeg*, int fileIndex, int frame, int, float, float, int64_t,
                              int64_t time, int64_t total) {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_.push_back({fileIndex, frame, time, total});
        };
    }

    // Starts a threaded run and returns once a report counts minFrames frames.
    void StartAndWaitForFrames(int minFrames) {
        task_->ProgressInterval = 1000;
        // Shared ownership is needed because the callback stays on the task and goes on firing
        // after this function has returned.
        auto reached = std::make_shared<std::promise<void>>();
        auto fired = std::make_shared<std::atomic<bool>>(false);
        auto old = task_->OnProgress;
        task_->OnProgress = [old, reached, fired, minFrames](TCustomFFmpeg* t, int f, int fr,
                                                             int fps, float q, float br, int64_t s,
                                                             int64_t tm, int64_t tot) {
            old(t, f, fr, fps, q, br, s, tm, tot);
            // The exchange lets only the first report at or past minFrames through; setting a
            // promise twice would throw.
            if (fr >= minFrames && !fired->exchange(true)) reached->set_value();
        };
        TConvertThread* worker = task_->StartRun(true, tpNormal);
        ASSERT_NE(worker, nullptr);
        worker->Resume();
        auto fut = reached->get_future();
        // The wait is cut into 5 ms slices so that main-thread work is served meanwhile. It ends
        // only through such a report, so minFrames must be within what the run will report.
        while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            PumpMainThread();
    }

    // Adds the inputs and an output with the given output options ("name=value"
    // lines); inputOptions are set before the inputs are added, so they are theirs.
    void Configure(const std::vector<std::string>& inputs, const std::string& output,
                   const std::string& outputOptions, bool join = false,
                   const std::string& inputOptions = "") {
        SetOptions(inputOptions);
        for (const auto& in : inputs) ASSERT_TRUE(task_->AddInputFile(in)) << task_->LastErrMsg();
        SetOptions(outputOptions);
        ASSERT_GT(task_->AddOutputFile(output, join), 0) << task_->LastErrMsg();
    }

    // Each "name=value" line through SetOption, as the encoder component does.
    void SetOptions(const std::string& text) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            // The last line may lack its newline; pos then moves past the end and the loop stops.
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (line.empty()) continue;
            // Only the first equals sign splits the line: "vf=scale=480:270" sets vf to
            // "scale=480:270". A line without one is a name with an empty value.
            size_t eq = line.find('=');
            task_->SetOption(line.substr(0, eq),
                             eq == std::string::npos ? "" : line.substr(eq + 1));
        }
    }

    // Waits, serving the main thread, until the task has terminated.
    void WaitTerminated(int count = 1) {
        // The count adds up over runs, so waiting for a second run without resetting terminates_
        // needs count 2.
        while (terminates_.load() < count) {
            PumpMainThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The worker sets its run-done event after the notification.
        if (task_->Control)
            while (!task_->Control->runDone.WaitFor(20)) PumpMainThread();
    }

    // Starts a threaded run (call under ASSERT_NO_FATAL_FAILURE).
    void StartThreaded() {
        TConvertThread* worker = task_->StartRun(true, tpNormal);
        ASSERT_NE(worker, nullptr);
        worker->Resume();
    }

    // A threaded run to its end.
    void RunThreaded() {
        ASSERT_NO_FATAL_FAILURE(StartThreaded());
        WaitTerminated();
    }

    // Serves the main thread until the worker says its run is done, which
    // it does after the notification, with or without one.
    void WaitRunDone() {
        while (!task_->Control->runDone.WaitFor(20)) PumpMainThread();
    }

    // Serves the main thread for a while: room for a worker that should be
    // held to do what it must not.
    static void ServeAWhile() {
        for (int i = 0; i < 40; ++i) {
            PumpMainThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // A threaded run that must end without an error, and ffprobe's reading
    // of its output (call under ASSERT_NO_FATAL_FAILURE).
    void RunAndProbe(const std::string& output, Probed& probed) {
        RunThreaded();
        ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
        probed = FFProbe(output);
        ASSERT_TRUE(probed.ok) << output;
    }

    bool LoggedContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : log_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    struct Progress {
        int fileIndex, frame;
        int64_t time, total;
    };
    // Returns a copy taken under the lock, since the worker may be appending while the test looks
    // at the reports.
    std::vector<Progress> ProgressCopy() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }

    TempDir dir_;
    std::unique_ptr<TFFmpeg> task_;
    // Atomic because the notification may raise it on another thread while the test polls it.
    std::atomic<int> terminates_{0};
    std::thread::id terminateThread_;
    // Guards log_ and progress_.
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<Progress> progress_;
};

}  // namespace zv::test
