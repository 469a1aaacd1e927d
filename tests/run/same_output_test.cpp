// The transcoding loop's stages overlap on threads, and the encoders still see
// the same pictures and samples in the same order: every case is converted
// once with the serial loop and once with the overlapped stages, and the
// packets of each output stream (data, timestamps, flags) must be identical,
// and so must the muxed files.
#include <cstring>
#include <fstream>
#include <sstream>

#include "run/run_fixture.h"
#include "runtime/bitmap.h"
#include "runtime/ffapi.h"
#include "runtime/unicode_io.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace zv::test {
namespace {

// Converts one source twice, with the serial loop and with the overlapped stages, and compares
// checksums of the two results. Convert builds a fresh task for each run and passes the finished
// file to ReadSums, which hashes the whole file and then reopens it to hash each stream's
// extradata and packets. The checksums chain: each call takes the value so far and returns the
// next, so order counts as well as content. Difference then names the first mismatch, going from
// streams to packets to the whole file. The comparison means something only if encoder and muxer
// repeat themselves, so each case needs options that make its output repeatable.
uint64_t Fnv(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The product wraps modulo 2^64, which unsigned arithmetic defines. With size 0 the loop never
    // touches data, so absent extradata leaves h as it was.
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ULL;

// Hashes the value's bytes as they lie in memory, which suits plain integers; a struct with
// padding could give different sums for equal values.
template <typename T>
uint64_t FnvValue(uint64_t h, T v) {
    return Fnv(h, &v, sizeof v);
}

// One output stream as read back: its parameters' extradata and every packet.
struct StreamSums {
    std::string type;
    uint64_t extradata = kFnvStart;
    std::vector<uint64_t> packets;  // one checksum per packet, in order
};

struct FileSums {
    std::vector<StreamSums> streams;
    uint64_t file = kFnvStart;  // the whole file's bytes
    // Set when the file could not be opened. The streams are then empty, so the test checks this
    // before comparing.
    std::string error;
};

FileSums ReadSums(const std::string& path) {
    FileSums sums;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    sums.file = Fnv(kFnvStart, bytes.data(), bytes.size());
    AVFormatContext* ic = nullptr;
    if (OpenInputFile(&ic, path, nullptr, nullptr) < 0) {
        sums.error = "cannot open " + path;
        return sums;
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        StreamSums s;
        // The library returns null for a type it has no name for, and a string must not be built
        // from null.
        const char* type = ff::av_get_media_type_string(par->codec_type);
        s.type = type ? type : "?";
        s.extradata = Fnv(kFnvStart, par->extradata, static_cast<size_t>(par->extradata_size));
        sums.streams.push_back(s);
    }
    AVPacket* pkt = ff::av_packet_alloc();
    // Any negative result ends the loop, a read error as well as the end of the file; packets lost
    // that way show up as a lower count.
    while (ff::av_read_frame(ic, pkt) >= 0) {
        uint64_t h = kFnvStart;
        // The times are part of the sum, so equal data at a shifted timestamp still counts as a
        // different packet.
        h = FnvValue(h, pkt->pts);
        h = FnvValue(h, pkt->dts);
        h = FnvValue(h, pkt->duration);
        // Of the flags, only the key-frame bit is compared.
        h = FnvValue(h, pkt->flags & AV_PKT_FLAG_KEY);
        h = Fnv(h, pkt->data, static_cast<size_t>(pkt->size));
        // A demuxer may add streams while it reads, so an index beyond those listed above is
        // skipped.
        if (pkt->stream_index >= 0 && pkt->stream_index < static_cast<int>(sums.streams.size()))
            sums.streams[pkt->stream_index].packets.push_back(h);
        ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    CloseInputFile(&ic);
    return sums;
}

// Where two read-backs differ, or "" when they do not.
std::string Difference(const FileSums& a, const FileSums& b) {
    // Equal counts are settled first because the loop below indexes both lists with the same i.
    if (a.streams.size() != b.streams.size())
        return "stream counts " + std::to_string(a.streams.size()) + " and " +
               std::to_string(b.streams.size());
    for (size_t i = 0; i < a.streams.size(); ++i) {
        const StreamSums& x = a.streams[i];
        const StreamSums& y = b.streams[i];
        const std::string name = "stream " + std::to_string(i) + " (" + x.type + ")";
        if (x.extradata != y.extradata) return name + ": extradata";
        // The common part is compared before the counts, so that the earliest change is named:
        // with 90 and 91 packets that first differ at 12, the message says packet 12.
        for (size_t k = 0; k < x.packets.size() && k < y.packets.size(); ++k)
            if (x.packets[k] != y.packets[k]) return name + ": packet " + std::to_string(k);
        if (x.packets.size() != y.packets.size())
            return name + ": " + std::to_string(x.packets.size()) + " and " +
                   std::to_string(y.packets.size()) + " packets";
    }
    if (a.file != b.file) return "the files' bytes (packets written in another order)";
    return "";
}

// A mark that changes with the frame number, so that every picture differs.
void PaintMark(TBitmap* bmp, int number) {
    // Bytes per pixel come from the row size: a stride of 2560 at width 640 gives 4. The lower
    // bound of 1 avoids dividing by zero on an empty bitmap.
    const int bpp = bmp->Stride() / std::max(bmp->Width(), 1);
    const int size = std::min(bmp->Width(), bmp->Height()) / 4;
    // The mark moves 7 pixels per picture and wraps before the right edge. At 640x360 the size is
    // 90 and the range 550, so picture 80 lands at 560 % 550 = 10.
    const int x0 = (number * 7) % std::max(bmp->Width() - size, 1);
    // The fill byte changes with the number too: picture 10 gives 370 & 0xFF = 114. The second
    // test stops at the last row of a low bitmap.
    for (int y = 8; y < 8 + size && y < bmp->Height(); ++y)
        std::memset(bmp->Data() + static_cast<ptrdiff_t>(y) * bmp->Stride() + x0 * bpp,
                    (number * 37) & 0xFF, static_cast<size_t>(size * bpp));
}

struct SameOutputCase {
    const char* name;
    const char* output;
    const char* options;  // output options, one name=value a line
    int threads;          // the task's ThreadCount (0: as the libraries choose)
    bool outputHook, inputHook, audioHook;
    int streams;             // expected in the output
    bool subtitles = false;  // the source has a text subtitle track (and is Matroska)
    int rotation = 0;        // the source is stored turned (display matrix, clockwise)
    bool hdr = false;        // the source is 10-bit HLG
};

class SameOutput : public RunTest, public ::testing::WithParamInterface<SameOutputCase> {
  protected:
    FileSums Convert(const std::string& in, bool serial) {
        const SameOutputCase& c = GetParam();
        task_ = std::make_unique<TFFmpeg>();
        task_->ResetTask();
        terminates_ = 0;
        Wire(*task_);
        // Apart from the output's name, this is the only setting that differs between the two
        // runs.
        task_->SerialLoop = serial;
        task_->ThreadCount = c.threads;
        // The mark depends on nothing but the picture number, so a picture handed over with
        // another number or out of order changes the encoded data.
        if (c.outputHook)
            task_->OnVideoOutputHook = [](TCustomFFmpeg*, TBitmap* bmp, int number, int64_t,
                                          bool& update, bool&) {
                PaintMark(bmp, number);
                update = true;
            };
        if (c.inputHook)
            task_->OnVideoInputHook = [](TCustomFFmpeg*, TBitmap* bmp, int number, int64_t,
                                         bool& update, bool&) {
                // The offset of 3 sets this mark apart from the output hook's: picture 0 is
                // painted at column 21 with byte 111.
                PaintMark(bmp, number + 3);
                update = true;
            };
        if (c.audioHook)
            task_->OnAudioHook = [](TCustomFFmpeg*, uint8_t* samples, int64_t, int size, int, int,
                                    int) {
                auto* s = reinterpret_cast<int16_t*>(samples);
                // The size is in bytes, hence the half for 16-bit samples. Every third sample
                // counted from the start of the buffer is halved, so chunks cut at other places
                // would alter other samples and show up in the packets.
                for (int i = 0; i < size / 2; i += 3) s[i] = static_cast<int16_t>(s[i] / 2);
            };
        // The prefix keeps both files apart while the extension, and with it the container, stays
        // the same.
        const std::string out = dir_.file(std::string(serial ? "serial-" : "stages-") + c.output);
        Configure({in}, out, c.options);
        RunThreaded();
        EXPECT_EQ(terminates_.load(), 1);
        EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
        EXPECT_TRUE(task_->Finished());
        return ReadSums(out);
    }
};

TEST_P(SameOutput, StagesEncodeWhatTheSerialLoopEncodes) {
    const SameOutputCase& c = GetParam();
    MediaSpec spec;
    spec.seconds = 3.0;
    spec.video =
        c.hdr ? HdrVideo(AVCOL_TRC_ARIB_STD_B67, 640, 360, 30) : Video("libx264", 640, 360, 30);
    spec.video->rotation = c.rotation;
    spec.audio.push_back(Audio("aac", 48000, 2));
    if (c.subtitles) {
        SubtitleSpec sub;
        sub.codec = "subrip";
        spec.subtitles.push_back(sub);
    }
    const std::string in = MakeMedia(dir_.file(c.subtitles ? "source.mkv" : "source.mp4"), spec);

    const FileSums serial = Convert(in, true);
    const FileSums stages = Convert(in, false);
    ASSERT_EQ(serial.error, "");
    ASSERT_EQ(stages.error, "");
    ASSERT_EQ(static_cast<int>(serial.streams.size()), c.streams);
    for (const StreamSums& s : serial.streams)
        EXPECT_GT(s.packets.size(), s.type == "subtitle" ? 1u : 20u) << s.type;
    EXPECT_EQ(Difference(serial, stages), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameOutput,
    ::testing::Values(
        SameOutputCase{"X264Threads", "x264.mp4",
                       "vcodec=libx264\nb=600000\npreset=faster\nacodec=aac\nab=96000\n", 4, false,
                       false, false, 2},
        SameOutputCase{"X264OneThread", "x264-1.mp4",
                       "vcodec=libx264\nb=600000\npreset=faster\nacodec=aac\nar=44100\n", 1, false,
                       false, false, 2},
        SameOutputCase{"Mpeg4Mp3Avi", "mpeg4.avi",
                       "vcodec=mpeg4\nb=800000\nacodec=libmp3lame\nar=44100\n", 0, false, false,
                       false, 2},
        // libvpx's realtime deadline adapts its speed to the clock: "good" is repeatable.
        SameOutputCase{"Vp8VorbisWebm", "vp8.webm",
                       "vcodec=libvpx\nb=500000\ndeadline=good\ncpu-used=5\nacodec="
                       "libvorbis\nfflags=bitexact\n",
                       2, false, false, false, 2},
        // Without pictures the loop stays serial; the switch must not change that.
        SameOutputCase{"AudioOnlyResampled", "audio.m4a", "vn=1\nacodec=aac\nar=22050\nac=1\n", 0,
                       false, false, false, 1},
        SameOutputCase{"CropAndScale", "crop.mp4",
                       "vcodec=libx264\npreset=faster\ncroptop=20\ncropbottom=40\ncropleft=64\n"
                       "cropright=32\ns=320x180\nacodec=aac\n",
                       0, false, false, false, 2},
        SameOutputCase{"FilterGraph", "vf.mkv",
                       "vcodec=libx264\npreset=faster\nvf=hflip,scale=480:270\nacodec=libopus\n"
                       "ar=48000\nfflags=bitexact\n",
                       0, false, false, false, 2},
        SameOutputCase{"Watermark", "mark.mp4",
                       "vcodec=libx264\npreset=faster\ns=480x270\nacodec=aac\n", 0, true, false,
                       false, 2},
        SameOutputCase{"HooksVolumeDeinterlace", "hooks.avi",
                       "vcodec=mpeg4\nqscale=3\ndeinterlace=1\nvol=384\nacodec=libmp3lame\n", 2,
                       false, true, true, 2},
        SameOutputCase{"FrameRateDropsAndCopiedAudio", "rate.mkv",
                       "vcodec=libx264\npreset=faster\nr=24\nacodec=copy\nfflags=bitexact\n", 0,
                       false, false, false, 2},
        // Duplicated pictures go to the encoder one by one; subtitles are encoded
        // on the read stage and written in their place.
        SameOutputCase{"DuplicatesAndTextSubtitles", "subs.mkv",
                       "vcodec=mpeg4\nr=50\nacodec=ac3\nfflags=bitexact\n", 2, false, false, false,
                       3, true},
        // Pictures turned upright (and cropped, scaled, marked) or tone-mapped
        // in the filter graph.
        SameOutputCase{"TurnedCropScaleAndMark", "turned.mp4",
                       "vcodec=libx264\npreset=faster\ncroptop=40\ncropleft=20\ns=180x300\n"
                       "acodec=aac\n",
                       0, true, false, false, 2, false, 90},
        SameOutputCase{"FiltersScaleAndMark", "vf-mark.mp4",
                       "vcodec=libx264\npreset=faster\nvf=transpose=clock\ns=180x320\nacodec=aac\n",
                       0, true, false, false, 2},
        SameOutputCase{"TurnedMark", "turned-mark.mp4",
                       "vcodec=libx264\npreset=faster\nacodec=aac\n", 0, true, false, false, 2,
                       false, 90},
        SameOutputCase{"HdrToneMapped", "hdr.mp4",
                       "vcodec=libx264\npreset=faster\npix_fmt=yuv420p\nacodec=aac\n", 0, false,
                       false, false, 2, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::test
