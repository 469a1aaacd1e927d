/*
 * Checks separately encoded video chunks against the plan they were cut by, and joins them with
 * the sound, subtitles, chapters and metadata of another file by copying packets, without encoding
 * again. CheckChunks reads every chunk to its end to measure it. JoinChunks opens the files anew
 * and runs TJoin's steps in a fixed order: inputs, output streams, then packets. TJoin shifts each
 * chunk to its place on the source's timeline and merges pictures and side streams by decoding
 * time. Inside, errors travel as texts, and an empty string means success.
 */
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

// The time base of the plan's times, of spans and of the until limit.
constexpr AVRational kMicros{1, 1000000};

// An input and its first stream of a kind.
struct TOpened {
    TInputFileHandle ic;
    // Stream indexes in ic; -1 when there is no such stream.
    int video = -1, audio = -1;
};

// Fills o and returns an empty string, or the reason for the failure.
std::string Open(const std::string& file, TOpened& o) {
    AVFormatContext* opened = nullptr;
    int rc = OpenInputFile(&opened, FileNameToURL(file), nullptr, nullptr);
    if (rc < 0) return ErrorText(file, rc);
    // Handed over before the streams are probed, so that every later return closes the file.
    o.ic.reset(opened);
    {
        // Probing may open decoders, hence the codec lock; it is released before the streams are
        // looked at.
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
    // Reads the file to its end, so the context cannot deliver packets afterwards without a seek.
    const AVStream* st = o.ic->streams[o.video];
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return ErrorText("packet", AVERROR(ENOMEM));
    int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE, lastDuration = 0;
    pictures = 0;
    int rc;
    while ((rc = ff::av_read_frame(o.ic.get(), pkt.get())) >= 0) {
        // Packets without a timestamp are neither counted nor measured.
        if (pkt->stream_index == o.video && pkt->pts != AV_NOPTS_VALUE) {
            ++pictures;
            // Packets come in decoding order, so with B-pictures the first and last shown are
            // found by comparing, not by position.
            if (first == AV_NOPTS_VALUE || pkt->pts < first) first = pkt->pts;
            if (last == AV_NOPTS_VALUE || pkt->pts > last) {
                last = pkt->pts;
                lastDuration = pkt->duration;
            }
        }
        ff::av_packet_unref(pkt.get());
    }
    if (rc != AVERROR_EOF) return ErrorText(o.ic->url ? o.ic->url : "chunk", rc);
    // The distance between first and last picture lacks the last one's own length, so that is
    // added. A hundred pictures at 25 per second lie 3.96 s apart and span 3.96 + 0.04 = 4 s.
    span = first == AV_NOPTS_VALUE
               ? 0
               : ff::av_rescale_q(last - first, st->time_base, kMicros) +
                     (lastDuration > 0 ? ff::av_rescale_q(lastDuration, st->time_base, kMicros)
                                       : pictureTime);
    return {};
}

// The joined stream has a single set of codec parameters, so the extradata has to agree byte for
// byte; otherwise later chunks would be decoded with the first one's headers.
bool SameCoding(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 ||
            std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

}  // namespace

// Returns an empty string when all chunks fit, else the first mismatch found. Files are matched to
// pieces by position, so their order matters.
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
        // A negative End means that the piece runs to the end of the source.
        const int64_t want = (p.End >= 0 ? p.End : plan.Duration) - p.Start;
        // Half a picture more for the rounding of times; the last piece's end
        // is the container's length, which the sound may make longer than the
        // pictures: a little more room there.
        const int64_t slack = plan.PictureTime * (p.End >= 0 ? 3 : 5) / 2;
        // With pictures of 40000 µs the span may be off by 60000 µs, or by 100000 µs for a piece
        // without an end.
        if (pictures == 0 || std::llabs(span - want) > slack)
            return Format(
                "%s: chunk %zu of %zu lasts %.3f s, its part of the source %.3f s: "
                "it was made from another source or with other settings",
                file.c_str(), k + 1, chunks.size(), span / 1e6, want / 1e6);
        // The first chunk stays open as the reference for the others; only its codec parameters
        // are used from here on.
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

namespace {

// One join: the chunks and the sound's file read, the output written.
class TJoin {
  public:
    // The plan, the chunk list and the sound's name are kept by reference and must outlive this
    // object. A negative until means no limit.
    TJoin(const TChunkPlan& plan, const std::vector<std::string>& chunks, const std::string& sound,
          int64_t until)
        : plan_(plan), chunks_(chunks), soundFile_(sound), until_(until) {}

    // To be called in the order OpenInputs, MakeOutput, Write, each only if the one before
    // returned an empty string.
    std::string OpenInputs();
    // The output's streams (the chunks' pictures, then every sound and
    // subtitle stream of the sound's file), chapters and metadata.
    std::string MakeOutput(const std::string& out);
    // Header, packets and trailer into temp.
    std::string Write(const std::string& temp, const std::string& out);

  private:
    std::string AddVideoStream(const std::string& out);
    std::string AddSideStreams(const std::string& out);
    std::string AddChapters(const std::string& out);
    std::string WritePackets(const std::string& out);
    int NextVideo();
    int NextSide();

    const TChunkPlan& plan_;
    const std::vector<std::string>& chunks_;
    const std::string& soundFile_;
    const int64_t until_;
    TOpened sound_;
    std::vector<TOpened> pieces_;
    TFormatContextHandle oc_;
    // Belongs to oc_ and is freed with it.
    AVStream* vst_ = nullptr;
    std::vector<int> sideOut_;  // the output stream of each stream of the sound's file, or -1
    bool anySide_ = false;
    // Each holds at most one packet that was read but not yet written.
    TPacketHandle vpkt_, apkt_;
    size_t piece_ = 0;  // the chunk being read
    // The time base of the packet waiting in apkt_, set by NextSide.
    AVRational sideBase_{1, 1};
};

// All files are opened before any output exists, and they stay open until the join object is
// destroyed.
std::string TJoin::OpenInputs() {
    std::string why = Open(soundFile_, sound_);
    if (!why.empty()) return why;
    pieces_.resize(chunks_.size());
    for (size_t k = 0; k < chunks_.size(); ++k) {
        why = Open(chunks_[k], pieces_[k]);
        if (!why.empty()) return why;
        if (pieces_[k].video < 0) return chunks_[k] + ": not a chunk: it has no video";
    }
    return {};
}

std::string TJoin::AddVideoStream(const std::string& out) {
    // The first chunk describes the stream for all of them, so at least one chunk is required.
    const AVStream* vin = pieces_[0].ic->streams[pieces_[0].video];
    vst_ = ff::avformat_new_stream(oc_.get(), nullptr);
    if (!vst_ || ff::avcodec_parameters_copy(vst_->codecpar, vin->codecpar) < 0)
        return ErrorText(out, AVERROR(ENOMEM));
    // The chunks' own tag (hvc1 for players that want it) where the output is
    // of their family and takes it; otherwise the output's default.
    const uint32_t tag = vin->codecpar->codec_tag;
    // The copied tag belongs to the chunk's container. Zero lets the muxer choose, unless the
    // check below finds that the output maps the tag to the same codec.
    vst_->codecpar->codec_tag = 0;
    if (tag && oc_->oformat->codec_tag &&
        (std::strstr(oc_->oformat->name, "mp4") || std::strstr(oc_->oformat->name, "mov")) &&
        ff::av_codec_get_id(oc_->oformat->codec_tag, tag) == vin->codecpar->codec_id)
        vst_->codecpar->codec_tag = tag;
    // Only a wish: avformat_write_header may choose another base, so NextVideo reads the stream's
    // value again for each packet.
    vst_->time_base = vin->time_base;
    vst_->sample_aspect_ratio = vin->sample_aspect_ratio;
    vst_->avg_frame_rate = vin->avg_frame_rate;
    ff::av_dict_copy(&vst_->metadata, vin->metadata, 0);
    return {};
}

std::string TJoin::AddSideStreams(const std::string& out) {
    // Every stream of the sound's file but pictures (its sound and subtitles)
    // goes on beside them, in its order.
    sideOut_.assign(sound_.ic->nb_streams, -1);
    for (unsigned i = 0; i < sound_.ic->nb_streams; ++i) {
        const AVStream* in = sound_.ic->streams[i];
        const AVMediaType t = in->codecpar->codec_type;
        if (t != AVMEDIA_TYPE_AUDIO && t != AVMEDIA_TYPE_SUBTITLE) continue;
        AVStream* st = ff::avformat_new_stream(oc_.get(), nullptr);
        if (!st || ff::avcodec_parameters_copy(st->codecpar, in->codecpar) < 0)
            return ErrorText(out, AVERROR(ENOMEM));
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
        st->disposition = in->disposition;
        ff::av_dict_copy(&st->metadata, in->metadata, 0);
        // For a file with video, sound and subtitles in that order the table becomes -1, 1, 2, as
        // output stream 0 is the chunks' video.
        sideOut_[i] = st->index;
        anySide_ = true;
    }
    return {};
}

std::string TJoin::AddChapters(const std::string& out) {
    for (unsigned c = 0; c < sound_.ic->nb_chapters; ++c) {
        const AVChapter* in = sound_.ic->chapters[c];
        // Ends the loop instead of skipping one entry, which relies on chapters being sorted by
        // start.
        if (until_ >= 0 && ff::av_rescale_q(in->start, in->time_base, kMicros) >= until_) break;
        auto** grown = static_cast<AVChapter**>(
            ff::av_realloc(oc_->chapters, sizeof(AVChapter*) * (oc_->nb_chapters + 1)));
        // After a failed av_realloc the old array is still valid and still owned by oc_.
        if (!grown) return ErrorText(out, AVERROR(ENOMEM));
        oc_->chapters = grown;
        // Allocated with libavutil because the format context frees its chapters itself.
        auto* ch = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!ch) return ErrorText(out, AVERROR(ENOMEM));
        ch->id = in->id;
        ch->time_base = in->time_base;
        ch->start = in->start;
        // With until at 60 s a chapter from 50 s to 70 s is cut to end at 60 s, while one starting
        // at 60 s is left out above.
        ch->end = until_ >= 0 ? std::min(in->end, ff::av_rescale_q(until_, kMicros, in->time_base))
                              : in->end;
        ff::av_dict_copy(&ch->metadata, in->metadata, 0);
        // The count grows together with the filled slot, so the context never counts an empty
        // entry.
        oc_->chapters[oc_->nb_chapters++] = ch;
    }
    return {};
}

std::string TJoin::MakeOutput(const std::string& out) {
    AVFormatContext* made = nullptr;
    // The container is chosen by the final name, since the temporary one ends in a suffix that
    // names no format.
    int rc = ff::avformat_alloc_output_context2(&made, nullptr, nullptr, out.c_str());
    if (rc < 0 || !made) return ErrorText(out, rc < 0 ? rc : AVERROR_UNKNOWN);
    oc_.reset(made);
    // Comes first so that the video is stream 0.
    std::string why = AddVideoStream(out);
    if (why.empty()) why = AddSideStreams(out);
    if (why.empty()) why = AddChapters(out);
    if (why.empty()) ff::av_dict_copy(&oc_->metadata, sound_.ic->metadata, 0);
    return why;
}

// The next picture of the chunks, moved to the source's timeline: 1, or 0
// at the end of the last chunk, or an error.
int TJoin::NextVideo() {
    while (piece_ < pieces_.size()) {
        TOpened& p = pieces_[piece_];
        int r = ff::av_read_frame(p.ic.get(), vpkt_.get());
        if (r == AVERROR_EOF) {
            // Moves on to the next chunk within the same call, so the caller sees one continuous
            // stream.
            ++piece_;
            continue;
        }
        if (r < 0) return r;
        if (vpkt_->stream_index != p.video) {
            ff::av_packet_unref(vpkt_.get());
            continue;
        }
        const AVRational tb = p.ic->streams[p.video]->time_base;
        // Chunk timestamps are taken as counted from the chunk's own start. For a piece starting
        // at 10 s and a base of 1/12800, 128000 is added to both pts and dts, which keeps their
        // distance.
        const int64_t shift = ff::av_rescale_q(plan_.Pieces[piece_].Start, kMicros, tb);
        if (vpkt_->pts != AV_NOPTS_VALUE) vpkt_->pts += shift;
        if (vpkt_->dts != AV_NOPTS_VALUE) vpkt_->dts += shift;
        ff::av_packet_rescale_ts(vpkt_.get(), tb, vst_->time_base);
        vpkt_->stream_index = vst_->index;
        // The byte position belonged to the chunk's file and means nothing in the output.
        vpkt_->pos = -1;
        return 1;
    }
    return 0;
}

// The next packet of the sound's file that goes on: 1, 0 at its end, or an error.
int TJoin::NextSide() {
    for (;;) {
        int r = ff::av_read_frame(sound_.ic.get(), apkt_.get());
        if (r == AVERROR_EOF) return 0;
        if (r < 0) return r;
        const int to =
            apkt_->stream_index >= 0 && apkt_->stream_index < static_cast<int>(sideOut_.size())
                ? sideOut_[apkt_->stream_index]
                : -1;
        const AVRational from = sound_.ic->streams[apkt_->stream_index]->time_base;
        // A stopped join keeps no sound beyond its last picture.
        if (to < 0 || (until_ >= 0 && apkt_->pts != AV_NOPTS_VALUE &&
                       ff::av_compare_ts(apkt_->pts, from, until_, kMicros) >= 0)) {
            // Reading goes on past the limit instead of stopping, because another stream's packets
            // that follow may still lie before it.
            ff::av_packet_unref(apkt_.get());
            continue;
        }
        // Read for each packet because writing the header may have changed the output stream's
        // base.
        sideBase_ = oc_->streams[to]->time_base;
        ff::av_packet_rescale_ts(apkt_.get(), from, sideBase_);
        apkt_->stream_index = to;
        apkt_->pos = -1;
        return 1;
    }
}

// Packets of both kinds in time order: the next picture against the next
// piece of sound.
std::string TJoin::WritePackets(const std::string& out) {
    vpkt_.reset(ff::av_packet_alloc());
    apkt_.reset(ff::av_packet_alloc());
    if (!vpkt_ || !apkt_) return ErrorText("packet", AVERROR(ENOMEM));
    // With no side streams the sound's file is not read for packets at all.
    bool haveV = false, haveA = false, sideDone = !anySide_;
    int64_t lastDts = AV_NOPTS_VALUE;
    // piece_ is one past the end once the last chunk is finished, hence the clamp.
    const auto chunkName = [&] { return chunks_[std::min(piece_, chunks_.size() - 1)]; };
    for (;;) {
        if (!haveV) {
            const int r = NextVideo();
            if (r < 0) return ErrorText(chunkName(), r);
            haveV = r > 0;
        }
        if (!haveA && !sideDone) {
            const int r = NextSide();
            if (r < 0) return ErrorText(soundFile_, r);
            haveA = r > 0;
            // Remembers the end so that the file is not read again after it.
            sideDone = r == 0;
        }
        if (!haveV && !haveA) return {};
        bool takeVideo = haveV;
        // Compares across different time bases: 512 at 1/12800 and 1920 at 1/48000 are both 0.04
        // s, and on such a tie the picture goes first.
        if (haveV && haveA)
            takeVideo = ff::av_compare_ts(vpkt_->dts, vst_->time_base, apkt_->dts, sideBase_) <= 0;
        int rc;
        if (takeVideo) {
            // Decoding times must rise strictly, also from one chunk to the next; a chunk whose
            // first dts, once shifted, is not above the last one written ends the join.
            if (lastDts != AV_NOPTS_VALUE && vpkt_->dts != AV_NOPTS_VALUE && vpkt_->dts <= lastDts)
                return chunkName() + ": its pictures overlap the chunk before it";
            // Saved before the write, because av_interleaved_write_frame takes over the packet's
            // data and leaves the packet blank. That is also why neither packet is unreferenced
            // here.
            lastDts = vpkt_->dts;
            rc = ff::av_interleaved_write_frame(oc_.get(), vpkt_.get());
            haveV = false;
        } else {
            rc = ff::av_interleaved_write_frame(oc_.get(), apkt_.get());
            haveA = false;
        }
        if (rc < 0) return ErrorText(out, rc);
    }
}

// Opens temp but names out in most messages, as that is the file the user asked for.
std::string TJoin::Write(const std::string& temp, const std::string& out) {
    int rc = OpenOutputIO(oc_.get(), FileNameToURL(temp), AVIO_FLAG_WRITE);
    if (rc < 0) return ErrorText(temp, rc);
    rc = ff::avformat_write_header(oc_.get(), nullptr);
    std::string why = rc < 0 ? ErrorText(out, rc) : WritePackets(out);
    if (!why.empty()) {
        // The trailer is skipped after an error, but the file is closed so that the caller can
        // remove it.
        CloseOutputIO(oc_.get());
        return why;
    }
    rc = ff::av_write_trailer(oc_.get());
    // Closed even when the trailer failed. Its own result counts as well, so an error on closing
    // keeps the file from being renamed into place.
    const int closed = CloseOutputIO(oc_.get());
    if (rc < 0 || closed < 0) return ErrorText(out, rc < 0 ? rc : closed);
    return {};
}

}  // namespace

