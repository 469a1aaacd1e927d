// Decoding single pictures forward through a file.
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "probe_fixture.h"
#include "runtime/ffapi.h"
#include "runtime/unicode_io.h"

namespace zv::test {
namespace {

using ProbeDecode = ProbeTest;

// Rec. 601 luma of a BGR24 pixel.
int Luma(const TBitmap& bmp, int x, int y) {
    // Rows are stepped by Stride() and not by three times the width, because a row can carry
    // padding. A pixel takes three bytes.
    const uint8_t* p = bmp.Data() + static_cast<size_t>(y) * bmp.Stride() + x * 3;
    // The bytes lie in the order blue, green, red, so 29 belongs to blue and 77 to red. The
    // weights add up to 256, which lets the shift stand for the division and keeps the result in 0
    // to 255: white gives 255, and pure red gives 77 * 255 = 19635, shifted down to 76.
    return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
}

// Looks at one decoder at three moments: opened but not yet decoded, after the first picture, and
// after the second, when the values of the first must have moved into the Previous getters.
TEST_F(ProbeDecode, TwoSuccessivePicturesKeepTheirTiming) {
    std::string path = MakeMedia(dir.file("two.mp4"), VideoAudio(1.0));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    EXPECT_FALSE(p.PictureReady());
    // Opening a file does not choose a video stream yet. The index stays -1 until the first decode
    // with -1 picks one.
    EXPECT_EQ(p.VideoStreamIndex(), -1);

    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    EXPECT_TRUE(p.PictureReady());
    EXPECT_EQ(p.VideoStreamIndex(), 0);
    EXPECT_NE(p.VideoCodecContext(), nullptr);
    EXPECT_EQ(p.PictureWidth(), 320);
    EXPECT_EQ(p.PictureHeight(), 240);
    EXPECT_EQ(p.PicturePixelFormat(), AV_PIX_FMT_YUV420P);
    EXPECT_TRUE(p.PictureKeyFrame());
    EXPECT_EQ(p.PictureType(), AV_PICTURE_TYPE_I);
    EXPECT_EQ(p.PacketStreamIndex(), 0);
    EXPECT_GE(p.PacketPosition(), 0);
    // A 4:2:0 picture has 76800 luma bytes and two chroma planes of 19200 each, 115200 together.
    // The buffer may be larger because of alignment, so this is a lower bound.
    EXPECT_GE(p.PictureBufferSize(), 320 * 240 * 3 / 2);
    EXPECT_NE(p.FramePTS(), AV_NOPTS_VALUE);
    // Nothing came before the first picture, so the previous stamp is still the "no value"
    // constant and not zero, which would be a valid time.
    EXPECT_EQ(p.PreviousFramePTS(), AV_NOPTS_VALUE);
    // Kept here because the next successful decode overwrites the current values.
    const int64_t first = p.FramePTS();
    const int64_t firstPosition = p.PacketPosition();

    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    EXPECT_EQ(p.PreviousFramePTS(), first);
    EXPECT_GT(p.FramePTS(), first);
    EXPECT_EQ(p.PreviousPacketPosition(), firstPosition);
    // The time stamp has to grow from picture to picture, but the packet position is just required
    // not to go backwards.
    EXPECT_GE(p.PacketPosition(), firstPosition);
    EXPECT_FALSE(p.PictureKeyFrame());
}

// One container with the encoders that fill it. sampleRate is read only when acodec names an
// encoder.
struct EofCase {
    const char* file;
    const char* vcodec;
    const char* acodec;
    int sampleRate;
};

// GoogleTest finds this overload through the argument's namespace and prints the file name in
// failure messages instead of the raw bytes of the struct.
inline void PrintTo(const EofCase& c, std::ostream* os) { *os << c.file; }

class ProbeDecodeToEnd : public ProbeTest, public ::testing::WithParamInterface<EofCase> {};

// Every picture comes out once, including those a decoder holds back at the
// end of the input, and the end is reported after the last one and again on
// every later call.
TEST_P(ProbeDecodeToEnd, EveryPictureThenEndOfStream) {
    const EofCase& c = GetParam();
    MediaSpec spec;
    // One second at 25 pictures a second makes the 25 pictures counted at the end, so a change
    // here has to be made there too.
    spec.seconds = 1.0;
    spec.video = Video(c.vcodec, 160, 120, 25);
    // The test is on the first character, not on the pointer: acodec must point to a string, and
    // one without characters adds no audio stream.
    if (*c.acodec) spec.audio.push_back(Audio(c.acodec, c.sampleRate, 2));
    std::string path = MakeMedia(dir.file(c.file), spec);

    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    int pictures = 0;
    int64_t last = AV_NOPTS_VALUE;
    // The limit of 1000 turns a decoder that never reports the end into a wrong count instead of a
    // test that hangs.
    while (pictures < 1000 && p.DecodeNextPicture(-1)) {
        ++pictures;
        if (pictures > 1) {
            EXPECT_EQ(p.PreviousFramePTS(), last);
            // The order is checked only between two known stamps, as a picture may come without
            // one and the constant for "no value" would spoil the comparison.
            if (last != AV_NOPTS_VALUE && p.FramePTS() != AV_NOPTS_VALUE) {
                EXPECT_GT(p.FramePTS(), last) << pictures;
            }
        }
        // A picture held back to the end comes with the empty packet: no
        // stamp of an earlier packet.
        if (p.PacketDTS() == AV_NOPTS_VALUE) {
            EXPECT_EQ(p.PacketPTS(), AV_NOPTS_VALUE) << pictures;
        }
        // Stored after the checks, so that the next round still sees the stamp of the picture
        // before it.
        last = p.FramePTS();
    }
    // Fewer than 25 would mean that pictures held back in the decoder were lost at the end, more
    // that some came out twice.
    EXPECT_EQ(pictures, 25);
    EXPECT_TRUE(p.EndOfStream());
    // A decoding error ends the loop with false as well. The flag and this exact text tell a
    // regular end from a failure.
    EXPECT_EQ(p.LastErrMsg(), "stream eof reached.");
    // The last picture stays kept.
    EXPECT_TRUE(p.PictureReady());

    EXPECT_FALSE(p.DecodeNextPicture(-1));
    EXPECT_EQ(p.LastErrMsg(), "stream eof reached.");
    // Naming the stream by its index instead of -1 must not start the reading again.
    EXPECT_FALSE(p.DecodeNextPicture(0));
    EXPECT_EQ(p.LastErrMsg(), "stream eof reached.");

    // Opening again starts over.
    ASSERT_TRUE(p.OpenMedia(path));
    EXPECT_FALSE(p.EndOfStream());
    EXPECT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
}

// The Opus encoder does not take 44100 Hz, hence the 48000 in its row.
INSTANTIATE_TEST_SUITE_P(Containers, ProbeDecodeToEnd,
                         ::testing::Values(EofCase{"a.mp4", "libx264", "aac", 44100},
                                           EofCase{"b.mkv", "libx264", "", 0},
                                           EofCase{"c.avi", "mpeg4", "libmp3lame", 44100},
                                           EofCase{"d.webm", "libvpx", "libopus", 48000},
                                           EofCase{"e.ts", "mpeg2video", "mp2", 44100},
                                           EofCase{"f.ogg", "libtheora", "", 0},
                                           EofCase{"g.flv", "flv", "", 0}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Test names may not contain a dot, so the part after it is used:
                             // "a.mp4" becomes "mp4". Two rows with the same extension would
                             // collide, since the names within a suite have to differ.
                             return n.substr(n.find('.') + 1);
                         });

// Checks the conversion in three steps: refused before a picture is decoded, compared with a
// reference decode of the same frame, and repeated into the bitmap from the first call.
TEST_F(ProbeDecode, PictureToBitmapGivesThePicture) {
    std::string path = MakeMedia(dir.file("bmp.mkv"), VideoAudio(0.4));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path));
    std::unique_ptr<TBitmap> bmp;
    EXPECT_FALSE(p.PictureToBitmap(bmp));
    EXPECT_EQ(p.LastErrMsg(), "picture not ready, please decode first");
    // A refused conversion leaves the caller's pointer as it was, here still null.
    EXPECT_EQ(bmp, nullptr);

    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    ASSERT_TRUE(p.PictureToBitmap(bmp)) << p.LastErrMsg();
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 320);
    EXPECT_EQ(bmp->Height(), 240);
    EXPECT_EQ(bmp->BitsPerPixel(), 24);

    // The same picture as an independent decode of the first frame.
    FramePtr ref = DecodeVideoFrame(path, 0);
    // The loop below reads plane 0 as one luma byte per pixel, which holds for this format, so the
    // test stops on another one.
    ASSERT_EQ(ref->format, AV_PIX_FMT_YUV420P);
    int differing = 0;
    // Samples 8 rows and 9 columns, 72 points. The odd steps make the points fall on both even and
    // odd coordinates.
    for (int y = 8; y < 240; y += 29) {
        for (int x = 8; x < 320; x += 37) {
            // The reference frame also has its own row length, which can exceed the 320 visible
            // pixels.
            int expected = ref->data[0][y * ref->linesize[0] + x];
            // Limited range luma against full range RGB.
            int full = (expected - 16) * 255 / 219;
            // Luma 16 maps to 0 and 235 to 255. A value of 126 gives 110 * 255 / 219 = 128, so 104
            // to 152 pass; the margin takes up rounding and chroma conversion. Points are counted
            // so that a bad picture yields one failure and not dozens.
            if (std::abs(Luma(*bmp, x, y) - full) > 24) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);

    // A second call reuses the caller's bitmap of the same size.
    TBitmap* before = bmp.get();
    // The second conversion works on a new picture of the same size, so the contents may change
    // while the bitmap object stays.
    ASSERT_TRUE(p.DecodeNextPicture(-1));
    ASSERT_TRUE(p.PictureToBitmap(bmp));
    EXPECT_EQ(bmp.get(), before);
}

