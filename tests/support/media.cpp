/*
 * Makes the media files the tests read, damages copies of them and decodes them again for
 * checking. MakeMedia is the main path: it sets up a filter graph as source and an encoder for
 * each video or audio stream, then keeps advancing the stream that is furthest behind until all
 * are done, so packets reach the muxer in time order. The damaging helpers change file contents in
 * memory. Errors are thrown as std::runtime_error, and small owner structs release the libraries'
 * objects on the way out. LoadLibraries has to run before any call through ff, and the functions
 * that make, copy or decode media call it first.
 */
#include "support/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>

#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/unicode_io.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}
#include <stdlib.h>

namespace zv::test {

namespace {

std::string ErrText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE];
    return ff::ErrToStr(code, buf);
}

// Throws in every case, so callers carry on as if the step had worked, and their owner structs
// clean up. The library's words are added for negative codes only; 0 means there is no code to
// explain.
[[noreturn]] void Fail(const std::string& path, const std::string& what, int code = 0) {
    std::string msg = "MakeMedia(" + path + "): " + what;
    if (code < 0) msg += ": " + ErrText(code);
    throw std::runtime_error(msg);
}

std::string Num(double v) {
    char buf[64];
    // Fixed notation keeps small values free of an exponent: 0.04 becomes "0.040000".
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// Owns the graph. The sink is a filter inside it and goes with it, so it is never freed on its
// own.
struct Graph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* sink = nullptr;
    ~Graph() {
        if (graph) ff::avfilter_graph_free(&graph);
    }
};

// A source-only graph "desc" ending in a buffersink.
void BuildGraph(Graph& g, const std::string& desc, bool video, const std::string& path) {
    g.graph = ff::avfilter_graph_alloc();
    if (!g.graph) Fail(path, "avfilter_graph_alloc");
    const AVFilter* sink = ff::avfilter_get_by_name(video ? "buffersink" : "abuffersink");
    int r = ff::avfilter_graph_create_filter(&g.sink, sink, "out", nullptr, nullptr, g.graph);
    if (r < 0) Fail(path, "create buffersink", r);
    // The names are seen from the parser's side: the open input of our sink is what the end of
    // desc still has to be linked to. An unlabelled last output is taken to be "out", which is why
    // the entry has that name.
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = g.sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    AVFilterInOut* outputs = nullptr;
    r = ff::avfilter_graph_parse_ptr(g.graph, desc.c_str(), &inputs, &outputs, nullptr);
    // Freed before the result is looked at, so a failed parse does not leak what is left of the
    // lists.
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (r < 0) Fail(path, "parse filter graph \"" + desc + "\"", r);
    r = ff::avfilter_graph_config(g.graph, nullptr);
    if (r < 0) Fail(path, "configure filter graph \"" + desc + "\"", r);
}

// One stream on its way from source to file. A Setup function fills it, then Step or StepSubtitle
// advances it until done is set. The encoder and the graph belong to it, while st belongs to the
// muxer's context and must not be freed here.
struct Out {
    bool video = false;
    AVStream* st = nullptr;
    AVCodecContext* enc = nullptr;
    Graph graph;
    int64_t next = 0;  // pts of the next frame, encoder time base
    bool done = false;
    int framesLeft = -1;  // -1 = until the source ends
    bool subtitle = false;
    int eventsLeft = 0;  // subtitles: events still to write
    std::string text;    // text subtitles: the event text, "" for numbered lines
    // A variable rate: for each part, the source tick it ends at and every
    // how many ticks it keeps a picture.
    std::vector<std::pair<int64_t, int64_t>> rateParts;
    ~Out() {
        if (enc) {
            // Opening and freeing codecs takes the process-wide lock throughout, because other
            // threads may be doing the same.
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            ff::avcodec_free_context(&enc);
        }
    }
};

AVDictionary* ToDict(const std::map<std::string, std::string>& m) {
    AVDictionary* d = nullptr;
    // With flags 0 the dictionary copies both strings, so the map may go away. The caller has to
    // free the result.
    for (const auto& [k, v] : m) ff::av_dict_set(&d, k.c_str(), v.c_str(), 0);
    return d;
}

// Takes over opts: it is freed on each way out, thrown errors included.
void OpenEncoder(Out& o, AVDictionary*& opts, const std::string& path, const std::string& codec) {
    int r;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        r = ff::avcodec_open2(o.enc, o.enc->codec, &opts);
    }
    if (r < 0) {
        ff::av_dict_free(&opts);
        Fail(path, "open encoder " + codec, r);
    }
    // avcodec_open2 removes the options it used, so whatever remains was not known to the encoder.
    // Reporting it catches a misspelt option, which would otherwise quietly give a test the wrong
    // media.
    if (const AVDictionaryEntry* e = ff::av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        // The key belongs to the dictionary, so it is copied before the dictionary is freed.
        std::string name = e->key;
        ff::av_dict_free(&opts);
        Fail(path, "encoder " + codec + " does not know option " + name);
    }
    ff::av_dict_free(&opts);
}

