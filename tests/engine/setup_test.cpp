// Input and output set-up, target presets and join mode on generated media.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/engine_fixture.h"
#include "probe/probe.h"
#include "runtime/ffapi.h"
#include "runtime/output_file.h"

namespace zv::test {
namespace {

// Helpers that make small media files in a temporary directory, and shortcuts to task_, the task
// under test. Options set on the task wait there until the next input or output takes them, so the
// order of SetOption, AddInput and AddOutputFile carries meaning in these tests.
class Setup : public EngineTest {
  protected:
    // The tests count on what is not set here as well: 25 frames per second, and stereo sound at
    // 44100 Hz.
    std::string Clip(const std::string& name, double seconds = 1.0) {
        MediaSpec spec;
        spec.seconds = seconds;
        VideoSpec v;
        v.codec = "mpeg4";
        v.width = 160;
        v.height = 120;
        spec.video = v;
        AudioSpec a;
        a.codec = "mp2";
        spec.audio.push_back(a);
        return MakeMedia(dir_.file(name), spec);
    }
    std::string AudioClip(const std::string& name, double seconds = 1.0) {
        return MakeMedia(dir_.file(name), AudioOnly("mp2", seconds));
    }
    // A remux of src whose timestamps all start offsetUs later.
    std::string ShiftedCopy(const std::string& src, const std::string& dst, int64_t offsetUs) {
        AVFormatContext* ic = nullptr;
        EXPECT_GE(ff::avformat_open_input(&ic, src.c_str(), nullptr, nullptr), 0);
        EXPECT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
        AVFormatContext* oc = nullptr;
        // The container follows from the name of dst, so the copy may be of another type than src.
        EXPECT_GE(ff::avformat_alloc_output_context2(&oc, nullptr, nullptr, dst.c_str()), 0);
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            AVStream* st = ff::avformat_new_stream(oc, nullptr);
            ff::avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar);
            // A codec tag of the source's container may not be valid in the new one; 0 lets the
            // muxer pick its own.
            st->codecpar->codec_tag = 0;
            st->time_base = ic->streams[i]->time_base;
        }
        EXPECT_GE(ff::avio_open(&oc->pb, dst.c_str(), AVIO_FLAG_WRITE), 0);
        EXPECT_GE(ff::avformat_write_header(oc, nullptr), 0);
        AVPacket* pkt = ff::av_packet_alloc();
        while (ff::av_read_frame(ic, pkt) >= 0) {
            // The output time base is read after the header was written, because the muxer may
            // have replaced the one asked for above.
            AVRational itb = ic->streams[pkt->stream_index]->time_base;
            AVRational otb = oc->streams[pkt->stream_index]->time_base;
            ff::av_packet_rescale_ts(pkt, itb, otb);
            // 1500000 microseconds are 135000 ticks at 1/90000. Unset timestamps must not be
            // shifted below, or they would no longer be recognised as unset.
            int64_t shift = ff::av_rescale_q(offsetUs, AVRational{1, 1000000}, otb);
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
            // The call takes over the packet's data and leaves pkt blank for the next read, so no
            // unref is needed.
            ff::av_interleaved_write_frame(oc, pkt);
        }
        // The trailer also writes out packets still held for interleaving, so it comes before the
        // file is closed, and the file is closed before the context that holds its handle is
        // freed.
        ff::av_write_trailer(oc);
        ff::av_packet_free(&pkt);
        ff::avio_closep(&oc->pb);
        ff::avformat_free_context(oc);
        ff::avformat_close_input(&ic);
        return dst;
    }
    // An MPEG-TS file that starts 1.5 s after zero.
    std::string LateTs(const std::string& name, double seconds = 1.0) {
        // Made as Matroska first and then copied. Tests read the real start from the opened file
        // and do not rely on exactly 1.5 s.
        return ShiftedCopy(Clip(name + ".mkv", seconds), dir_.file(name + ".ts"), 1500000);
    }
    // An MPEG-TS file with the video of a clip and a private stream of
    // pseudo-random text whose PMT entry is rewritten to a stream type no
    // demuxer knows, so that it opens as a stream of unknown media type.
    std::string TsWithUnknownStream(const std::string& name) {
        // Three steps: the video is copied beside a data stream, the finished file is read into
        // memory, and the PMT sections found in it are changed and given a new checksum.
        const std::string clip = Clip(name + ".mkv");
        const std::string dst = dir_.file(name + ".ts");
        AVFormatContext* ic = nullptr;
        EXPECT_GE(ff::avformat_open_input(&ic, clip.c_str(), nullptr, nullptr), 0);
        EXPECT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
        const int v = ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVFormatContext* oc = nullptr;
        EXPECT_GE(ff::avformat_alloc_output_context2(&oc, nullptr, "mpegts", dst.c_str()), 0);
        AVStream* vs = ff::avformat_new_stream(oc, nullptr);
        ff::avcodec_parameters_copy(vs->codecpar, ic->streams[v]->codecpar);
        vs->codecpar->codec_tag = 0;
        vs->time_base = ic->streams[v]->time_base;
        AVStream* ds = ff::avformat_new_stream(oc, nullptr);
        ds->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        // The muxer announces a stream of this codec as private data, stream type 0x06, which is
        // the entry searched for below.
        ds->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
        ds->time_base = AVRational{1, 90000};
        EXPECT_GE(ff::avio_open(&oc->pb, dst.c_str(), AVIO_FLAG_WRITE), 0);
        EXPECT_GE(ff::avformat_write_header(oc, nullptr), 0);
        AVPacket* pkt = ff::av_packet_alloc();
        AVPacket* data = ff::av_packet_alloc();
        uint32_t seed = 12345;
        while (ff::av_read_frame(ic, pkt) >= 0) {
            // Sound is left out, and so are packets without a decoding time, from which the data
            // packet's timestamp is made. Skipped packets have to be released by hand, as no
            // writer takes them over.
            if (pkt->stream_index != v || pkt->dts == AV_NOPTS_VALUE) {
                ff::av_packet_unref(pkt);
                continue;
            }
            ff::av_packet_rescale_ts(pkt, ic->streams[v]->time_base, vs->time_base);
            pkt->stream_index = 0;
            // Worked out before pkt is written, since writing leaves it blank.
            const int64_t ts = ff::av_rescale_q(pkt->dts, vs->time_base, ds->time_base);
            EXPECT_GE(ff::av_interleaved_write_frame(oc, pkt), 0);
            // 184 bytes are what one transport packet of 188 holds after its 4-byte header.
            EXPECT_GE(ff::av_new_packet(data, 184), 0);
            for (int i = 0; i < 184; ++i) {
                // A xorshift generator; its state must not start at 0, which it would never leave.
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                // Printable bytes: no sync word of any codec the demuxer probes for.
                data->data[i] = static_cast<uint8_t>(0x20 + seed % 95);
            }
            data->stream_index = 1;
            data->pts = data->dts = ts;
            EXPECT_GE(ff::av_interleaved_write_frame(oc, data), 0);
        }
        ff::av_write_trailer(oc);
        ff::av_packet_free(&data);
        ff::av_packet_free(&pkt);
        ff::avio_closep(&oc->pb);
        ff::avformat_free_context(oc);
        ff::avformat_close_input(&ic);

        std::string bytes;
        {
            // The inner block closes the file before it is opened again for writing.
            std::ifstream in(dst, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        int rewritten = 0;
        // Transport packets are 188 bytes long, and the muxer may repeat the PMT, so the walk goes
        // on to the end of the file to change later copies too.
        for (size_t off = 0; off + 188 <= bytes.size(); off += 188) {
            auto* p = reinterpret_cast<uint8_t*>(&bytes[off]);
            // Wanted are packets with the sync byte that start a new section and carry a payload.
            if (p[0] != 0x47 || !(p[1] & 0x40) || !(p[3] & 0x10)) continue;
            size_t s = 4;
            // An adaptation field comes first when flagged; its length byte does not count itself,
            // so a value of 7 moves the payload from 4 to 12.
            if (p[3] & 0x20) s += 1 + p[4];
            if (s >= 188) continue;
            s += 1 + p[s];                               // pointer field
            // The 12 bytes of the section's fixed head are needed below, up to the length at s +
            // 10 and s + 11.
            if (s + 12 > 188 || p[s] != 0x02) continue;  // not a PMT section
            // The 12-bit section length counts what follows it, the checksum included. With s = 5
            // and a length of 23, two streams without descriptors, the section's contents end at 5
            // + 3 + 23 - 4 = 27.
            const size_t end = s + 3 + (((p[s + 1] & 0x0f) << 8) | p[s + 2]) - 4;  // CRC there
            // A section that goes on in the next packet is passed over, which keeps the reads and
            // writes within this packet.
            if (end + 4 > 188) continue;
            // Entries start behind the program descriptors, and each is 5 bytes plus its own
            // descriptors. In the example above, with no descriptors at all, they lie at 17 and
            // 22, and the next step reaches the end at 27.
            for (size_t i = s + 12 + (((p[s + 10] & 0x0f) << 8) | p[s + 11]); i + 5 <= end;
                 i += 5 + (((p[i + 3] & 0x0f) << 8) | p[i + 4])) {
                if (p[i] == 0x06) {  // private data -> a user-private type
                    p[i] = 0xa0;
                    ++rewritten;
                }
            }
            // The demuxer drops a section whose checksum does not fit, so it is made again over
            // the changed bytes: the CRC-32 of MPEG, which starts with all ones, takes the highest
            // bit first and has no final inversion. It is stored with the highest byte first.
            uint32_t crc = 0xffffffffu;
            for (size_t k = s; k < end; ++k) {
                crc ^= static_cast<uint32_t>(p[k]) << 24;
                for (int b = 0; b < 8; ++b)
                    crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
            }
            for (int b = 0; b < 4; ++b) p[end + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
        }
        // Without a hit the file would hold an ordinary private stream and the test using it would
        // check nothing.
        EXPECT_GT(rewritten, 0);
        // The unnamed stream is closed at the end of the statement, so the file is complete when
        // its path is returned.
        std::ofstream(dst, std::ios::binary | std::ios::trunc) << bytes;
        return dst;
    }
    // Reports the task's message on failure and still returns the result, so that a test can stop
    // with ASSERT_TRUE.
    bool AddInput(const std::string& path) {
        bool ok = task_.AddInputFile(path);
        EXPECT_TRUE(ok) << task_.LastErrMsg();
        return ok;
    }
    TOutputFileEntry& Out(int i = 0) { return *task_.OutputFiles.at(i); }

    TempDir dir_;
};

TEST_F(Setup, AspectFromAnInputWithoutSampleAspect) {
    // A bitmap picture carries no sample aspect ratio at all.
    ASSERT_TRUE(AddInput(MakeStill(dir_.file("p.bmp"), 640, 480)));
    // A ratio of 0 means unknown. The frame aspect is then taken as that of square pixels, 640 /
    // 480 = 4:3.
    EXPECT_EQ(task_.InputFiles[0]->Context->streams[0]->sample_aspect_ratio.num, 0);
    EXPECT_NEAR(task_.FrameAspectRatio, 4.0 / 3.0, 1e-4);
    EXPECT_EQ(task_.VideoWidth, 640);
    EXPECT_EQ(task_.VideoHeight, 480);
    EXPECT_EQ(task_.FramePixFmt, task_.InputFiles[0]->Streams[0].Codec->pix_fmt);
    EXPECT_NE(task_.FramePixFmt, AV_PIX_FMT_NONE);
}

TEST_F(Setup, InputSettingsAreTakenFromTheStreams) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    EXPECT_EQ(task_.VideoWidth, 160);
    EXPECT_EQ(task_.VideoHeight, 120);
    EXPECT_EQ(task_.FrameRate.num, 25);
    EXPECT_EQ(task_.FrameRate.den, 1);
    EXPECT_EQ(task_.AudioSampleRate, 44100);
    EXPECT_EQ(task_.AudioChannels, 2);
    EXPECT_EQ(task_.ChannelLayout, AV_CH_LAYOUT_STEREO);
    EXPECT_EQ(task_.AudioSampleFmt, AV_SAMPLE_FMT_S16P);  // what mp2 decodes to
    EXPECT_GT(task_.TotalDuration, 900000);
    const auto& in = *task_.InputFiles[0];
    ASSERT_EQ(in.Streams.size(), 2u);
    for (const auto& s : in.Streams) {
        ASSERT_NE(s.Codec, nullptr);
        EXPECT_EQ(s.Codec->thread_count, 1);
        EXPECT_EQ(s.Decoder, nullptr);  // none chosen by name
    }
    // The task's thread count goes to every decoder context it makes.
    task_.ThreadCount = 4;
    ASSERT_TRUE(AddInput(Clip("b.mkv")));
    for (const auto& s : task_.InputFiles[1]->Streams) EXPECT_EQ(s.Codec->thread_count, 4);
}

TEST_F(Setup, MatchingFrameRatesAreNotReported) {
    for (const char* codec : {"libx264", "mpeg4", "mpeg2video", "mpeg1video"}) {
        MediaSpec spec;
        spec.seconds = 0.5;
        VideoSpec v;
        v.codec = codec;
        v.width = 160;
        v.height = 120;
        spec.video = v;
        ASSERT_TRUE(AddInput(MakeMedia(dir_.file(std::string(codec) + ".mkv"), spec)));
        EXPECT_EQ(task_.FrameRate.num, 25) << codec;
    }
    EXPECT_FALSE(LoggedContaining("Seems stream"));
}

TEST_F(Setup, StartTimeSeeksFromTheFilesOwnStartAndIsReset) {
    // An MPEG-TS file starts well after zero.
    const std::string ts = LateTs("a", 2.0);
    task_.SetOption("ss", "1");
    ASSERT_TRUE(AddInput(ts));
    const int64_t own = task_.InputFiles[0]->Context->start_time;
    ASSERT_GT(own, 1000000);
    // The offset takes back both the seek and the file's own start: with a start of 1500000 it is
    // -2500000. StartTime goes back to 0, so the next input gets only its own start taken off.
    EXPECT_EQ(task_.InputFiles[0]->TsOffset, -(1000000 + own));
    EXPECT_EQ(task_.StartTime, 0);
    // The next input is not seeked.
    ASSERT_TRUE(AddInput(ts));
    EXPECT_EQ(task_.InputFiles[1]->TsOffset, -own);
    // The seek really moved the file on: its next packet is past the start.
    AVPacket* pkt = ff::av_packet_alloc();
    AVFormatContext* ic = task_.InputFiles[0]->Context;
    ASSERT_GE(ff::av_read_frame(ic, pkt), 0);
    AVRational tb = ic->streams[pkt->stream_index]->time_base;
    // Half a second of slack, because a seek lands on a keyframe and not exactly on the second
    // asked for. Unmoved, the file would give a packet close to its own start.
    EXPECT_GT(ff::av_rescale_q(pkt->dts, tb, AVRational{1, 1000000}), own + 500000);
    ff::av_packet_free(&pkt);
}

TEST_F(Setup, TimestampOffsetWithAndWithoutCopyts) {
    const std::string ts = LateTs("a");
    struct Row {
        bool copyts;
        const char* itsoffset;
    };
    // With copyts the timestamps keep the file's own start and only itsoffset is added. Without it
    // the start is taken off too: 0.5 s and a start of 1500000 give 500000 - 1500000 = -1000000.
    for (const Row& r : {Row{false, "0.5"}, Row{true, "0.5"}, Row{false, "-2"}, Row{true, "0"}}) {
        task_.ResetTask();
        task_.SetOption("itsoffset", r.itsoffset);
        if (r.copyts) task_.SetOption("copyts", "");
        ASSERT_TRUE(AddInput(ts));
        const int64_t own = task_.InputFiles[0]->Context->start_time;
        ASSERT_GT(own, 1000000);
        const int64_t offset = task_.InputTsOffset;
        EXPECT_EQ(task_.InputFiles[0]->TsOffset, r.copyts ? offset : offset - own)
            << r.itsoffset << (r.copyts ? " copyts" : "");
    }
}

TEST_F(Setup, ItsscaleGoesToTheNextInputOnly) {
    const std::string clip = Clip("a.mkv");
    // Stream index and factor. A stream without a factor holds 0, not 1.
    task_.SetOption("itsscale", "0:2.5");
    ASSERT_TRUE(AddInput(clip));
    ASSERT_TRUE(AddInput(clip));
    EXPECT_DOUBLE_EQ(task_.InputFiles[0]->TsScale[0], 2.5);
    EXPECT_DOUBLE_EQ(task_.InputFiles[0]->TsScale[1], 0);
    EXPECT_DOUBLE_EQ(task_.InputFiles[1]->TsScale[0], 0);
}

TEST_F(Setup, InputFailures) {
    const std::string clip = Clip("a.mkv");
    struct Row {
        const char* option;
        const char* value;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"vcodec", "nonesuch", "Unknown decoder 'nonesuch'"},
        {"acodec", "mpeg4", "Invalid decoder type 'mpeg4'"},
        {"programid", "5", "Specified program id not found"},
    };
    for (const auto& r : rows) {
        // Each row needs a fresh task. A failed input must leave nothing behind, neither an entry
        // nor the codec names set for it, which would otherwise reach the next file.
        task_.ResetTask();
        task_.SetOption(r.option, r.value);
        EXPECT_FALSE(task_.AddInputFile(clip));
        EXPECT_EQ(task_.LastErrMsg(), r.message) << r.option;
        EXPECT_TRUE(task_.InputFiles.empty());
        EXPECT_EQ(task_.VideoCodecName, "");
        EXPECT_EQ(task_.AudioCodecName, "");
    }
    task_.ResetTask();
    const std::string missing = dir_.file("missing.mkv");
    EXPECT_FALSE(task_.AddInputFile(missing));
    EXPECT_EQ(task_.LastErrMsg(), missing + ": No such file or directory");

    task_.SetOption("f", "nonesuch");
    // An unknown format name is raised as an error and not returned as false, hence ErrorOf.
    EXPECT_EQ(ErrorOf([&] { task_.AddInputFile(clip); }), "Unknown input format: \"nonesuch\"");
}

TEST_F(Setup, StreamsOfUnknownTypeGetAnEmptyDecoderChoice) {
    ASSERT_TRUE(AddInput(TsWithUnknownStream("u")));
    AVFormatContext* ic = task_.InputFiles[0]->Context;
    int unknown = -1;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_UNKNOWN)
            unknown = static_cast<int>(i);
    ASSERT_GE(unknown, 0) << "the rewritten stream was recognised after all";
    const auto& in = *task_.InputFiles[0];
    // Stream entries and decoder choices are counted over all streams, the unknown one too, so
    // that the container's stream index fits both.
    ASSERT_EQ(in.Streams.size(), ic->nb_streams);
    EXPECT_EQ(in.Streams[unknown].Decoder, nullptr);
    EXPECT_EQ(task_.DecoderChoiceCount, static_cast<int>(ic->nb_streams));
    // The output looks at the kinds the inputs have and passes the unknown one over.
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.mkv")), 1) << task_.LastErrMsg();
    ASSERT_EQ(Out().Streams.size(), 1u);
    EXPECT_EQ(Out().Streams[0].Type, AVMEDIA_TYPE_VIDEO);
}