// Every depth of the bitmap table, switched back and forth on one decoder.
TEST_F(ProbeDecode, BitmapDepthFollowsBitsPerPixel) {
    std::string path = MakeMedia(dir.file("depth.mkv"), VideoAudio(0.2));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path));
    ASSERT_TRUE(p.DecodeNextPicture(-1));
    EXPECT_EQ(p.BitsPerPixel(), 24);
    // 16 bits comes up twice, once after 32 and once after 15. The depths 15 and 16 both take two
    // bytes a pixel, so it is the format and not the row length that tells them apart.
    const struct {
        int bits;
        TPixelBits format;
    } cases[] = {
        {32, TPixelBits::pf32bit}, {16, TPixelBits::pf16bit}, {15, TPixelBits::pf15bit},
        {16, TPixelBits::pf16bit}, {8, TPixelBits::pf8bit},   {24, TPixelBits::pf24bit},
    };
    for (const auto& c : cases) {
        // The new depth applies to the next conversion. The one decoded picture serves all six
        // cases without another decode.
        p.SetBitsPerPixel(c.bits);
        // A fresh pointer in each round keeps the bitmap of the previous depth from being handed
        // in again.
        std::unique_ptr<TBitmap> bmp;
        ASSERT_TRUE(p.PictureToBitmap(bmp)) << c.bits << ": " << p.LastErrMsg();
        EXPECT_EQ(bmp->Format(), c.format) << c.bits;
        EXPECT_EQ(bmp->Width(), 320);
        EXPECT_EQ(bmp->Height(), 240);
        // Bitmap rows take a multiple of four bytes. At 320 pixels they need 320, 640, 960 or 1280
        // bytes, depending on the depth.
        EXPECT_EQ(bmp->Stride() % 4, 0);
    }
}