void SetupVideo(Out& o, AVFormatContext* oc, const VideoSpec& v, double seconds, bool still,
                const std::string& path) {
    o.video = true;
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(v.codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) Fail(path, "no video encoder " + v.codec);
    AVPixelFormat pix = AV_PIX_FMT_NONE;
    if (!v.pixFmt.empty()) {
        pix = ff::av_get_pix_fmt(v.pixFmt.c_str());
        if (pix == AV_PIX_FMT_NONE) Fail(path, "unknown pixel format " + v.pixFmt);
    } else if (codec->pix_fmts) {
        // With no format asked for, the first one the encoder lists is used.
        pix = codec->pix_fmts[0];
    } else {
        pix = AV_PIX_FMT_YUV420P;
    }
    if (v.width <= 0 || v.height <= 0 || v.fps <= 0) Fail(path, "bad video size or rate");
    int rate = v.fps, topRate = v.fps;
    // For a variable rate the source runs at the least common multiple of the parts' rates, so
    // that every picture wanted falls on a tick. Parts of 1 s at 30 and 1 s at 24 give a rate of
    // 120, ends at ticks 120 and 240, and steps of 4 and 5.
    if (!v.rateParts.empty()) {
        rate = 1;
        topRate = 0;
        // The parts set the length themselves; the duration passed in is ignored.
        seconds = 0;
        for (const auto& [partSeconds, fps] : v.rateParts) {
            if (fps <= 0 || partSeconds <= 0) Fail(path, "bad rate part");
            rate = std::lcm(rate, fps);
            topRate = std::max(topRate, fps);
        }
        for (const auto& [partSeconds, fps] : v.rateParts) {
            seconds += partSeconds;
            // The end comes from the running sum and not from adding rounded parts, so rounding
            // errors do not pile up.
            o.rateParts.push_back({std::llround(seconds * rate), rate / fps});
        }
    }

    // The first option after a bare filter name follows "=", later ones follow ":". A source
    // "testsrc" becomes "testsrc=size=...", and "testsrc=n=3" becomes "testsrc=n=3:size=...".
    std::string desc = v.source + (v.source.find('=') == std::string::npos ? "=" : ":") +
                       "size=" + std::to_string(v.width) + "x" + std::to_string(v.height) +
                       ":rate=" + std::to_string(rate);
    // A still has no duration, so its source never ends by itself; framesLeft stops it after one
    // picture.
    if (!still) desc += ":duration=" + Num(seconds);
    if (!v.filters.empty()) desc += "," + v.filters;
    // The last filter brings the pictures to the encoder's pixel format, whatever the filters
    // before it produced.
    desc += ",format=pix_fmts=" + std::string(ff::av_get_pix_fmt_name(pix));
    BuildGraph(o.graph, desc, true, path);
    if (still) o.framesLeft = 1;

    o.st = ff::avformat_new_stream(oc, nullptr);
    if (!o.st) Fail(path, "avformat_new_stream");
    o.enc = ff::avcodec_alloc_context3(codec);
    if (!o.enc) Fail(path, "avcodec_alloc_context3");
    o.enc->width = v.width;
    o.enc->height = v.height;
    o.enc->pix_fmt = pix;
    // One tick of the source is one tick of the encoder. For a variable rate that is the common
    // multiple, while framerate names the fastest part.
    o.enc->time_base = AVRational{1, rate};
    o.enc->framerate = AVRational{topRate, 1};
    o.enc->sample_aspect_ratio = AVRational{v.sarNum, v.sarDen};
    // Negative means not given. Zero cannot serve for that, because it is a real value in these
    // enumerations.
    if (v.colorPrimaries >= 0) o.enc->color_primaries = AVColorPrimaries(v.colorPrimaries);
    if (v.colorTrc >= 0) o.enc->color_trc = AVColorTransferCharacteristic(v.colorTrc);
    if (v.colorSpace >= 0) o.enc->colorspace = AVColorSpace(v.colorSpace);
    if (v.colorRange >= 0) o.enc->color_range = AVColorRange(v.colorRange);
    if (v.bitRate > 0) o.enc->bit_rate = v.bitRate;
    // Some containers keep the codec's headers once for the whole file. The encoder has to know
    // before it is opened, since that is when it produces them.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) o.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* opts = ToDict(v.options);
    // Fast settings: test media should cost little time.
    if (v.codec == "libx264" && !ff::av_dict_get(opts, "preset", nullptr, 0))
        ff::av_dict_set(&opts, "preset", "ultrafast", 0);
    if (v.codec == "libvpx-vp9" || v.codec == "libvpx") {
        if (!ff::av_dict_get(opts, "deadline", nullptr, 0))
            ff::av_dict_set(&opts, "deadline", "realtime", 0);
        if (!ff::av_dict_get(opts, "cpu-used", nullptr, 0))
            ff::av_dict_set(&opts, "cpu-used", "8", 0);
    }
    OpenEncoder(o, opts, path, v.codec);
    // A variable rate is kept in a fine clock, as cameras and phones do.
    o.st->time_base = o.rateParts.empty() ? o.enc->time_base : AVRational{1, 90000};
    if (o.rateParts.empty()) o.st->avg_frame_rate = o.enc->framerate;
    o.st->sample_aspect_ratio = o.enc->sample_aspect_ratio;
    // Copied after the open, because opening fills in fields such as the extradata that the muxer
    // writes into the header.
    int r = ff::avcodec_parameters_from_context(o.st->codecpar, o.enc);
    if (r < 0) Fail(path, "avcodec_parameters_from_context", r);
    // Side data belongs to the stream and has to be there before the file header is written. The
    // matrix is 3 by 3, hence nine integers; the mirroring is applied to the rotation already set,
    // so the two calls cannot change places.
    if (v.rotation || v.mirrored) {
        auto* m = reinterpret_cast<int32_t*>(
            ff::av_stream_new_side_data(o.st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!m) Fail(path, "display matrix");
        ff::av_display_rotation_set(m, v.rotation);
        ff::av_display_matrix_flip(m, v.mirrored, 0);
    }
    if (v.hdrMetadata) {
        auto* md = reinterpret_cast<AVMasteringDisplayMetadata*>(ff::av_stream_new_side_data(
            o.st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
        auto* cll = reinterpret_cast<AVContentLightMetadata*>(ff::av_stream_new_side_data(
            o.st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
        if (!md || !cll) Fail(path, "HDR side data");
        *md = AVMasteringDisplayMetadata{};
        // x and y of red, green, blue and white in steps of 1/50000: red is 35400 / 50000 = 0.708
        // and 14600 / 50000 = 0.292, the primaries of BT.2020. The darkest level below is 50 /
        // 10000 = 0.005 cd/m2.
        const int xy[4][2] = {{35400, 14600}, {8500, 39850}, {6550, 2300}, {15635, 16450}};
        for (int c = 0; c < 3; ++c) {
            md->display_primaries[c][0] = AVRational{xy[c][0], 50000};
            md->display_primaries[c][1] = AVRational{xy[c][1], 50000};
        }
        md->white_point[0] = AVRational{xy[3][0], 50000};
        md->white_point[1] = AVRational{xy[3][1], 50000};
        md->min_luminance = AVRational{50, 10000};
        md->max_luminance = AVRational{1000, 1};
        md->has_primaries = md->has_luminance = 1;
        cll->MaxCLL = 1000;
        cll->MaxFALL = 400;
    }
}

void SetupAudio(Out& o, AVFormatContext* oc, const AudioSpec& a, double seconds,
                const std::string& path) {
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(a.codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) Fail(path, "no audio encoder " + a.codec);
    if (a.sampleRate <= 0 || a.channels <= 0) Fail(path, "bad sample rate or channel count");
    AVSampleFormat sfmt = AV_SAMPLE_FMT_NONE;
    if (!a.sampleFmt.empty()) {
        sfmt = ff::av_get_sample_fmt(a.sampleFmt.c_str());
        if (sfmt == AV_SAMPLE_FMT_NONE) Fail(path, "unknown sample format " + a.sampleFmt);
    } else if (codec->sample_fmts) {
        // As for video, the encoder's first format is the default, and the source graph is told to
        // deliver exactly that.
        sfmt = codec->sample_fmts[0];
    } else {
        sfmt = AV_SAMPLE_FMT_S16;
    }

    o.st = ff::avformat_new_stream(oc, nullptr);
    if (!o.st) Fail(path, "avformat_new_stream");
    o.enc = ff::avcodec_alloc_context3(codec);
    if (!o.enc) Fail(path, "avcodec_alloc_context3");
    o.enc->sample_rate = a.sampleRate;
    o.enc->sample_fmt = sfmt;
    ff::av_channel_layout_default(&o.enc->ch_layout, a.channels);
    o.enc->time_base = AVRational{1, a.sampleRate};
    if (a.bitRate > 0) o.enc->bit_rate = a.bitRate;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) o.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = ToDict(a.options);
    OpenEncoder(o, opts, path, a.codec);

    char layout[128];
    // Larger counts are given to the filter as a number, 16 becoming "16c", instead of by the
    // layout's description.
    if (a.channels <= 8) {
        ff::av_channel_layout_describe(&o.enc->ch_layout, layout, sizeof layout);
    } else {
        std::snprintf(layout, sizeof layout, "%dc", a.channels);
    }
    std::string desc =
        "sine=frequency=" + Num(a.frequency) + ":sample_rate=" + std::to_string(a.sampleRate) +
        ":duration=" + Num(seconds) + ",aformat=sample_fmts=" + ff::av_get_sample_fmt_name(sfmt) +
        ":channel_layouts=" + layout;
    BuildGraph(o.graph, desc, false, path);
    // The frame size is known only once the encoder is open. An encoder with a fixed size needs
    // exactly that many samples per frame, so the sink cuts the sound to it; the others get blocks
    // of 1024.
    bool variable =
        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || o.enc->frame_size <= 0;
    ff::av_buffersink_set_frame_size(o.graph.sink, variable ? 1024 : o.enc->frame_size);

    o.st->time_base = o.enc->time_base;
    int r = ff::avcodec_parameters_from_context(o.st->codecpar, o.enc);
    if (r < 0) Fail(path, "avcodec_parameters_from_context", r);
}

// Subtitles are in milliseconds; an event each second from 0.2 s.
constexpr int64_t kSubtitleFirstMs = 200, kSubtitleStepMs = 1000, kSubtitleShowMs = 500;

void SetupSubtitle(Out& o, AVFormatContext* oc, const SubtitleSpec& s, double seconds,
                   const std::string& path) {
    // Marks the stream for StepSubtitle. There is no source graph: the events are made up one by
    // one from next and eventsLeft.
    o.subtitle = true;
    o.text = s.text;
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(s.codec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_SUBTITLE)
        Fail(path, "no subtitle encoder " + s.codec);
    o.st = ff::avformat_new_stream(oc, nullptr);
    if (!o.st) Fail(path, "avformat_new_stream");
    o.enc = ff::avcodec_alloc_context3(codec);
    if (!o.enc) Fail(path, "avcodec_alloc_context3");
    o.enc->time_base = AVRational{1, 1000};
    o.enc->width = s.width;
    o.enc->height = s.height;
    // Text encoders start from a style header.
    if (codec->id != AV_CODEC_ID_DVD_SUBTITLE) {
        static const char kHeader[] =
            "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n"
            "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
            "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
            "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
            "Encoding\r\nStyle: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,"
            "1,0,2,10,10,10,0\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, "
            "MarginL, MarginR, MarginV, Effect, Text\r\n";
        // Allocated with the libraries' allocator because the codec context frees it. The copy
        // includes the closing zero, but the size given leaves it out.
        o.enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(sizeof kHeader));
        std::memcpy(o.enc->subtitle_header, kHeader, sizeof kHeader);
        o.enc->subtitle_header_size = static_cast<int>(sizeof kHeader - 1);
    }
    AVDictionary* opts = nullptr;
    OpenEncoder(o, opts, path, s.codec);
    o.st->time_base = o.enc->time_base;
    int r = ff::avcodec_parameters_from_context(o.st->codecpar, o.enc);
    if (r < 0) Fail(path, "avcodec_parameters_from_context", r);
    o.next = kSubtitleFirstMs;
    o.eventsLeft = 0;
    // Counts the events that end within the duration: for 2 s those at 200 and 1200 ms fit, as
    // 1700 <= 2000, and the one at 2200 does not. Anything shorter than 0.7 s still gets one
    // event, so the stream is never empty.
    for (int64_t t = kSubtitleFirstMs; t + kSubtitleShowMs <= seconds * 1000; t += kSubtitleStepMs)
        ++o.eventsLeft;
    if (!o.eventsLeft) o.eventsLeft = 1;
}

// Encodes and writes the next subtitle event of o.
void StepSubtitle(Out& o, AVFormatContext* oc, AVPacket* pkt, const std::string& path) {
    // The subtitle structures point at locals of this function and own nothing, so they must not
    // be passed to avsubtitle_free.
    AVSubtitleRect rect{};
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle sub{};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = o.next * 1000;  // AV_TIME_BASE
    sub.start_display_time = 0;
    sub.end_display_time = kSubtitleShowMs;
    std::vector<uint8_t> pixels;
    uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
    std::string line;
    if (o.enc->codec->id == AV_CODEC_ID_DVD_SUBTITLE) {
        // A framed bar: four colours, as DVD pictures have.
        rect.type = SUBTITLE_BITMAP;
        rect.w = 64;
        rect.h = 16;
        // Centred, with 8 lines left free below: in a picture of 320x240 the bar stands at x 128,
        // y 216.
        rect.x = (o.enc->width - rect.w) / 2;
        rect.y = o.enc->height - rect.h - 8;
        rect.nb_colors = 4;
        // Each byte is an index into the palette: 2, black, for a border two pixels thick, and
        // inside it stripes eight pixels wide that alternate between 1, white, and 2. At x = 8 the
        // formula gives 1 % 2 + 1 = 2, at x = 16 it gives 1.
        pixels.resize(static_cast<size_t>(rect.w * rect.h));
        for (int y = 0; y < rect.h; ++y)
            for (int x = 0; x < rect.w; ++x)
                pixels[static_cast<size_t>(y * rect.w + x)] =
                    (y < 2 || y >= rect.h - 2 || x < 2 || x >= rect.w - 2) ? 2 : (x / 8) % 2 + 1;
        rect.data[0] = pixels.data();
        rect.linesize[0] = rect.w;
        rect.data[1] = reinterpret_cast<uint8_t*>(palette);
        rect.linesize[1] = 4;
    } else {
        rect.type = SUBTITLE_ASS;
        // The event fields before the text, in the order the ASS encoders take them. Numbered
        // lines count from 1: 200 / 1000 + 1 = 1, then 1200 / 1000 + 1 = 2.
        line = "0,0,Default,,0,0,0,," +
               (o.text.empty() ? "Line " + std::to_string(o.next / kSubtitleStepMs + 1) : o.text);
        rect.ass = line.data();
    }
    std::vector<uint8_t> buf(1 << 16);
    const int size =
        ff::avcodec_encode_subtitle(o.enc, buf.data(), static_cast<int>(buf.size()), &sub);
    if (size < 0) Fail(path, "encode subtitle", size);
    int r = ff::av_new_packet(pkt, size);
    if (r < 0) Fail(path, "av_new_packet", r);
    std::memcpy(pkt->data, buf.data(), static_cast<size_t>(size));
    pkt->stream_index = o.st->index;
    // Writing the header may have changed the stream's time base, so times are converted from
    // milliseconds here and not assumed to match.
    pkt->pts = pkt->dts = ff::av_rescale_q(o.next, AVRational{1, 1000}, o.st->time_base);
    pkt->duration = ff::av_rescale_q(kSubtitleShowMs, AVRational{1, 1000}, o.st->time_base);
    pkt->flags |= AV_PKT_FLAG_KEY;
    // The muxer takes over the packet's data and leaves the packet blank, so the next event can
    // use the same one.
    r = ff::av_interleaved_write_frame(oc, pkt);
    if (r < 0) Fail(path, "write subtitle packet", r);
    o.next += kSubtitleStepMs;
    if (--o.eventsLeft <= 0) o.done = true;
}

// Owns the packet used over and over by the write loop, so an error thrown in the middle does not
// leak it.
struct Packet {
    AVPacket* p = ff::av_packet_alloc();
    ~Packet() { ff::av_packet_free(&p); }
};
struct Frame {
    AVFrame* f = ff::av_frame_alloc();
    ~Frame() { ff::av_frame_free(&f); }
};

// Writes every packet the encoder has ready. EAGAIN means it wants more input and EOF that it is
// fully flushed; both are the normal end here. It has to run after each frame sent, or the encoder
// could refuse the next one.
void Drain(Out& o, AVFormatContext* oc, AVPacket* pkt, const std::string& path) {
    for (;;) {
        int r = ff::avcodec_receive_packet(o.enc, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) Fail(path, "encode", r);
        ff::av_packet_rescale_ts(pkt, o.enc->time_base, o.st->time_base);
        pkt->stream_index = o.st->index;
        r = ff::av_interleaved_write_frame(oc, pkt);
        if (r < 0) Fail(path, "write packet", r);
    }
}

// Feeds the next source frame of o to its encoder, or flushes it at the end.
// Whether a variable-rate part keeps the source picture at tick n.
bool KeptByRateParts(const Out& o, int64_t n) {
    // Steps are counted from the start of the part. With ends 120 and 240 and steps 4 and 5, tick
    // 8 is kept, 121 is not, and 125 is kept as 125 - 120 = 5. Ticks past the last end are
    // dropped.
    int64_t start = 0;
    for (const auto& [end, step] : o.rateParts) {
        if (n < end) return (n - start) % step == 0;
        start = end;
    }
    return false;
}

// Sends one source frame to the encoder and writes what comes out. When the source has ended, or a
// still has had its picture, it flushes the encoder and marks the stream done.
void Step(Out& o, AVFormatContext* oc, AVFrame* frame, AVPacket* pkt, const std::string& path) {
    int r = AVERROR_EOF;
    if (o.framesLeft != 0) r = ff::av_buffersink_get_frame(o.graph.sink, frame);
    // Source pictures that the variable rate leaves out are thrown away here. Those kept retain
    // their own times, which is what makes the rate vary.
    while (r >= 0 && !o.rateParts.empty() &&
           !KeptByRateParts(
               o, ff::av_rescale_q(frame->pts, ff::av_buffersink_get_time_base(o.graph.sink),
                                   o.enc->time_base))) {
        ff::av_frame_unref(frame);
        r = ff::av_buffersink_get_frame(o.graph.sink, frame);
    }
    if (r == AVERROR_EOF) {
        // A null frame tells the encoder that no more input comes, so it hands out the packets it
        // held back.
        r = ff::avcodec_send_frame(o.enc, nullptr);
        if (r < 0 && r != AVERROR_EOF) Fail(path, "flush encoder", r);
        Drain(o, oc, pkt, path);
        o.done = true;
        return;
    }
    if (r < 0) Fail(path, "read source frame", r);
    // A count of -1, no limit, is left alone; counting it down would do no harm but would lose its
    // meaning.
    if (o.framesLeft > 0) --o.framesLeft;
    AVRational tb = ff::av_buffersink_get_time_base(o.graph.sink);
    frame->pts = ff::av_rescale_q(frame->pts, tb, o.enc->time_base);
    // A type left on the frame would be taken as an order to code it that way; cleared, the
    // encoder chooses.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    // The time just after this frame, in the encoder's time base: one tick for a picture, the
    // number of samples for sound. MakeMedia compares these values to choose the next stream.
    o.next = frame->pts + (o.video ? 1 : frame->nb_samples);
    r = ff::avcodec_send_frame(o.enc, frame);
    // The encoder holds its own reference by now, and the frame has to be empty before the next
    // read.
    ff::av_frame_unref(frame);
    if (r < 0) Fail(path, "send frame", r);
    Drain(o, oc, pkt, path);
}

bool IsImageMuxer(const AVOutputFormat* f) { return std::string(f->name) == "image2"; }

}  // namespace

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/zv-test-XXXXXX";
    // mkdtemp writes the name it chose over the Xs, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + base);
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The form with an error code does not throw when something cannot be removed, which matters
    // in a destructor that may run while a failed test unwinds.
    std::filesystem::remove_all(path_, ec);
}

void LoadLibraries() {
    static std::mutex m;
    // Tests may call this from several threads. The lock makes later callers wait for the first
    // load, and they then return at the check below.
    std::lock_guard<std::mutex> lock(m);
    auto& loader = TFFLoader::Instance();
    if (loader.AllLoaded(kEncoderLibs)) return;
    if (!loader.LoadLibs(kEncoderLibs)) throw std::runtime_error(loader.LastError());
}

std::string MakeMedia(const std::string& path, const MediaSpec& spec) {
    LoadLibraries();
    // Subtitles alone are not enough: a file needs a picture or a sound stream.
    if (!spec.video && spec.audio.empty()) Fail(path, "no streams asked for");
    if (spec.seconds <= 0) Fail(path, "duration must be positive");

    AVFormatContext* oc = nullptr;
    int r = ff::avformat_alloc_output_context2(
        &oc, nullptr, spec.format.empty() ? nullptr : spec.format.c_str(), path.c_str());
    if (r < 0 || !oc) Fail(path, "no muxer for " + (spec.format.empty() ? path : spec.format), r);
    // Declared before the streams, so it is destroyed after them: the encoders go first, then the
    // muxer's context. If an error is thrown while the output is open, it is closed here.
    struct Ctx {
        AVFormatContext* oc;
        bool ioOpen = false;
        ~Ctx() {
            if (ioOpen) CloseOutputIO(oc);
            ff::avformat_free_context(oc);
        }
    } ctx{oc};

    const bool still = IsImageMuxer(oc->oformat);
    // Held by pointer because an Out frees its encoder and graph; a copy made when the vector
    // grows would free them twice.
    std::vector<std::unique_ptr<Out>> outs;
    if (spec.video) {
        outs.push_back(std::make_unique<Out>());
        SetupVideo(*outs.back(), oc, *spec.video, spec.seconds, still, path);
    }
    for (const AudioSpec& a : spec.audio) {
        outs.push_back(std::make_unique<Out>());
        // A track can have a length of its own, which allows sound shorter or longer than the
        // picture.
        SetupAudio(*outs.back(), oc, a, a.seconds > 0 ? a.seconds : spec.seconds, path);
    }
    for (const SubtitleSpec& sub : spec.subtitles) {
        outs.push_back(std::make_unique<Out>());
        SetupSubtitle(*outs.back(), oc, sub, spec.seconds, path);
    }
    for (const auto& [k, v] : spec.tags) ff::av_dict_set(&oc->metadata, k.c_str(), v.c_str(), 0);
    // image2 expects a numbered pattern as file name. With "update" it writes to the one plain
    // name given.
    if (still) ff::av_opt_set(oc->priv_data, "update", "1", 0);

    r = OpenOutputIO(oc, path, AVIO_FLAG_WRITE);
    if (r < 0) Fail(path, "open output", r);
    ctx.ioOpen = true;
    AVDictionary* muxerOpts = ToDict(spec.muxerOptions);
    // All streams, tags and side data have to be in place by now. Muxer options it did not use are
    // dropped in silence, unlike those of the encoders.
    r = ff::avformat_write_header(oc, &muxerOpts);
    ff::av_dict_free(&muxerOpts);
    if (r < 0) Fail(path, "write header", r);

    Packet pkt;
    Frame frame;
    for (;;) {
        // Feed the stream that is furthest behind so the muxer sees packets in order.
        Out* pick = nullptr;
        // The times are in different units and compared as real time: a picture due at 5/25 = 0.2
        // s waits for sound due at 8192/48000 = 0.17 s. On a tie the earlier stream in the list
        // goes first.
        for (auto& o : outs) {
            if (o->done) continue;
            if (!pick ||
                ff::av_compare_ts(o->next, o->enc->time_base, pick->next, pick->enc->time_base) < 0)
                pick = o.get();
        }
        if (!pick) break;
        if (pick->subtitle)
            StepSubtitle(*pick, oc, pkt.p, path);
        else
            Step(*pick, oc, frame.f, pkt.p, path);
    }
    r = ff::av_write_trailer(oc);
    if (r < 0) Fail(path, "write trailer", r);
    // Cleared before the close, so that an error thrown for it does not make the destructor close
    // the output a second time.
    ctx.ioOpen = false;
    r = CloseOutputIO(oc);
    if (r < 0) Fail(path, "close output", r);
    return path;
}

VideoSpec Video(const std::string& codec, int width, int height, int fps,
                const std::string& pixFmt) {
    VideoSpec v;
    v.codec = codec;
    v.width = width;
    v.height = height;
    v.fps = fps;
    v.pixFmt = pixFmt;
    return v;
}

AudioSpec Audio(const std::string& codec, int sampleRate, int channels) {
    AudioSpec a;
    a.codec = codec;
    a.sampleRate = sampleRate;
    a.channels = channels;
    return a;
}

MediaSpec VideoAudio(double seconds, const std::string& vcodec, const std::string& acodec) {
    MediaSpec s;
    s.seconds = seconds;
    s.video = VideoSpec{};
    s.video->codec = vcodec;
    // An empty audio codec means a file without sound.
    if (!acodec.empty()) {
        s.audio.push_back(AudioSpec{});
        s.audio.back().codec = acodec;
    }
    return s;
}

VideoSpec SdrOriginal(int width, int height, int fps) {
    VideoSpec v = Video("libx264", width, height, fps, "yuv420p");
    // A quantiser of 0 makes x264 lossless for 8-bit pictures, so differences measured later come
    // from the conversion under test.
    v.options["qp"] = "0";
    // The colours are stated twice: on the frames by this filter, and on the encoder by the fields
    // below, which end up in the file.
    v.filters = "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";
    v.colorPrimaries = AVCOL_PRI_BT709;
    v.colorTrc = AVCOL_TRC_BT709;
    v.colorSpace = AVCOL_SPC_BT709;
    v.colorRange = AVCOL_RANGE_MPEG;
    return v;
}

VideoSpec HdrVideo(int colorTrc, int width, int height, int fps) {
    VideoSpec v = Video("libx265", width, height, fps, "yuv420p10le");
    // Any transfer other than SMPTE 2084 gets the HLG curve, while the tag below takes the value
    // as passed. Pass one of these two, or picture and tag will disagree.
    const char* t = colorTrc == AVCOL_TRC_SMPTE2084 ? "smpte2084" : "arib-std-b67";
    // The SDR picture's light as the HDR transfer carries it (SDR white at
    // 100 cd/m2), so a good tone map gives the SDR picture back.
    v.filters = std::string(
                    "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv,"
                    "format=yuv420p,zscale=t=linear:npl=100,format=gbrpf32le,"
                    "zscale=p=bt2020:t=") +
                t + ":m=bt2020nc:r=limited:npl=100";
    v.options["x265-params"] = "log-level=error";
    v.options["preset"] = "ultrafast";
    v.options["crf"] = "12";
    v.colorPrimaries = AVCOL_PRI_BT2020;
    v.colorTrc = colorTrc;
    v.colorSpace = AVCOL_SPC_BT2020_NCL;
    v.colorRange = AVCOL_RANGE_MPEG;
    return v;
}

// Takes 8-bit planar 4:2:0 pictures and pools the squared error of all three planes. A mean error
// of 1 gives 10 * log10(65025), about 48.1 dB. A missing picture or different sizes give 0, the
// worst score, so a test for a minimum fails.
double Psnr(const AVFrame* a, const AVFrame* b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return 0;
    double se = 0;
    int64_t n = 0;
    for (int p = 0; p < 3; ++p) {
        // Chroma planes are half the size, rounded up: a width of 5 has 3 chroma samples.
        const int w = p ? (a->width + 1) / 2 : a->width, h = p ? (a->height + 1) / 2 : a->height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d =
                    double(a->data[p][y * a->linesize[p] + x]) - b->data[p][y * b->linesize[p] + x];
                se += d * d;
                ++n;
            }
    }
    // Equal pictures would divide by zero below; 99 stands for a perfect match.
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / n));
}

