// The editor's burnt-subtitle preview: opens the look for an SRT file on a
// picture of each size given and draws it for N times stepping 40 ms, as a
// playing preview asks for it, then reports
//   look WxH: open O ms, N looks in T ms (P ms each), K with text
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "item/subtitle_look.h"
#include "runtime/loader.h"

namespace {

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE.srt LOOKS WxH...\n", argv[0]);
        return 2;
    }
    auto& loader = zv::TFFLoader::Instance();
    if (!loader.LoadLibs(zv::kEncoderLibs)) {
        std::fprintf(stderr, "%s\n", loader.LastError().c_str());
        return 1;
    }
    const std::string file = argv[1];
    const int looks = std::atoi(argv[2]);
    for (int a = 3; a < argc; ++a) {
        int w = 0, h = 0;
        if (std::sscanf(argv[a], "%dx%d", &w, &h) != 2) return 2;
        zv::TSubtitleLook look;
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        // The bench's own file name holds no character the graph treats specially.
        if (!look.Open("subtitles=filename=" + file, w, h, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto t1 = std::chrono::steady_clock::now();
        int text = 0;
        for (int i = 0; i < looks; ++i) {
            if (!look.Render(static_cast<int64_t>(i) * 40'000, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            text += !look.Blank();
        }
        const auto t2 = std::chrono::steady_clock::now();
        std::printf("look %dx%d: open %.1f ms, %d looks in %.1f ms (%.2f ms each), %d with text\n",
                    w, h, Ms(t1 - t0), looks, Ms(t2 - t1), Ms(t2 - t1) / looks, text);
    }
    return 0;
}