TEST_F(ProbeDecode, AudioOnlyFileHasNoVideoStream) {
    std::string path = MakeMedia(dir.file("tone.mp3"), AudioOnly("libmp3lame", 0.5));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    // Without a video stream the default falls to the audio stream, so opening and describing the
    // file work although decoding is refused.
    EXPECT_EQ(p.DefaultStream(), 0);
    EXPECT_EQ(p.FirstAudioStream(), 0);
    EXPECT_FALSE(p.DecodeNextPicture(-1));
    EXPECT_EQ(p.LastErrMsg(), "no video stream.");
    EXPECT_EQ(p.VideoStreamIndex(), -1);
}

// name becomes the test name, and forcedFormat goes to OpenMedia as its second argument.
struct StillCase {
    const char* name;
    const char* file;
    const char* forcedFormat;
};

inline void PrintTo(const StillCase& c, std::ostream* os) { *os << c.name; }

class ProbeDecodeStill : public ProbeTest, public ::testing::WithParamInterface<StillCase> {};

// A still image yields its picture once and keeps returning it.
TEST_P(ProbeDecodeStill, SecondCallKeepsTheSamePicture) {
    std::string path = MakeStill(dir.file(GetParam().file), 64, 48);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path, GetParam().forcedFormat)) << p.LastErrMsg();
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    const int64_t pts = p.FramePTS();
    // The address is kept besides the stamp, to show that the picture data stays where it is over
    // repeated calls.
    const uint8_t* pixels = p.PictureData()[0];
    // Unlike a film, a still does not run into the end of the stream: each call succeeds again. A
    // loop that decodes until false would not finish here and needs its own limit, as this one
    // has.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
        EXPECT_EQ(p.FramePTS(), pts);
        EXPECT_EQ(p.PictureData()[0], pixels);
        EXPECT_FALSE(p.EndOfStream());
    }
    EXPECT_EQ(p.PictureWidth(), 64);
    EXPECT_EQ(p.PictureHeight(), 48);
    std::unique_ptr<TBitmap> bmp;
    EXPECT_TRUE(p.PictureToBitmap(bmp));
}