MediaSpec DvdRip(double seconds) {
    MediaSpec m;
    m.seconds = seconds;
    m.video = Video("mpeg2video", 320, 240, 25);
    m.audio.push_back(Audio("ac3", 48000, 2));
    SubtitleSpec s;
    s.width = 320;
    s.height = 240;
    m.subtitles.push_back(s);
    // The format is named, so the file is Matroska whatever extension the path has.
    m.format = "matroska";
    return m;
}

MediaSpec AudioOnly(const std::string& acodec, double seconds, int sampleRate, int channels) {
    MediaSpec s;
    s.seconds = seconds;
    AudioSpec a;
    a.codec = acodec;
    a.sampleRate = sampleRate;
    a.channels = channels;
    s.audio.push_back(a);
    return s;
}

std::string MakeStill(const std::string& path, int width, int height) {
    LoadLibraries();
    std::string ext = std::filesystem::path(path).extension().string();
    // The extension picks the encoder whatever its letter case: ".PNG" works like ".png".
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    MediaSpec s;
    s.video = VideoSpec{};
    s.video->width = width;
    s.video->height = height;
    s.format = "image2";
    if (ext == ".png")
        s.video->codec = "png";
    else if (ext == ".jpg" || ext == ".jpeg")
        s.video->codec = "mjpeg";
    else if (ext == ".bmp")
        s.video->codec = "bmp";
    else if (ext == ".tif" || ext == ".tiff")
        s.video->codec = "tiff";
    else if (ext == ".webp")
        s.video->codec = "libwebp";
    else if (ext == ".gif") {
        // A GIF goes through its own muxer, which MakeMedia does not treat as a still. The length
        // of one frame, 1 / 25 = 0.04 s at 25 pictures a second, is what keeps it to a single
        // picture.
        s.video->codec = "gif";
        s.format = "gif";
        s.seconds = 1.0 / s.video->fps;
    } else
        throw std::runtime_error("MakeStill(" + path + "): unknown picture extension");
    return MakeMedia(path, s);
}

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("write failed for " + path);
}

}  // namespace