TEST_F(Setup, ForcedDecodersFormatAndProgram) {
    const std::string ts = Clip("a.ts");
    // All three apply to the next input only, and the values checked below are the reset ones. A
    // program that does not exist would be refused, as in InputFailures.
    task_.SetOption("f", "mpegts");
    task_.SetOption("vcodec", "mpeg4");
    task_.SetOption("programid", "1");
    ASSERT_TRUE(AddInput(ts));
    EXPECT_EQ(task_.PendingFormat, "");
    EXPECT_EQ(task_.ProgramId, 0);
    EXPECT_EQ(task_.VideoCodecName, "");
    const auto& streams = task_.InputFiles[0]->Streams;
    ASSERT_FALSE(streams.empty());
    ASSERT_NE(streams[0].Decoder, nullptr);
    EXPECT_STREQ(streams[0].Decoder->name, "mpeg4");
}

TEST_F(Setup, UnicodeFileNamesOpen) {
    ASSERT_TRUE(AddInput(Clip("视频 测试.mkv")));
    std::string out = dir_.file("输出.mkv");
    EXPECT_EQ(task_.AddOutputFile(out), 1) << task_.LastErrMsg();
    // Written under its temporary name until it is complete.
    EXPECT_TRUE(std::filesystem::exists(PartialFileName(out)));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Setup, OutputFormatFailures) {
    const std::string xyz = dir_.file("out.xyz");
    EXPECT_EQ(task_.AddOutputFile(xyz), -1);
    EXPECT_EQ(task_.LastErrMsg(), "Unable to find a suitable output format for '" + xyz + "'");
    // A long name is kept whole in the message.
    const std::string longXyz = dir_.file(std::string(3000, 'n') + ".xyz");
    // The format is refused before any file is opened, so no file system has to accept a name this
    // long.
    EXPECT_EQ(task_.AddOutputFile(longXyz), -1);
    EXPECT_EQ(task_.LastErrMsg(), "Unable to find a suitable output format for '" + longXyz + "'");
    task_.SetOption("f", "nonesuch");
    EXPECT_EQ(task_.AddOutputFile(dir_.file("out.mp4")), -1);
    EXPECT_EQ(task_.LastErrMsg(),
              "Requested output format 'nonesuch' is not a suitable output format");
    task_.SetOption("f", "webm_chunk");
    const std::string still = dir_.file("chunk.webm");
    EXPECT_EQ(task_.AddOutputFile(still), -1);
    EXPECT_EQ(task_.LastErrMsg(), still + ": Number syntax expected in filename");
    EXPECT_TRUE(task_.OutputFiles.empty());
    EXPECT_EQ(task_.AddOutputFile("http://localhost:8090/feed1.ffm"), -1);
    EXPECT_NE(task_.LastErrMsg().find("streaming-server feed"), std::string::npos);
    // The forced format is used up by now, although its output failed. If webm_chunk were still
    // set, this one would get the message about numbers.
    EXPECT_EQ(task_.AddOutputFile(dir_.file("nodir/out.mp4")), -1);
    EXPECT_EQ(task_.LastErrMsg(), dir_.file("nodir/out.mp4") + ": No such file or directory");
}