// The names are written out in the cases because two of the files are PNGs, and their extension
// would not give distinct test names.
INSTANTIATE_TEST_SUITE_P(Formats, ProbeDecodeStill,
                         ::testing::Values(StillCase{"ForcedImage2", "a.png", "image2"},
                                           StillCase{"ProbedPng", "b.png", ""},
                                           StillCase{"ProbedJpeg", "c.jpg", ""},
                                           StillCase{"ProbedBmp", "d.bmp", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeDecode, StreamSelectionReports) {
    std::string path = MakeMedia(dir.file("sel.mkv"), VideoAudio(0.3));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path));

    // SelectVideoStream returns the selected index, or -1 with the reason in LastErrMsg. An index
    // outside the file and an existing stream of another type get different messages.
    EXPECT_EQ(p.SelectVideoStream(7), -1);
    EXPECT_EQ(p.LastErrMsg(), "stream index #7 is invalid.");
    EXPECT_FALSE(p.DecodeNextPicture(2));
    EXPECT_EQ(p.LastErrMsg(), "stream index #2 is invalid.");
    EXPECT_EQ(p.SelectVideoStream(1), -1);
    EXPECT_EQ(p.LastErrMsg(), "stream #1 is not video stream.");
    EXPECT_EQ(p.OpenVideoDecoder(1), nullptr);  // audio has no frame size
    EXPECT_EQ(p.LastErrMsg(), "frame size of codec is invalid.");

    EXPECT_EQ(p.SelectVideoStream(0), 0);
    ASSERT_TRUE(p.DecodeNextPicture(0));
    // Selecting the stream already selected keeps the picture.
    EXPECT_EQ(p.SelectVideoStream(-1), 0);
    EXPECT_TRUE(p.PictureReady());
    AVCodecContext* codec = p.VideoCodecContext();
    // Asking again for the decoder of the stream in use hands back the context already open, and
    // does not make a second one.
    EXPECT_EQ(p.OpenVideoDecoder(0), codec);

    // On a decoder that was not opened, the missing file is reported before any stream index is
    // looked at.
    TFFDecoder closed;
    EXPECT_EQ(closed.SelectVideoStream(-1), -1);
    EXPECT_EQ(closed.LastErrMsg(), "file not loaded.");
    EXPECT_FALSE(closed.DecodeNextPicture(-1));
    EXPECT_EQ(closed.LastErrMsg(), "file not loaded.");
}

