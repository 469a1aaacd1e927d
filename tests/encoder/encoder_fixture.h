// Shared pieces of the encoder tests: libraries loaded, small generated clips,
// and waiting on the main thread while workers call back into it.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/waits.h"

namespace zv::test {

class EncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        LoadLibraries();
        TFFLogger::Default().SetLogLevel(llError);
    }

    // mpeg4 + mp2 in Matroska: quick to make and to decode.
    std::string Clip(const std::string& name, double seconds = 1.0, int fps = 25, int width = 160,
                     int height = 120) {
        MediaSpec spec;
        spec.seconds = seconds;
        VideoSpec v = Video("mpeg4", width, height, fps);
        spec.video = v;
        spec.audio.push_back(Audio("mp2"));
        return MakeMedia(dir_.file(name), spec);
    }

    static bool WaitFor(const std::function<bool()>& pred) { return PumpUntil(pred); }

    template <typename Fn>
    static std::string ErrorOf(Fn&& fn) {
        return test::ErrorOf(std::forward<Fn>(fn));
    }

    TempDir dir_;
};

}  // namespace zv::test