TEST_F(Setup, OnlyTheKindsTheInputsHave) {
    ASSERT_TRUE(AddInput(AudioClip("a.mka")));
    // mp4 has a default video codec, but there is no video to take it from.
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.mp4")), 1) << task_.LastErrMsg();
    ASSERT_EQ(Out().Streams.size(), 1u);
    EXPECT_EQ(Out().Streams[0].Type, AVMEDIA_TYPE_AUDIO);
    EXPECT_STREQ(Out().Streams[0].Encoder->name, "aac");
}

TEST_F(Setup, DisableFlagsPreventTheirKind) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    task_.SetOption("an", "");
    ASSERT_EQ(task_.AddOutputFile(dir_.file("v.mp4")), 1);
    ASSERT_EQ(Out(0).Streams.size(), 1u);
    EXPECT_EQ(Out(0).Streams[0].Type, AVMEDIA_TYPE_VIDEO);
    EXPECT_TRUE(task_.AudioDisable);  // only a created audio stream consumes it
}

TEST_F(Setup, VideoStreamTakesTheSettings) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    task_.ThreadCount = 3;
    task_.ParseOptionText(
        "vcodec=mpeg4<CRLF>s=320x240<CRLF>r=30000/1001<CRLF>aspect=16:9<CRLF>"
        "qscale=4<CRLF>intra=1<CRLF>pass=1<CRLF>psnr<CRLF>dc=9<CRLF>"
        "rc_override=0,10,5/11,20,-50<CRLF>vtag=XVID<CRLF>vlang=eng<CRLF>"
        "vbsf=null<CRLF>metadata=title=T<CRLF>metadata=artist=A<CRLF>"
        "streamid=0:33<CRLF>pix_fmt=yuv422p<CRLF>b=1200000",
        true);
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.avi")), 1) << task_.LastErrMsg();
    const auto& s = Out().Streams.at(0);
    AVCodecContext* c = s.Codec.get();
    EXPECT_STREQ(s.Encoder->name, "mpeg4");
    EXPECT_TRUE(s.EncoderByName);
    EXPECT_EQ(c->width, 320);
    EXPECT_EQ(c->height, 240);
    // The encoder counts time in frames, so its time base is the frame rate turned over.
    EXPECT_EQ(c->time_base.num, 1001);
    EXPECT_EQ(c->time_base.den, 30000);
    // 16:9 on 320x240: sample aspect 4:3.
    EXPECT_EQ(c->sample_aspect_ratio.num, 4);
    EXPECT_EQ(c->sample_aspect_ratio.den, 3);
    EXPECT_EQ(s.Stream->sample_aspect_ratio.num, 4);
    EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_YUV420P);  // yuv422p is not one of mpeg4's
    EXPECT_EQ(c->gop_size, 0);
    EXPECT_TRUE(c->flags & AV_CODEC_FLAG_QSCALE);
    // The quantiser 4 is stored in lambda units: 4 * 118 = 472.
    EXPECT_EQ(c->global_quality, 4 * FF_QP2LAMBDA);
    EXPECT_TRUE(c->flags & AV_CODEC_FLAG_PASS1);
    EXPECT_TRUE(c->flags & AV_CODEC_FLAG_PSNR);
    // The codec field counts from 8 bits, so dc=9 is stored as 1.
    EXPECT_EQ(c->intra_dc_precision, 1);
    // Two ranges of frames, parted by a slash. A positive third number is a quantiser, so 5 gives
    // qscale 5 with factor 1. A negative one is a percentage: -50 gives qscale 0 and factor 0.5.
    ASSERT_EQ(c->rc_override_count, 2);
    EXPECT_EQ(c->rc_override[0].qscale, 5);
    EXPECT_FLOAT_EQ(c->rc_override[0].quality_factor, 1.0f);
    EXPECT_EQ(c->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(c->rc_override[1].quality_factor, 0.5f);
    EXPECT_EQ(c->codec_tag, MKTAG('X', 'V', 'I', 'D'));
    EXPECT_EQ(c->bit_rate, 1200000);
    EXPECT_EQ(c->thread_count, 3);
    EXPECT_EQ(s.Stream->id, 33);
    ASSERT_EQ(s.Bsf.size(), 1u);
    const AVDictionaryEntry* lang = ff::av_dict_get(s.Stream->metadata, "language", nullptr, 0);
    ASSERT_NE(lang, nullptr);
    EXPECT_STREQ(lang->value, "eng");
    // Both entries have to be there: a second metadata option adds to the first.
    AVDictionary* md = Out().Context->metadata;
    ASSERT_NE(ff::av_dict_get(md, "title", nullptr, 0), nullptr);
    EXPECT_STREQ(ff::av_dict_get(md, "artist", nullptr, 0)->value, "A");
    // Consumed by the steps.
    EXPECT_EQ(task_.VideoCodecName, "");
    EXPECT_EQ(task_.VideoLanguage, "");
    EXPECT_EQ(task_.FramePixFmt, AV_PIX_FMT_NONE);
    EXPECT_TRUE(task_.VideoBitstreamFilters.empty());
    EXPECT_TRUE(task_.PendingMetadata.empty());
    EXPECT_EQ(task_.StreamIdTable[0], 0);
    // The audio stream of the same output.
    ASSERT_EQ(Out().Streams.size(), 2u);
    EXPECT_EQ(Out().Streams[1].Codec->thread_count, 3);
    EXPECT_EQ(Out().Streams[1].Codec->sample_rate, 44100);
}