// Resetting and closing differ in what they keep. ResetPicture moves the current stamp and
// position into the Previous getters and leaves the file open; CloseMedia clears those too.
TEST_F(ProbeDecode, ResetAndCloseForgetThePicture) {
    std::string path = MakeMedia(dir.file("reset.mp4"), VideoAudio(0.4));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path));
    ASSERT_TRUE(p.DecodeNextPicture(-1));
    const int64_t pts = p.FramePTS();
    const int64_t pos = p.PacketPosition();
    p.ResetPicture();
    EXPECT_FALSE(p.PictureReady());
    EXPECT_EQ(p.PreviousFramePTS(), pts);
    EXPECT_EQ(p.PreviousPacketPosition(), pos);
    EXPECT_EQ(p.FramePTS(), AV_NOPTS_VALUE);
    EXPECT_EQ(p.PacketDTS(), AV_NOPTS_VALUE);
    EXPECT_EQ(p.PacketPTS(), AV_NOPTS_VALUE);
    // Time stamps are emptied to AV_NOPTS_VALUE, while indexes, positions, sizes and the pixel
    // format are emptied to -1.
    EXPECT_EQ(p.PacketStreamIndex(), -1);
    EXPECT_EQ(p.PacketPosition(), -1);
    EXPECT_EQ(p.PictureWidth(), -1);
    EXPECT_EQ(p.PicturePixelFormat(), -1);
    std::unique_ptr<TBitmap> bmp;
    EXPECT_FALSE(p.PictureToBitmap(bmp));
    EXPECT_EQ(p.LastErrMsg(), "picture not ready, please decode first");

    // Decoding goes on after a reset without opening again. It also gives CloseMedia a picture and
    // a codec to drop.
    ASSERT_TRUE(p.DecodeNextPicture(-1));
    p.CloseMedia();
    EXPECT_FALSE(p.PictureReady());
    EXPECT_EQ(p.VideoCodecContext(), nullptr);
    EXPECT_EQ(p.VideoStreamIndex(), -1);
    EXPECT_EQ(p.DefaultStream(), -1);
    EXPECT_EQ(p.DefaultStartTime(), -1);
    EXPECT_EQ(p.PreviousFramePTS(), AV_NOPTS_VALUE);
    EXPECT_EQ(p.PreviousPacketPosition(), -1);
    EXPECT_FALSE(p.EndOfStream());
}

TEST_F(ProbeDecode, FramePTSIsRelativeToTheStreamStart) {
    // A transport stream starts well after zero.
    std::string path = MakeMedia(dir.file("start.ts"), VideoAudio(0.5, "mpeg2video", "mp2"));
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path));
    const AVStream* st = p.FormatContext()->streams[p.FirstVideoStream()];
    // The subtraction further down needs a real start time, so the test stops here if the demuxer
    // found none.
    ASSERT_NE(st->start_time, AV_NOPTS_VALUE);
    EXPECT_GT(st->start_time, 0);
    // DefaultStartTime is in ticks of the stream's time base, while FramePTS is in microseconds.
    EXPECT_EQ(p.DefaultStartTime(), st->start_time);
    ASSERT_TRUE(p.DecodeNextPicture(-1));
    // The raw time stamp less the start, in microseconds: within a few frames of zero.
    EXPECT_GE(p.FramePTS(), -40000);
    // At 25 pictures a second one lasts 40000 microseconds, so the window reaches from one picture
    // before the start to five after it.
    EXPECT_LT(p.FramePTS(), 200000);
    // The picture's stamp is built from the DTS of its packet. With the 90 kHz clock of a
    // transport stream, 3600 ticks past the start become 40000 microseconds.
    EXPECT_EQ(p.FramePTS(),
              ff::av_rescale_q(p.PacketDTS() - st->start_time, st->time_base, {1, 1000000}));
}