std::string MakeTruncatedCopy(const std::string& src, const std::string& dst, double fraction) {
    std::string data = ReadAll(src);
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounded down, so a fraction of 1 keeps the whole file and 0 gives an empty one.
    data.resize(static_cast<size_t>(static_cast<double>(data.size()) * fraction));
    WriteAll(dst, data);
    return dst;
}

std::string MakeCorruptCopy(const std::string& src, const std::string& dst, double where,
                            size_t length, uint32_t seed) {
    std::string data = ReadAll(src);
    if (data.empty()) throw std::runtime_error("MakeCorruptCopy: empty source " + src);
    size_t start =
        static_cast<size_t>(static_cast<double>(data.size()) * std::clamp(where, 0.0, 1.0));
    // A position of 1.0 would lie just past the end; it is moved back to the last byte.
    start = std::min(start, data.size() - 1);
    size_t end = std::min(data.size(), start + length);
    // The same seed gives the same bytes on each run, so a failure can be repeated. The file keeps
    // its size, and bytes outside the range stay as they were.
    std::mt19937 rng(seed);
    for (size_t i = start; i < end; ++i) data[i] = static_cast<char>(rng() & 0xff);
    WriteAll(dst, data);
    return dst;
}

namespace {

// ISO base media boxes: a 32-bit big-endian size (1: a 64-bit size follows),
// then a four-letter type.
struct TBox {
    // at is the box's offset in the whole file, and size counts the header too. header is 16 when
    // the long size is used.
    size_t at = 0, size = 0, header = 8;
    std::string type;
};

uint64_t ReadBe(const std::string& d, size_t at, int bytes) {
    uint64_t v = 0;
    // at() throws when a damaged or short file would make this read past the end. The bytes 00 00
    // 01 02 give 258.
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(d.at(at + i));
    return v;
}

void WriteBe(std::string& d, size_t at, int bytes, uint64_t v) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) d.at(at + i) = static_cast<char>(v & 0xff);
}