TEST_F(Setup, CopiedStreamsAndLaterStreams) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    task_.SetOption("vcodec", "copy");
    task_.SetOption("vcodec", "mpeg4");  // the copy flag stays
    task_.SetOption("acodec", "copy");
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.mkv")), 1) << task_.LastErrMsg();
    ASSERT_EQ(Out().Streams.size(), 2u);
    EXPECT_TRUE(Out().Streams[0].Copy);
    // A copied stream has no encoder. The copy flags and names are used up, so the streams added
    // next start anew.
    EXPECT_EQ(Out().Streams[0].Encoder, nullptr);
    EXPECT_TRUE(Out().Streams[1].Copy);
    EXPECT_FALSE(task_.VideoCopy);
    EXPECT_EQ(task_.VideoCodecName, "");

    // newaudio and newsubtitle add a stream to the existing output and take the options set before
    // them.
    task_.SetOption("acodec", "mp2");
    task_.SetOption("ab", "64000");
    task_.SetOption("newaudio", "");
    task_.SetOption("slang", "chi");
    task_.SetOption("scodec", "ass");
    task_.SetOption("newsubtitle", "");
    ASSERT_EQ(Out().Streams.size(), 4u);
    EXPECT_STREQ(Out().Streams[2].Encoder->name, "mp2");
    EXPECT_EQ(Out().Streams[2].Codec->bit_rate, 64000);
    EXPECT_EQ(Out().Streams[3].Type, AVMEDIA_TYPE_SUBTITLE);
    EXPECT_STREQ(Out().Streams[3].Encoder->name, "ass");
    EXPECT_EQ(task_.SubtitleLanguage, "");
    task_.SetOption("vcodec", "nonesuch");
    // On an output that already exists an unknown encoder is raised as an error, while
    // AddOutputFile reports it through LastErrMsg.
    EXPECT_EQ(ErrorOf([&] { task_.SetOption("newvideo", ""); }), "Unknown encoder 'nonesuch'");
}

