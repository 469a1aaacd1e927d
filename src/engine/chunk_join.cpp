#include "engine/chunk_join.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"

namespace zv {

namespace {

constexpr AVRational kMicros{1, 1000000};

// An input and its first stream of a kind.
struct TOpened {
    TInputFileHandle ic;
    int video = -1, audio = -1;
};

std::string Open(const std::string& file, TOpened& o) {
    AVFormatContext* opened = nullptr;
    int rc = OpenInputFile(&opened, FileNameToURL(file), nullptr, nullptr);
    if (rc < 0) return ErrorText(file, rc);
    o.ic.reset(opened);
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        rc = ff::avformat_find_stream_info(o.ic.get(), nullptr);
    }
    if (rc < 0) return file + ": could not find codec parameters";
    for (unsigned i = 0; i < o.ic->nb_streams; ++i) {
        const AVMediaType t = o.ic->streams[i]->codecpar->codec_type;
        if (t == AVMEDIA_TYPE_VIDEO && o.video < 0) o.video = static_cast<int>(i);
        if (t == AVMEDIA_TYPE_AUDIO && o.audio < 0) o.audio = static_cast<int>(i);
    }
    return {};
}

// The pictures of a chunk's video stream and the time they span (µs).
// pictureTime stands in for the last picture's length when its packet has none.
std::string Measure(TOpened& o, int64_t pictureTime, int64_t& pictures, int64_t& span) {
    const AVStream* st = o.ic->streams[o.video];
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return ErrorText("packet", AVERROR(ENOMEM));
    int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE, lastDuration = 0;
    pictures = 0;
    int rc;
    while ((rc = ff::av_read_frame(o.ic.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == o.video && pkt->pts != AV_NOPTS_VALUE) {
            ++pictures;
            if (first == AV_NOPTS_VALUE || pkt->pts < first) first = pkt->pts;
            if (last == AV_NOPTS_VALUE || pkt->pts > last) {
                last = pkt->pts;
                lastDuration = pkt->duration;
            }
        }
        ff::av_packet_unref(pkt.get());
    }
    if (rc != AVERROR_EOF) return ErrorText(o.ic->url ? o.ic->url : "chunk", rc);
    span = first == AV_NOPTS_VALUE
               ? 0
               : ff::av_rescale_q(last - first, st->time_base, kMicros) +
                     (lastDuration > 0 ? ff::av_rescale_q(lastDuration, st->time_base, kMicros)
                                       : pictureTime);
    return {};
}

bool SameCoding(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 ||
            std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

}  // namespace

std::string CheckChunks(const TChunkPlan& plan, const std::vector<std::string>& chunks) {
    if (chunks.size() != plan.Pieces.size())
        return Format("%zu chunks given for a plan of %zu", chunks.size(), plan.Pieces.size());
    TOpened firstChunk;
    for (size_t k = 0; k < chunks.size(); ++k) {
        const std::string& file = chunks[k];
        TOpened o;
        std::string why = Open(file, o);
        if (!why.empty()) return why;
        if (o.video < 0) return file + ": not a chunk: it has no video";
        if (o.audio >= 0) return file + ": not a chunk: it has sound";
        int64_t pictures = 0, span = 0;
        why = Measure(o, plan.PictureTime, pictures, span);
        if (!why.empty()) return why;
        const TChunkPiece& p = plan.Pieces[k];
        const int64_t want = (p.End >= 0 ? p.End : plan.Duration) - p.Start;
        // Half a picture more for the rounding of times; the last piece's end
        // is the container's length, which the sound may make longer than the
        // pictures: a little more room there.
        const int64_t slack = plan.PictureTime * (p.End >= 0 ? 3 : 5) / 2;
        if (pictures == 0 || std::llabs(span - want) > slack)
            return Format(
                "%s: chunk %zu of %zu lasts %.3f s, its part of the source %.3f s: "
                "it was made from another source or with other settings",
                file.c_str(), k + 1, chunks.size(), span / 1e6, want / 1e6);
        if (k == 0) {
            firstChunk = std::move(o);
        } else if (!SameCoding(firstChunk.ic->streams[firstChunk.video]->codecpar,
                               o.ic->streams[o.video]->codecpar)) {
            return Format(
                "%s: chunk %zu is coded differently from chunk 1 (%s): "
                "the chunks were made with other settings",
                file.c_str(), k + 1, chunks[0].c_str());
        }
    }
    return {};
}

bool JoinChunks(const TChunkPlan& plan, const std::vector<std::string>& chunks,
                const std::string& sound, const std::string& out, std::string& error,
                int64_t until) {
    namespace fs = std::filesystem;
    const std::string temp =
        (fs::path(out).parent_path() / ("." + fs::path(out).filename().string() + ".joining"))
            .string();
    std::error_code ec;
    auto fail = [&](const std::string& why) {
        error = why;
        fs::remove(temp, ec);
        return false;
    };

    TOpened audio;
    std::string why = Open(sound, audio);
    if (!why.empty()) return fail(why);
    std::vector<TOpened> pieces(chunks.size());
    for (size_t k = 0; k < chunks.size(); ++k) {
        why = Open(chunks[k], pieces[k]);
        if (!why.empty()) return fail(why);
        if (pieces[k].video < 0) return fail(chunks[k] + ": not a chunk: it has no video");
    }

    AVFormatContext* made = nullptr;
    int rc = ff::avformat_alloc_output_context2(&made, nullptr, nullptr, out.c_str());
    if (rc < 0 || !made) return fail(ErrorText(out, rc < 0 ? rc : AVERROR_UNKNOWN));
    TFormatContextHandle oc(made);
    const AVStream* vin = pieces[0].ic->streams[pieces[0].video];
    AVStream* vst = ff::avformat_new_stream(oc.get(), nullptr);
    if (!vst || ff::avcodec_parameters_copy(vst->codecpar, vin->codecpar) < 0)
        return fail(ErrorText(out, AVERROR(ENOMEM)));
    // The chunks' own tag (hvc1 for players that want it) where the output is
    // of their family and takes it; otherwise the output's default.
    const uint32_t tag = vin->codecpar->codec_tag;
    vst->codecpar->codec_tag = 0;
    if (tag && oc->oformat->codec_tag &&
        (std::strstr(oc->oformat->name, "mp4") || std::strstr(oc->oformat->name, "mov")) &&
        ff::av_codec_get_id(oc->oformat->codec_tag, tag) == vin->codecpar->codec_id)
        vst->codecpar->codec_tag = tag;
    vst->time_base = vin->time_base;
    vst->sample_aspect_ratio = vin->sample_aspect_ratio;
    vst->avg_frame_rate = vin->avg_frame_rate;
    ff::av_dict_copy(&vst->metadata, vin->metadata, 0);
    // Every stream of the sound's file but pictures (its sound and subtitles)
    // goes on beside them, in its order.
    std::vector<int> sideOut(audio.ic->nb_streams, -1);
    bool anySide = false;
    for (unsigned i = 0; i < audio.ic->nb_streams; ++i) {
        const AVStream* in = audio.ic->streams[i];
        const AVMediaType t = in->codecpar->codec_type;
        if (t != AVMEDIA_TYPE_AUDIO && t != AVMEDIA_TYPE_SUBTITLE) continue;
        AVStream* st = ff::avformat_new_stream(oc.get(), nullptr);
        if (!st || ff::avcodec_parameters_copy(st->codecpar, in->codecpar) < 0)
            return fail(ErrorText(out, AVERROR(ENOMEM)));
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
        st->disposition = in->disposition;
        ff::av_dict_copy(&st->metadata, in->metadata, 0);
        sideOut[i] = st->index;
        anySide = true;
    }
    for (unsigned c = 0; c < audio.ic->nb_chapters; ++c) {
        const AVChapter* in = audio.ic->chapters[c];
        if (until >= 0 && ff::av_rescale_q(in->start, in->time_base, kMicros) >= until) break;
        auto** grown = static_cast<AVChapter**>(
            ff::av_realloc(oc->chapters, sizeof(AVChapter*) * (oc->nb_chapters + 1)));
        if (!grown) return fail(ErrorText(out, AVERROR(ENOMEM)));
        oc->chapters = grown;
        auto* ch = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!ch) return fail(ErrorText(out, AVERROR(ENOMEM)));
        ch->id = in->id;
        ch->time_base = in->time_base;
        ch->start = in->start;
        ch->end = until >= 0 ? std::min(in->end, ff::av_rescale_q(until, kMicros, in->time_base))
                             : in->end;
        ff::av_dict_copy(&ch->metadata, in->metadata, 0);
        oc->chapters[oc->nb_chapters++] = ch;
    }
    ff::av_dict_copy(&oc->metadata, audio.ic->metadata, 0);

    rc = OpenOutputIO(oc.get(), FileNameToURL(temp), AVIO_FLAG_WRITE);
    if (rc < 0) return fail(ErrorText(temp, rc));
    rc = ff::avformat_write_header(oc.get(), nullptr);
    if (rc < 0) {
        CloseOutputIO(oc.get());
        return fail(ErrorText(out, rc));
    }

    // Packets of both kinds in time order: the next picture against the
    // next piece of sound, each moved to the source's timeline.
    TPacketHandle vpkt(ff::av_packet_alloc()), apkt(ff::av_packet_alloc());
    if (!vpkt || !apkt) {
        CloseOutputIO(oc.get());
        return fail(ErrorText("packet", AVERROR(ENOMEM)));
    }
    size_t piece = 0;
    bool haveV = false, haveA = false, audioDone = !anySide;
    int64_t lastDts = AV_NOPTS_VALUE;
    auto nextVideo = [&]() -> int {
        while (piece < pieces.size()) {
            TOpened& p = pieces[piece];
            int r = ff::av_read_frame(p.ic.get(), vpkt.get());
            if (r == AVERROR_EOF) {
                ++piece;
                continue;
            }
            if (r < 0) return r;
            if (vpkt->stream_index != p.video) {
                ff::av_packet_unref(vpkt.get());
                continue;
            }
            const AVRational tb = p.ic->streams[p.video]->time_base;
            const int64_t shift = ff::av_rescale_q(plan.Pieces[piece].Start, kMicros, tb);
            if (vpkt->pts != AV_NOPTS_VALUE) vpkt->pts += shift;
            if (vpkt->dts != AV_NOPTS_VALUE) vpkt->dts += shift;
            ff::av_packet_rescale_ts(vpkt.get(), tb, vst->time_base);
            vpkt->stream_index = vst->index;
            vpkt->pos = -1;
            return 1;
        }
        return 0;
    };
    AVRational sideBase{1, 1};
    auto nextAudio = [&]() -> int {
        for (;;) {
            int r = ff::av_read_frame(audio.ic.get(), apkt.get());
            if (r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            const int to =
                apkt->stream_index >= 0 && apkt->stream_index < static_cast<int>(sideOut.size())
                    ? sideOut[apkt->stream_index]
                    : -1;
            const AVRational from = audio.ic->streams[apkt->stream_index]->time_base;
            // A stopped join keeps no sound beyond its last picture.
            if (to < 0 || (until >= 0 && apkt->pts != AV_NOPTS_VALUE &&
                           ff::av_compare_ts(apkt->pts, from, until, kMicros) >= 0)) {
                ff::av_packet_unref(apkt.get());
                continue;
            }
            sideBase = oc->streams[to]->time_base;
            ff::av_packet_rescale_ts(apkt.get(), from, sideBase);
            apkt->stream_index = to;
            apkt->pos = -1;
            return 1;
        }
    };
    for (;;) {
        if (!haveV) {
            int r = nextVideo();
            if (r < 0) {
                CloseOutputIO(oc.get());
                return fail(ErrorText(chunks[std::min(piece, chunks.size() - 1)], r));
            }
            haveV = r > 0;
        }
        if (!haveA && !audioDone) {
            int r = nextAudio();
            if (r < 0) {
                CloseOutputIO(oc.get());
                return fail(ErrorText(sound, r));
            }
            haveA = r > 0;
            audioDone = r == 0;
        }
        if (!haveV && !haveA) break;
        bool takeVideo = haveV;
        if (haveV && haveA)
            takeVideo = ff::av_compare_ts(vpkt->dts, vst->time_base, apkt->dts, sideBase) <= 0;
        if (takeVideo) {
            if (lastDts != AV_NOPTS_VALUE && vpkt->dts != AV_NOPTS_VALUE && vpkt->dts <= lastDts) {
                CloseOutputIO(oc.get());
                return fail(chunks[std::min(piece, chunks.size() - 1)] +
                            ": its pictures overlap the chunk before it");
            }
            lastDts = vpkt->dts;
            rc = ff::av_interleaved_write_frame(oc.get(), vpkt.get());
            haveV = false;
        } else {
            rc = ff::av_interleaved_write_frame(oc.get(), apkt.get());
            haveA = false;
        }
        if (rc < 0) {
            CloseOutputIO(oc.get());
            return fail(ErrorText(out, rc));
        }
    }
    rc = ff::av_write_trailer(oc.get());
    const int closed = CloseOutputIO(oc.get());
    if (rc < 0 || closed < 0) return fail(ErrorText(out, rc < 0 ? rc : closed));
    fs::rename(temp, out, ec);
    if (ec) return fail(out + ": " + ec.message());
    return true;
}

}  // namespace zv