// Lists the boxes lying side by side in the range and does not look into them. Fewer than 8 bytes
// left over at the end are ignored.
std::vector<TBox> Boxes(const std::string& d, size_t from, size_t to) {
    std::vector<TBox> out;
    while (from + 8 <= to) {
        TBox b;
        b.at = from;
        b.size = ReadBe(d, from, 4);
        b.type = d.substr(from + 4, 4);
        if (b.size == 1) {
            b.size = ReadBe(d, from + 8, 8);
            b.header = 16;
        } else if (b.size == 0) {
            // A size of 0 means that the box runs to the end of what encloses it.
            b.size = to - from;
        }
        // A size below the header's could leave the walk standing still, and one past the end
        // would reach into foreign data.
        if (b.size < b.header || from + b.size > to) throw std::runtime_error("bad MP4 box");
        out.push_back(b);
        from += b.size;
    }
    return out;
}

// The result points into the vector passed in, so callers keep that vector in a named variable as
// long as they use the box.
const TBox* Child(const std::vector<TBox>& boxes, const std::string& type) {
    for (const TBox& b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

std::vector<TBox> Inside(const std::string& d, const TBox& b) {
    return Boxes(d, b.at + b.header, b.at + b.size);
}

}  // namespace

std::string MakeCutAfterIndex(const std::string& src, const std::string& dst) {
    const std::string data = ReadAll(src);
    for (const TBox& b : Boxes(data, 0, data.size())) {
        // The index has to come first: cutting behind an index that follows the data would leave
        // the samples in the file.
        if (b.type == "mdat") break;
        if (b.type == "moov") {
            WriteAll(dst, data.substr(0, b.at + b.size));
            return dst;
        }
    }
    throw std::runtime_error("MakeCutAfterIndex: " + src + " has no index before its data");
}

std::string MakeDamagedVideoSamples(const std::string& src, const std::string& dst) {
    std::string data = ReadAll(src);
    // Boxes hold offsets, not pointers, and the writes below keep every length, so the lists stay
    // valid while data changes.
    const std::vector<TBox> top = Boxes(data, 0, data.size());
    const TBox* moov = Child(top, "moov");
    if (!moov) throw std::runtime_error("MakeDamagedVideoSamples: no moov in " + src);
    int changed = 0;
    for (const TBox& trak : Inside(data, *moov)) {
        if (trak.type != "trak") continue;
        const std::vector<TBox> trakKids = Inside(data, trak);
        const TBox* mdia = Child(trakKids, "mdia");
        if (!mdia) continue;
        const std::vector<TBox> mdiaKids = Inside(data, *mdia);
        const TBox* hdlr = Child(mdiaKids, "hdlr");
        const TBox* minf = Child(mdiaKids, "minf");
        // hdlr: version and flags, pre-defined, then the handler type.
        if (!hdlr || !minf || data.substr(hdlr->at + hdlr->header + 8, 4) != "vide") continue;
        const std::vector<TBox> minfKids = Inside(data, *minf);
        const TBox* stbl = Child(minfKids, "stbl");
        if (!stbl) continue;
        for (const TBox& t : Inside(data, *stbl)) {
            // Chunk offsets are stored as 32-bit values in stco or 64-bit values in co64; other
            // boxes of the sample table are left alone.
            const int width = t.type == "stco" ? 4 : t.type == "co64" ? 8 : 0;
            if (!width) continue;
            // Four bytes of version and flags, four of count, then the entries: entry 2 of an stco
            // lies 8 + 2 * 4 = 16 bytes into the contents. With all offsets zero, the sizes and
            // times still look right, but the samples are read from the start of the file.
            const size_t count = ReadBe(data, t.at + t.header + 4, 4);
            for (size_t i = 0; i < count; ++i)
                WriteBe(data, t.at + t.header + 8 + i * width, width, 0);
            changed += static_cast<int>(count);
        }
    }
    // Without this a file with no video chunks would be copied unharmed, and the test would run on
    // good media.
    if (!changed) throw std::runtime_error("MakeDamagedVideoSamples: no video chunks in " + src);
    WriteAll(dst, data);
    return dst;
}

std::string MakeRandomBytesFile(const std::string& path, size_t size, uint32_t seed) {
    std::string data(size, '\0');
    std::mt19937 rng(seed);
    for (auto& c : data) c = static_cast<char>(rng() & 0xff);
    WriteAll(path, data);
    return path;
}

std::string MakeTextFile(const std::string& path, const std::string& text) {
    WriteAll(path, text);
    return path;
}

void FrameDeleter::operator()(AVFrame* f) const {
    // av_frame_free sets the pointer it is given to null; here that is the local copy.
    if (f) ff::av_frame_free(&f);
}

namespace {

// Decodes the first video stream of path in order, handing each picture and
// its time in seconds (-1 when unknown) to fn until fn returns false or the
// stream ends. `who` names the caller in the errors thrown.
void DecodeVideoFrames(const std::string& who, const std::string& path,
                       const std::function<bool(const AVFrame&, double)>& fn) {
    LoadLibraries();
    auto fail = [&](const std::string& what, int code = 0) {
        std::string msg = who + "(" + path + "): " + what;
        if (code < 0) msg += ": " + ErrText(code);
        throw std::runtime_error(msg);
    };
    AVFormatContext* ic = nullptr;
    int r = OpenInputFile(&ic, path, nullptr, nullptr);
    if (r < 0) fail("open", r);
    // Owns all that decoding needs, so an error thrown, also from fn, releases everything. The
    // decoder is freed before the input is closed.
    struct In {
        AVFormatContext* ic;
        AVCodecContext* dec = nullptr;
        AVPacket* pkt = ff::av_packet_alloc();
        AVFrame* frame = ff::av_frame_alloc();
        ~In() {
            ff::av_packet_free(&pkt);
            ff::av_frame_free(&frame);
            std::lock_guard<std::recursive_mutex> lock(CodecLock());
            if (dec) ff::avcodec_free_context(&dec);
            CloseInputFile(&ic);
        }
    } in{ic};
    {
        // Probing the streams can open decoders inside the library, so it runs under the same lock
        // as our own opens.
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        r = ff::avformat_find_stream_info(ic, nullptr);
    }
    if (r < 0) fail("find stream info", r);
    const AVCodec* codec = nullptr;
    int si = ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (si < 0 || !codec) fail("no video stream", si);
    const AVRational tb = ic->streams[si]->time_base;
    in.dec = ff::avcodec_alloc_context3(codec);
    ff::avcodec_parameters_to_context(in.dec, ic->streams[si]->codecpar);
    // Tells the decoder the unit of the packets' times, which it needs when it works out times
    // itself.
    in.dec->pkt_timebase = tb;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        r = ff::avcodec_open2(in.dec, codec, nullptr);
    }
    if (r < 0) fail("open decoder", r);
    bool flushing = false;
    for (;;) {
        // Pictures are taken first and packets fed only when the decoder asks for more, as one
        // packet can yield no picture or several.
        r = ff::avcodec_receive_frame(in.dec, in.frame);
        if (r == 0) {
            // The time is ts * num / den: 40 in units of 1/1000 gives 0.04 s.
            const int64_t ts = in.frame->best_effort_timestamp;
            const bool more = fn(
                *in.frame, ts == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(ts) * tb.num / tb.den);
            ff::av_frame_unref(in.frame);
            if (!more) return;
            continue;
        }
        if (r == AVERROR_EOF) return;
        if (r != AVERROR(EAGAIN)) fail("decode", r);
        // A flushed decoder gives pictures or the end. Asking for more input then would keep this
        // loop going for ever.
        if (flushing) fail("decoder stalled");
        for (;;) {
            r = ff::av_read_frame(ic, in.pkt);
            // Any read error counts as the end of the file, so the pictures of a cut file up to
            // the damage are still handed out.
            if (r < 0) {
                ff::avcodec_send_packet(in.dec, nullptr);
                flushing = true;
                break;
            }
            bool mine = in.pkt->stream_index == si;
            // The result is not looked at: a packet the decoder rejects is passed over, and the
            // next receive decides how to go on.
            if (mine) ff::avcodec_send_packet(in.dec, in.pkt);
            ff::av_packet_unref(in.pkt);
            if (mine) break;
        }
    }
}

}  // namespace