TEST_F(Setup, WithoutInputsTheFormatDefaultsDecide) {
    task_.SetOption("s", "160x120");
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.mkv")), 1) << task_.LastErrMsg();
    ASSERT_EQ(Out().Streams.size(), 3u);
    const AVOutputFormat* mkv = Out().Context->oformat;
    EXPECT_EQ(Out().Streams[0].Encoder->id, mkv->video_codec);
    EXPECT_EQ(Out().Streams[1].Encoder->id, mkv->audio_codec);
    // No subtitle codec was named: the format's own one is taken.
    ASSERT_NE(Out().Streams[2].Encoder, nullptr);
    EXPECT_EQ(Out().Streams[2].Encoder->id, mkv->subtitle_codec);
    EXPECT_FALSE(Out().Streams[2].EncoderByName);
}

TEST_F(Setup, StreamCreationFailuresName) {
    const std::string clip = Clip("a.mkv");
    struct Row {
        const char* option;
        const char* value;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"vcodec", "nonesuch", "new_video_stream fail: Unknown encoder 'nonesuch'"},
        {"vcodec", "aac", "new_video_stream fail: Invalid encoder type 'aac'"},
        {"acodec", "opus",
         "new_audio_stream fail: encoder 'opus' is experimental and might produce bad "
         "results.\r\nAdd '-strict experimental' if you want to use it.\r\n"
         "Or use the non experimental encoder 'libopus'."},
        {"rc_override", "1,2", "new_video_stream fail: error parsing rc_override"},
    };
    // Failures carry the step that made the stream in front of the reason, and take the half-made
    // output out of the list.
    for (const auto& r : rows) {
        task_.ResetTask();
        ASSERT_TRUE(AddInput(clip));
        task_.SetOption(r.option, r.value);
        const std::string out = dir_.file("fail.mkv");
        EXPECT_EQ(task_.AddOutputFile(out), -1);
        EXPECT_EQ(task_.LastErrMsg(), r.message);
        EXPECT_TRUE(task_.OutputFiles.empty());
    }
    // With experimental codecs allowed the same encoder is taken.
    task_.ResetTask();
    ASSERT_TRUE(AddInput(clip));
    task_.SetOption("strict", "experimental");
    task_.SetOption("acodec", "opus");
    task_.SetOption("ar", "48000");
    EXPECT_EQ(task_.AddOutputFile(dir_.file("ok.mkv")), 1) << task_.LastErrMsg();
}