// Two video streams of different sizes in one Matroska file, remuxed from two
// single-stream files with the library's own muxer.
std::string MakeTwoVideoFile(const TempDir& dir) {
    // Size and codec both differ, so the test can tell from either which stream a picture came
    // from.
    MediaSpec big;
    big.seconds = 0.4;
    big.video = Video("libx264", 320, 240, 25);
    MediaSpec small;
    small.seconds = 0.4;
    small.video = Video("mpeg4", 160, 120, 25);
    const std::string inputs[2] = {MakeMedia(dir.file("big.mkv"), big),
                                   MakeMedia(dir.file("small.mkv"), small)};
    const std::string path = dir.file("two-video.mkv");

    AVFormatContext* in[2] = {};
    AVFormatContext* oc = nullptr;
    // With no format given, the muxer is chosen by the extension of the path.
    if (ff::avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0)
        throw std::runtime_error("no muxer");
    for (int k = 0; k < 2; ++k) {
        if (OpenInputFile(&in[k], inputs[k], nullptr, nullptr) < 0 ||
            ff::avformat_find_stream_info(in[k], nullptr) < 0)
            throw std::runtime_error("cannot read " + inputs[k]);
        // The output streams are created in the order of the inputs, so output stream k belongs to
        // input k. The packet loop relies on this.
        AVStream* st = ff::avformat_new_stream(oc, nullptr);
        ff::avcodec_parameters_copy(st->codecpar, in[k]->streams[0]->codecpar);
        // The tag belongs to the source container. Zero lets the muxer choose one that suits its
        // own format.
        st->codecpar->codec_tag = 0;
        // This is a wish to the muxer, which may set another time base while writing the header.
        // The packets are therefore rescaled to the value found in the output stream afterwards.
        st->time_base = in[k]->streams[0]->time_base;
    }
    if (OpenOutputIO(oc, path, AVIO_FLAG_WRITE) < 0 || ff::avformat_write_header(oc, nullptr) < 0)
        throw std::runtime_error("cannot write " + path);
    AVPacket* pkt = ff::av_packet_alloc();
    bool more[2] = {true, true};
    while (more[0] || more[1]) {
        // Takes one packet from each input in turn, so the two streams advance together. An input
        // that has ended is skipped while the other is drained.
        for (int k = 0; k < 2; ++k) {
            if (!more[k]) continue;
            if (ff::av_read_frame(in[k], pkt) < 0) {
                more[k] = false;
                continue;
            }
            ff::av_packet_rescale_ts(pkt, in[k]->streams[0]->time_base, oc->streams[k]->time_base);
            // Both inputs hold their video as stream 0, so the number has to be replaced or both
            // would land in the first output stream.
            pkt->stream_index = k;
            // The call takes over the packet's data and leaves the packet blank, so it can be
            // filled again without being released first.
            ff::av_interleaved_write_frame(oc, pkt);
        }
    }
    // Writes out packets still queued for interleaving, so it has to come before the output is
    // closed.
    ff::av_write_trailer(oc);
    ff::av_packet_free(&pkt);
    CloseOutputIO(oc);
    ff::avformat_free_context(oc);
    for (auto& c : in) CloseInputFile(&c);
    return path;
}