FramePtr DecodeVideoFrame(const std::string& path, int index) {
    FramePtr picked;
    int seen = 0;
    DecodeVideoFrames("DecodeVideoFrame", path, [&](const AVFrame& frame, double) {
        // Counts from 0: for index 2 the first two pictures are passed over and the third is
        // taken. If the stream ends first, seen is the number of pictures there were, as the error
        // says.
        if (seen++ != index) return true;
        // The decoder's frame is released as soon as this returns, so the caller gets a reference
        // of its own.
        picked.reset(ff::av_frame_clone(&frame));
        return false;
    });
    if (!picked)
        throw std::runtime_error("DecodeVideoFrame(" + path + "): only " + std::to_string(seen) +
                                 " frames");
    return picked;
}

std::string CopyWithDisplayMatrix(const std::string& src, const std::string& dst, int clockwise,
                                  bool mirrored) {
    LoadLibraries();
    auto fail = [&](const std::string& what, int code = 0) {
        std::string msg = "CopyWithDisplayMatrix(" + dst + "): " + what;
        if (code < 0) msg += ": " + ErrText(code);
        throw std::runtime_error(msg);
    };
    AVFormatContext* ic = nullptr;
    int r = OpenInputFile(&ic, src, nullptr, nullptr);
    if (r < 0) fail("open " + src, r);
    // Closes whatever is open when an error is thrown; ioOpen tells whether the output file is
    // among it.
    struct Ctx {
        AVFormatContext* ic;
        AVFormatContext* oc = nullptr;
        AVPacket* pkt = ff::av_packet_alloc();
        bool ioOpen = false;
        ~Ctx() {
            ff::av_packet_free(&pkt);
            if (oc) {
                if (ioOpen) CloseOutputIO(oc);
                ff::avformat_free_context(oc);
            }
            CloseInputFile(&ic);
        }
    } c{ic};
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        r = ff::avformat_find_stream_info(ic, nullptr);
    }
    if (r < 0) fail("find stream info", r);
    r = ff::avformat_alloc_output_context2(&c.oc, nullptr, nullptr, dst.c_str());
    if (r < 0 || !c.oc) fail("output context", r);
    bool marked = false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* in = ic->streams[i];
        AVStream* out = ff::avformat_new_stream(c.oc, nullptr);
        if (!out) fail("avformat_new_stream");
        r = ff::avcodec_parameters_copy(out->codecpar, in->codecpar);
        if (r < 0) fail("copy parameters", r);
        // The source's codec tag belongs to its container and may be refused by another; 0 lets
        // the new muxer choose.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        // Only the first video stream is marked; later ones are copied as they are.
        if (!marked && in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            marked = true;
            auto* m = reinterpret_cast<int32_t*>(
                ff::av_stream_new_side_data(out, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!m) fail("display matrix side data");
            // With the matrix of this angle the ffmpeg tools show the picture
            // turned clockwise by it.
            ff::av_display_rotation_set(m, clockwise);
            // Applied to the matrix set above, so the order of the two calls matters.
            if (mirrored) ff::av_display_matrix_flip(m, 1, 0);
        }
    }
    if (!marked) fail("no video stream in " + src);
    r = OpenOutputIO(c.oc, dst, AVIO_FLAG_WRITE);
    if (r < 0) fail("open output", r);
    c.ioOpen = true;
    r = ff::avformat_write_header(c.oc, nullptr);
    if (r < 0) fail("write header", r);
    while (ff::av_read_frame(ic, c.pkt) >= 0) {
        // The output streams were made in the order of the input's, so one index serves both.
        AVStream* in = ic->streams[c.pkt->stream_index];
        AVStream* out = c.oc->streams[c.pkt->stream_index];
        ff::av_packet_rescale_ts(c.pkt, in->time_base, out->time_base);
        // The byte position was that in the source file and says nothing about the new one.
        c.pkt->pos = -1;
        r = ff::av_interleaved_write_frame(c.oc, c.pkt);
        if (r < 0) fail("write packet", r);
    }
    r = ff::av_write_trailer(c.oc);
    if (r < 0) fail("write trailer", r);
    c.ioOpen = false;
    r = CloseOutputIO(c.oc);
    if (r < 0) fail("close output", r);
    return dst;
}