// Returns true once out is in place; otherwise error holds the reason. It does not measure the
// chunks, which is CheckChunks' part.
bool JoinChunks(const TChunkPlan& plan, const std::vector<std::string>& chunks,
                const std::string& sound, const std::string& out, std::string& error,
                int64_t until) {
    namespace fs = std::filesystem;
    // For /a/film.mp4 this is /a/.film.mp4.joining. Being in the same directory, it can be renamed
    // without copying between file systems.
    const std::string temp =
        (fs::path(out).parent_path() / ("." + fs::path(out).filename().string() + ".joining"))
            .string();
    std::error_code ec;
    auto fail = [&](const std::string& why) {
        error = why;
        // The error_code form does not throw, and a temporary file that was never made is no
        // error.
        fs::remove(temp, ec);
        return false;
    };
    TJoin join(plan, chunks, sound, until);
    std::string why = join.OpenInputs();
    if (why.empty()) why = join.MakeOutput(out);
    if (why.empty()) why = join.Write(temp, out);
    if (!why.empty()) return fail(why);
    // Until this step a file already present under the final name is untouched, so a failed join
    // does not damage it.
    fs::rename(temp, out, ec);
    // The message is built before fail runs, whose remove call overwrites ec.
    if (ec) return fail(out + ": " + ec.message());
    return true;
}

}  // namespace zv