TEST_F(Setup, NearestSupportedSampleRate) {
    struct Row {
        const char* codec;
        int asked;
        int got;
    };
    // AC-3 has 32000, 44100 and 48000 Hz. From 22050 the nearest is 32000, 9950 away; from 96000
    // it is 48000; a rate on the list is kept without a warning.
    for (const Row& r : {Row{"ac3", 96000, 48000}, Row{"ac3", 22050, 32000},
                         Row{"libopus", 44100, 48000}, Row{"ac3", 44100, 44100}}) {
        task_.ResetTask();
        {
            // The first and third rows expect the same warning text, so the log is emptied, under
            // its mutex, before each row.
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.clear();
        }
        ASSERT_TRUE(AddInput(AudioClip("a.mka")));
        task_.SetOption("acodec", r.codec);
        task_.SetOption("ar", std::to_string(r.asked));
        ASSERT_EQ(task_.AddOutputFile(dir_.file("out.mkv")), 1) << task_.LastErrMsg();
        AVCodecContext* c = Out().Streams.at(0).Codec.get();
        EXPECT_EQ(c->sample_rate, r.got) << r.codec << " " << r.asked;
        const std::string warning =
            "Requested sampling rate unsupported using closest supported (" +
            std::to_string(r.got) + ")";
        EXPECT_EQ(Logged(llWarning, warning), r.asked != r.got) << r.codec << " " << r.asked;
        EXPECT_EQ(c->time_base.den, r.asked);  // the time base follows the requested rate
    }
}

