// Test media made at test time through the program's own library bindings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFrame;

namespace zv::test {

struct VideoSpec {
    std::string codec = "libx264";
    int width = 320, height = 240;
    int fps = 25;
    std::string pixFmt;  // "" = the encoder's first
    int64_t bitRate = 0;
    std::map<std::string, std::string> options;  // encoder options ("crf", "g", ...)
    int sarNum = 1, sarDen = 1;                  // pixel aspect (64:45 for a 16:9 DVD)
    std::string source = "testsrc2";             // lavfi source ("color=c=white")
    std::string filters;                         // lavfi filters after the source
    // A variable rate: (seconds, fps) parts in turn, each picture stamped with
    // its real time; the source (and its filters' n) then runs at the least
    // common multiple of the rates, of which each part keeps every k-th
    // picture. Empty: `fps` throughout.
    std::vector<std::pair<double, int>> rateParts;
};

struct AudioSpec {
    std::string codec = "aac";
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 0;
    double frequency = 440;
    std::string sampleFmt;  // "" = the encoder's first
    std::map<std::string, std::string> options;
};

// Subtitle events, one each second from 0.2 s, shown for 0.5 s. "dvdsub"
// makes bitmap (VobSub) pictures, "subrip" and "ass" make text.
struct SubtitleSpec {
    std::string codec = "dvdsub";
    int width = 320, height = 240;  // the picture the bitmaps belong to
};

struct MediaSpec {
    double seconds = 1.0;
    std::optional<VideoSpec> video;
    std::vector<AudioSpec> audio;
    std::vector<SubtitleSpec> subtitles;
    std::string format;                       // muxer name; "" = from the file extension
    std::map<std::string, std::string> tags;  // container metadata
};

// Brace-free shorthands (aggregate braces would leave later members uninitialised warnings).
VideoSpec Video(const std::string& codec, int width = 320, int height = 240, int fps = 25,
                const std::string& pixFmt = "");
AudioSpec Audio(const std::string& codec, int sampleRate = 44100, int channels = 2);

// A fresh folder under the temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Loads the encoder library set once; throws std::runtime_error with the loader's text.
void LoadLibraries();

// Writes the media described by spec to path and returns path. An image muxer
// (a .png/.jpg/.bmp path) gets exactly one picture. Throws std::runtime_error
// naming the step that failed.
std::string MakeMedia(const std::string& path, const MediaSpec& spec);

// Shorthands for the common cases.
MediaSpec VideoAudio(double seconds = 1.0, const std::string& vcodec = "libx264",
                     const std::string& acodec = "aac");
MediaSpec AudioOnly(const std::string& acodec, double seconds = 1.0, int sampleRate = 44100,
                    int channels = 2);
// A small DVD rip: MPEG-2 video, AC-3 audio and a VobSub (dvd_subtitle) track in Matroska.
MediaSpec DvdRip(double seconds = 1.0);
// One still picture (png, jpg, bmp, ... by extension).
std::string MakeStill(const std::string& path, int width = 320, int height = 240);

// The first `fraction` of src's bytes (0..1) written to dst.
std::string MakeTruncatedCopy(const std::string& src, const std::string& dst, double fraction);
// A copy of src with `length` bytes of pseudo-random garbage starting at
// `where` (0..1 of the size); the rest of the file is untouched.
std::string MakeCorruptCopy(const std::string& src, const std::string& dst, double where = 0.5,
                            size_t length = 4096, uint32_t seed = 1);
std::string MakeRandomBytesFile(const std::string& path, size_t size, uint32_t seed = 1);
std::string MakeTextFile(const std::string& path, const std::string& text);

struct FrameDeleter {
    void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Decodes the video frame number `index` (0 = first) of a file; throws when none.
FramePtr DecodeVideoFrame(const std::string& path, int index = 0);

// Decodes every picture of a file's first video stream in order and hands each
// to fn with its presentation time in seconds (best effort; -1 when unknown).
// Throws when the file or its video cannot be opened.
void ForEachVideoFrame(const std::string& path,
                       const std::function<void(const AVFrame&, double)>& fn);

// A picture whose luma carries a number: `bits` columns across the width,
// bright for a set bit (least significant first). The lavfi filter that draws
// the source picture number n this way, and its reading back.
std::string NumberedPictureFilter(int bits);
int ReadPictureNumber(const AVFrame& frame, int bits);

}  // namespace zv::test