void ForEachVideoFrame(const std::string& path,
                       const std::function<void(const AVFrame&, double)>& fn) {
    DecodeVideoFrames("ForEachVideoFrame", path, [&](const AVFrame& frame, double t) {
        // The frame is valid during the call only; fn has to clone or copy what it wants to keep.
        // The time is -1 when unknown.
        fn(frame, t);
        return true;
    });
}

// Draws the number N of each picture in binary, as bits columns of equal width with the lowest bit
// at the left: bright, 235, for a set bit and dark, 16, for a clear one. With 4 bits, picture 5
// has columns 0 and 2 bright. Numbers from 2 to the power of bits on repeat.
std::string NumberedPictureFilter(int bits) {
    // Quoted: the commas belong to the expression, not to the chain.
    return "geq=lum='if(bitand(N,pow(2,floor(X*" + std::to_string(bits) +
           "/W))),235,16)':cb=128:cr=128";
}

// The reverse of NumberedPictureFilter, to be called with the same bits. It reads 8-bit luma and
// needs columns at least four pixels wide, since it averages blocks of 4 by 4.
int ReadPictureNumber(const AVFrame& frame, int bits) {
    // The mean luma of a block at the middle of each column.
    int number = 0;
    const int y0 = frame.height / 2 - 2;
    for (int b = 0; b < bits; ++b) {
        // The middle of column b less half a block: with width 320 and 4 bits, column 1 spans 80
        // to 160 and x0 is 3 * 320 / 8 - 2 = 118.
        const int x0 = (2 * b + 1) * frame.width / (2 * bits) - 2;
        int sum = 0;
        for (int y = y0; y < y0 + 4; ++y)
            for (int x = x0; x < x0 + 4; ++x) sum += frame.data[0][y * frame.linesize[0] + x];
        // 128 lies about halfway between 16 and 235, so the bit survives scaling and lossy coding.
        if (sum / 16 > 128) number |= 1 << b;
    }
    return number;
}

}  // namespace zv::test