TEST_F(Setup, JoinThreeInputs) {
    const std::string a = Clip("a.mkv", 1.0), b = Clip("b.mkv", 0.6), c = Clip("c.mkv", 0.4);
    for (const auto& f : {a, b, c}) ASSERT_TRUE(AddInput(f));
    int64_t sum = 0;
    for (const auto& in : task_.InputFiles) sum += in->Context->duration;
    // Joining fills one output slot per input, three here, and the slots share one entry. The
    // total duration becomes the sum of the inputs, about 2 s.
    EXPECT_EQ(task_.AddOutputFile(dir_.file("joined.mkv"), true), 3) << task_.LastErrMsg();
    EXPECT_TRUE(task_.Join);
    EXPECT_EQ(task_.TotalDuration, sum);
    ASSERT_EQ(task_.OutputFiles.size(), 3u);
    EXPECT_EQ(task_.OutputFiles[0], task_.OutputFiles[2]);
    EXPECT_EQ(task_.AddOutputFile(dir_.file("second.mkv")), -1);
    EXPECT_EQ(task_.LastErrMsg(), "Cannot join more than one output file.");
}

TEST_F(Setup, JoinWithOneInputIsAPlainOutput) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    // The join flag has no effect with a single input, so a second output is still accepted.
    EXPECT_EQ(task_.AddOutputFile(dir_.file("one.mkv"), true), 1);
    EXPECT_FALSE(task_.Join);
    EXPECT_EQ(task_.AddOutputFile(dir_.file("two.mkv")), 2);
}

TEST_F(Setup, TargetPalDvd) {
    // The preset only fills the task's pending settings, as separate options would; the output
    // added further down takes them over. No aspect was set, so 16:9 is assumed and logged.
    task_.SetOption("target", "pal-dvd");
    EXPECT_EQ(task_.VideoWidth, 720);
    EXPECT_EQ(task_.VideoHeight, 576);
    EXPECT_EQ(task_.FrameRate.num, 25);
    EXPECT_EQ(task_.FrameRate.den, 1);
    EXPECT_EQ(task_.VideoCodecName, "mpeg2video");
    EXPECT_EQ(task_.AudioCodecName, "ac3");
    EXPECT_EQ(task_.AudioSampleRate, 48000);
    EXPECT_EQ(task_.PendingFormat, "dvd");
    EXPECT_NEAR(task_.FrameAspectRatio, 16.0 / 9.0, 1e-9);
    EXPECT_TRUE(Logged(llInfo, "Assuming 16:9 for aspect ratio"));
    ASSERT_GE(task_.AddOutputFile(dir_.file("out.vob")), 1) << task_.LastErrMsg();
    const auto& v = Out().Streams.at(0);
    const auto& a = Out().Streams.at(1);
    EXPECT_STREQ(v.Encoder->name, "mpeg2video");
    EXPECT_EQ(v.Codec->width, 720);
    EXPECT_EQ(v.Codec->gop_size, 15);
    EXPECT_EQ(v.Codec->bit_rate, 6000000);
    EXPECT_EQ(v.Codec->rc_max_rate, 9000000);
    EXPECT_EQ(v.Codec->time_base.den, 25);
    EXPECT_STREQ(a.Encoder->name, "ac3");
    EXPECT_EQ(a.Codec->sample_rate, 48000);
    EXPECT_EQ(a.Codec->bit_rate, 448000);
    EXPECT_EQ(Out().Context->packet_size, 2048u);
}

