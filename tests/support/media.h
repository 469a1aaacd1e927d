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
    // A display matrix on the stream: the clockwise quarter turn (0, 90, 180,
    // 270) a player applies to show the stored pictures, then a left-right
    // mirror. Stored in MP4/MOV.
    int rotation = 0;
    bool mirrored = false;
    // Colour tags on the encoder (AVColorPrimaries, ...); -1 leaves the encoder's.
    int colorPrimaries = -1, colorTrc = -1, colorSpace = -1, colorRange = -1;
    // Mastering display (BT.2020, 1000 cd/m2) and content light (1000/400)
    // side data on the stream, as HDR10 cameras write them.
    bool hdrMetadata = false;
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
    double seconds = 0;  // the stream's own length; 0 = the media's
};

// Subtitle events, one each second from 0.2 s, shown for 0.5 s. "dvdsub"
// makes bitmap (VobSub) pictures, "subrip" and "ass" make text.
struct SubtitleSpec {
    std::string codec = "dvdsub";
    int width = 320, height = 240;  // the picture the bitmaps belong to
    std::string text;               // text events: an ASS line; "" = "Line N"
};

struct MediaSpec {
    double seconds = 1.0;
    std::optional<VideoSpec> video;
    std::vector<AudioSpec> audio;
    std::vector<SubtitleSpec> subtitles;
    std::string format;                               // muxer name; "" = from the file extension
    std::map<std::string, std::string> tags;          // container metadata
    std::map<std::string, std::string> muxerOptions;  // ("movflags" = "+faststart", ...)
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
// An MP4/MOV whose index (moov) comes before its data, cut right after the
// index: an interrupted download that still opens. Throws when src has its
// index after the data.
std::string MakeCutAfterIndex(const std::string& src, const std::string& dst);
// A copy of an MP4/MOV whose video track's chunk offsets all point at the
// start of the file: its video samples read as garbage, its audio is intact.
std::string MakeDamagedVideoSamples(const std::string& src, const std::string& dst);
std::string MakeRandomBytesFile(const std::string& path, size_t size, uint32_t seed = 1);
std::string MakeTextFile(const std::string& path, const std::string& text);

struct FrameDeleter {
    void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Decodes the video frame number `index` (0 = first) of a file; throws when none.
FramePtr DecodeVideoFrame(const std::string& path, int index = 0);

// The same testsrc2 clip as SDR (BT.709) and as 10-bit BT.2020 HDR: a spec
// whose filters send the SDR picture to HLG (colorTrc AVCOL_TRC_ARIB_STD_B67)
// or PQ (AVCOL_TRC_SMPTE2084) and whose encoder is libx265 10-bit with the tags.
VideoSpec HdrVideo(int colorTrc, int width = 320, int height = 180, int fps = 25);
// The SDR original of HdrVideo's pictures: lossless 8-bit H.264, BT.709 tags.
VideoSpec SdrOriginal(int width = 320, int height = 180, int fps = 25);
// Peak signal-to-noise ratio in dB over the three planes of two 8-bit 4:2:0
// pictures of one size (99 for equal pictures).
double Psnr(const AVFrame* a, const AVFrame* b);

// A copy of src (packets as they are, same container) whose first video
// stream carries a display matrix asking for a clockwise turn of 0, 90, 180
// or 270 degrees and then, when mirrored, a flip from left to right: the way
// phones store portrait video. Returns dst; throws naming the failed step.
std::string CopyWithDisplayMatrix(const std::string& src, const std::string& dst, int clockwise,
                                  bool mirrored = false);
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