TEST_F(ProbeDecode, SelectingAnotherVideoStreamForgetsThePicture) {
    std::string path = MakeTwoVideoFile(dir);
    TFFDecoder p;
    ASSERT_TRUE(p.OpenMedia(path)) << p.LastErrMsg();
    ASSERT_EQ(p.VideoStreamCount(), 2);

    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    EXPECT_EQ(p.VideoStreamIndex(), 0);
    EXPECT_EQ(p.PictureWidth(), 320);
    const int64_t pts = p.FramePTS();
    const int bufferSize = p.PictureBufferSize();

    // The switch drops the picture at once, before anything of the new stream is decoded, and
    // keeps its stamp as the previous one, as ResetPicture does.
    EXPECT_EQ(p.SelectVideoStream(1), 1);
    EXPECT_FALSE(p.PictureReady());
    EXPECT_EQ(p.PreviousFramePTS(), pts);
    std::unique_ptr<TBitmap> bmp;
    EXPECT_FALSE(p.PictureToBitmap(bmp));
    EXPECT_EQ(p.LastErrMsg(), "picture not ready, please decode first");

    // The other stream's decoder replaces the first one, and -1 now means it.
    ASSERT_TRUE(p.DecodeNextPicture(-1)) << p.LastErrMsg();
    EXPECT_EQ(p.PictureWidth(), 160);
    EXPECT_EQ(p.PictureHeight(), 120);
    EXPECT_EQ(p.PacketStreamIndex(), 1);
    EXPECT_EQ(p.VideoCodecContext()->codec_id, AV_CODEC_ID_MPEG4);
    // The smaller picture needs about 28800 bytes, a quarter of the first, yet the size reported
    // stays that of the larger one.
    EXPECT_EQ(p.PictureBufferSize(), bufferSize);  // grows, never shrinks
    ASSERT_TRUE(p.PictureToBitmap(bmp));
    EXPECT_EQ(bmp->Width(), 160);
}

TEST_F(ProbeDecode, AttachedContainerRefusesToDecode) {
    std::string path = MakeMedia(dir.file("ro.mkv"), VideoAudio(0.3));
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(OpenInputFile(&ctx, path, nullptr, nullptr), 0);
    ASSERT_GE(ff::avformat_find_stream_info(ctx, nullptr), 0);
    {
        // The block ends the decoder's life before the context is closed below. The test opened
        // the context and remains its owner.
        TFFDecoder p;
        p.AttachFormatContext(ctx);
        EXPECT_EQ(p.DefaultStream(), 0);
        // Written out instead of EXPECT_THROW so that the text of the exception can be compared as
        // well.
        try {
            p.DecodeNextPicture(-1);
            ADD_FAILURE() << "decoding a borrowed container must throw";
        } catch (const DecoderException& e) {
            EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.");
        }
        EXPECT_EQ(p.LastErrMsg(), "file cannot be seeked, handle is readonly.");
        // Selecting a stream is refused in the same way, even without decoding.
        EXPECT_THROW(p.SelectVideoStream(0), DecoderException);
        EXPECT_FALSE(p.PictureReady());
        // Its information is still there.
        EXPECT_EQ(ItemVideoSize(p.InfoText()), "320x240");
    }
    CloseInputFile(&ctx);
}

TEST_F(ProbeDecode, ProbesOnSeveralThreadsAtOnce) {
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(MakeMedia(dir.file("t" + std::to_string(i) + ".mp4"), VideoAudio(0.4)));
    // Sized before the threads start and not resized later. Each thread writes its own element, so
    // no lock is needed.
    std::vector<int> pictures(files.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i) {
        // The index is copied because the loop goes on changing it. The vectors are captured by
        // reference and outlive the threads, which are joined below.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                TFFDecoder p;
                // A failed open ends the thread early; its count then falls short and the check
                // after the join reports it.
                if (!p.OpenMedia(files[i])) return;
                while (p.DecodeNextPicture(-1)) ++pictures[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    // Each file holds 0.4 seconds at 25 pictures a second, 10 pictures, and each thread reads its
    // file three times.
    for (int n : pictures) EXPECT_EQ(n, 30);
}

}  // namespace
}  // namespace zv::test