TEST_F(Setup, TargetNormsAndTables) {
    struct Row {
        const char* value;
        int width, height, rateNum, rateDen;
        const char* format;
        AVPixelFormat pix;
    };
    const std::vector<Row> rows = {
        {"ntsc-vcd", 352, 240, 30000, 1001, "vcd", AV_PIX_FMT_NONE},
        {"pal-svcd", 480, 576, 25, 1, "svcd", AV_PIX_FMT_NONE},
        {"film-dvd", 720, 480, 24000, 1001, "dvd", AV_PIX_FMT_NONE},
        {"pal-dv", 720, 576, 25, 1, "dv", AV_PIX_FMT_YUV420P},
        {"ntsc-dv", 720, 480, 30000, 1001, "dv", AV_PIX_FMT_YUV411P},
        {"film-dv50", 720, 480, 24000, 1001, "dv", AV_PIX_FMT_YUV422P},
    };
    // Only the dv targets set a pixel format, and it depends on the norm; the others leave it
    // unset. Film has the NTSC picture size at 24000/1001 frames per second.
    for (const auto& r : rows) {
        task_.ResetTask();
        task_.SetOption("target", r.value);
        EXPECT_EQ(task_.VideoWidth, r.width) << r.value;
        EXPECT_EQ(task_.VideoHeight, r.height) << r.value;
        EXPECT_EQ(task_.FrameRate.num, r.rateNum) << r.value;
        EXPECT_EQ(task_.FrameRate.den, r.rateDen) << r.value;
        EXPECT_EQ(task_.PendingFormat, r.format) << r.value;
        EXPECT_EQ(task_.FramePixFmt, r.pix) << r.value;
    }
    // "auto" decides by the frame rate set, then by the inputs, then by the fallback.
    task_.ResetTask();
    task_.SetOption("r", "25");
    task_.SetTarget("vcd", "auto", "ntsc");
    EXPECT_EQ(task_.VideoHeight, 288);
    EXPECT_TRUE(Logged(llVerbose, "Assuming PAL for target."));
    task_.ResetTask();
    // 10 frames per second fit no norm and there is no input, so the last argument decides: 240
    // rows for NTSC, 288 for PAL.
    task_.SetOption("r", "10");
    task_.SetTarget("vcd", "auto", "ntsc");
    EXPECT_EQ(task_.VideoHeight, 240);
    task_.ResetTask();
    task_.SetOption("r", "10");
    task_.SetTarget("vcd", "auto", "pal");
    EXPECT_EQ(task_.VideoHeight, 288);
    // A frame rate of no norm: the inputs' video streams at 25 fps decide.
    task_.ResetTask();
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    task_.SetOption("r", "10");
    // The clip runs at 25 frames per second, which outweighs the fallback: 576 rows in spite of
    // ntsc.
    task_.SetTarget("svcd", "auto", "ntsc");
    EXPECT_EQ(task_.VideoHeight, 576);
}

TEST_F(Setup, EmptyOutputsAreDeletedOnRelease) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    const std::string empty = dir_.file("empty.mkv"), kept = dir_.file("kept.mkv");
    ASSERT_EQ(task_.AddOutputFile(empty), 1);
    ASSERT_EQ(task_.AddOutputFile(kept), 2);
    EXPECT_TRUE(std::filesystem::exists(PartialFileName(empty)));
    // Four bytes are enough to make the file count as not empty. They go straight to the file's
    // writer, past the muxer.
    ff::avio_write(Out(1).Context->pb, reinterpret_cast<const unsigned char*>("data"), 4);
    task_.ReleaseTask();
    EXPECT_FALSE(std::filesystem::exists(PartialFileName(empty)));
    EXPECT_FALSE(std::filesystem::exists(empty));
    // Never finished (no trailer): kept, but only under its temporary name.
    EXPECT_FALSE(std::filesystem::exists(kept));
    ASSERT_TRUE(std::filesystem::exists(PartialFileName(kept)));
    EXPECT_EQ(std::filesystem::file_size(PartialFileName(kept)), 4u);
    std::vector<TLeftOutput> left = task_.LeftOutputs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].FileName, kept);
    EXPECT_EQ(left[0].PartialName, PartialFileName(kept));
    EXPECT_FALSE(left[0].Complete);
}

TEST_F(Setup, MuxTimingOnTheContext) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    task_.SetOption("muxdelay", "0.3");
    task_.SetOption("muxpreload", "0.2");
    task_.SetOption("f", "mpeg");
    ASSERT_EQ(task_.AddOutputFile(dir_.file("out.mpg")), 1);
    AVFormatContext* oc = Out().Context;
    // Given in seconds and kept in microseconds. The preload is an option of the mpeg muxer
    // itself, hence the lookup in priv_data.
    EXPECT_EQ(oc->max_delay, 300000);
    int64_t preload = 0;
    ASSERT_GE(ff::av_opt_get_int(oc->priv_data, "preload", 0, &preload), 0);
    EXPECT_EQ(preload, 200000);
    EXPECT_TRUE(oc->flags & AVFMT_FLAG_NONBLOCK);
}

TEST_F(Setup, ProbesFollowTheInputs) {
    ASSERT_TRUE(AddInput(Clip("a.mkv")));
    EXPECT_EQ(task_.Decoders(1), nullptr);
    TFFDecoder* d = task_.Decoders(0);
    ASSERT_NE(d, nullptr);
    // The probe works on the input's own context without owning it. The release must detach it
    // first, or it would keep a pointer to a closed file; d itself stays valid.
    EXPECT_EQ(d->FormatContext(), task_.InputFiles[0]->Context);
    EXPECT_FALSE(d->OwnsContext());
    EXPECT_EQ(d->VideoStreamCount(), 1);
    task_.ReleaseTask();  // detaches before the inputs close
    EXPECT_EQ(d->FormatContext(), nullptr);
}

}  // namespace
}  // namespace zv::test
