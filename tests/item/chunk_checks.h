// What a chunked conversion must give, checked the same way whichever
// scheduler ran the chunk jobs: every source picture once, in order, at its
// own time, and the sound of the one-piece conversion in one unbroken run.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "item/cli_run.h"
#include "probe/probe.h"

namespace zv {

// The luma plane of every picture of a file, in order.
inline std::vector<std::vector<uint8_t>> Pictures(const std::string& file, bool& keyFirst) {
    std::vector<std::vector<uint8_t>> out;
    TFFDecoder d;
    if (!d.OpenMedia(file)) return out;
    keyFirst = false;
    while (d.DecodeNextPicture(-1)) {
        if (out.empty()) keyFirst = d.PictureKeyFrame();
        const int w = d.PictureWidth(), h = d.PictureHeight();
        std::vector<uint8_t> y(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            std::copy_n(d.PictureData()[0] + r * d.PictureLinesize()[0], w, y.data() + r * w);
        out.push_back(std::move(y));
    }
    return out;
}

inline double Mad(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

// Packets of one kind of stream as ffprobe lists them: pts and duration in s.
inline std::vector<std::pair<double, double>> Packets(const std::string& file, const char* kind) {
    CliRun r = CliIn(".",
                     {"-v", "error", "-select_streams", kind, "-show_entries",
                      "packet=pts_time,duration_time", "-of", "csv=p=0", file},
                     false, "/usr/bin/ffprobe");
    std::vector<std::pair<double, double>> out;
    size_t at = 0;
    for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = r.out.substr(at, nl - at);
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        out.emplace_back(std::atof(line.c_str()), std::atof(line.c_str() + comma + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// out, joined from chunks of src (25 fps, `seconds` long, converted with
// --profile MP4 --size source), against the source's pictures and the
// one-piece conversion written into onePieceDir.
inline void ExpectTheWholeConversion(const std::string& out, const std::string& src,
                                     const std::vector<std::vector<uint8_t>>& source,
                                     double seconds, const std::string& onePieceDir) {
    bool key = false;
    const auto pictures = Pictures(out, key);
    ASSERT_EQ(pictures.size(), source.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const double here = Mad(pictures[i], source[i]);
        for (size_t other : {i - 1, i + 1}) {
            if (other < source.size()) {
                EXPECT_LT(here, Mad(pictures[i], source[other])) << "picture " << i;
            }
        }
    }
    const auto video = Packets(out, "v");
    ASSERT_EQ(video.size(), source.size());
    for (size_t i = 0; i < video.size(); ++i)
        EXPECT_NEAR(video[i].first, 0.04 * static_cast<double>(i), 0.001) << "picture " << i;
    // The sound in one piece: each packet begins where the one before ends,
    // through the joins, and it is the sound of the one-piece conversion,
    // packet for packet.
    const auto sound = Packets(out, "a");
    ASSERT_GT(sound.size(), 100u);
    for (size_t i = 1; i < sound.size(); ++i)
        EXPECT_NEAR(sound[i].first, sound[i - 1].first + sound[i - 1].second, 0.0001)
            << "sound packet " << i;
    EXPECT_NEAR(sound.back().first + sound.back().second, seconds, 0.05);
    CliRun r =
        Cli({"convert", "--profile", "MP4", "--size", "source", "-o", onePieceDir, src}, true);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(FilesIn(onePieceDir).size(), 1u);
    const std::string whole = FilesIn(onePieceDir)[0];
    EXPECT_EQ(Packets(whole, "a"), sound);
    EXPECT_EQ(Packets(whole, "v").size(), video.size());
}

}  // namespace zv
