// Set-up of a run: stream tables, encoder and decoder opening, timestamps,
// metadata, chapters and the output headers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "engine/source_pictures.h"
#include "engine/source_timing.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

// Turns the task's opened inputs and configured outputs into the tables a run works from, then
// opens the codecs and writes the headers. Input records come first, because output records refer
// to them by pointer and by table index. Choosing a source marks that input stream as taken, and
// the encoding set-up marks which streams must be decoded, so decoders are opened from those
// marks. Encoders are opened before the headers are written, since opening completes the
// parameters that go into the output streams. In join mode each segment has its own output
// records, while the encoder is opened once, through the first segment's record.
void TTranscoder::BuildInputStreams() {
    for (size_t i = 0; i < t_.InputFiles.size(); ++i) {
        TInputFileEntry& in = *t_.InputFiles[i];
        TInputFile f;
        // Taken before this file's streams are appended. With 2 streams in file 0 and 3 in file 1,
        // the values are 0 and 2.
        f.istIndex = static_cast<int>(ists_.size());
        f.nbStreams = static_cast<int>(in.Context->nb_streams);
        files_.push_back(f);
        for (int j = 0; j < f.nbStreams; ++j) {
            // Each record is a heap object, so pointers to it, such as syncIst, stay valid while
            // the table grows.
            auto ist = std::make_unique<TInputStream>();
            ist->fileIndex = static_cast<int>(i);
            ist->index = j;
            ist->st = in.Context->streams[j];
            // The entry may describe fewer streams than the container has. The others keep a null
            // dec, which fails the run only if encoding or decoding them is asked for.
            if (j < static_cast<int>(in.Streams.size())) {
                ist->dec = in.Streams[j].Codec.get();
                ist->decoder = in.Streams[j].Decoder;
            }
            if (t_.RateEmulation) ist->start = Now();
            ists_.push_back(std::move(ist));
        }
    }
}

// Entries that repeat the one before are the same output and are dumped once. Only neighbours are
// compared, so repeats have to stand next to each other in the table. The number printed is the
// table index.
void TTranscoder::DumpOutputs() {
    TOutputFileEntry* last = nullptr;
    for (size_t k = 0; k < t_.OutputFiles.size(); ++k) {
        TOutputFileEntry* out = t_.OutputFiles[k].get();
        if (out == last) continue;
        last = out;
        ff::av_dump_format(out->Context, static_cast<int>(k), out->FileName.c_str(), 1);
    }
}

// Maps a file and stream number to the flat table and gives null when either is out of range, so
// callers can test user input with it. If file 1 starts at record 2, its stream 1 is record 3.
TInputStream* TTranscoder::FindIst(int file, int stream) const {
    if (file < 0 || file >= static_cast<int>(files_.size())) return nullptr;
    if (stream < 0 || stream >= files_[file].nbStreams) return nullptr;
    return ists_[files_[file].istIndex + stream].get();
}

// A program id of 0 means no restriction. With an id set, a file that has no such program offers
// none of its streams. The search goes on after a program with the right id, as the id may occur
// more than once.
bool TTranscoder::InProgram(const TInputStream& ist) const {
    if (!t_.ProgramId) return true;
    AVFormatContext* ic = t_.InputFiles[ist.fileIndex]->Context;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* prog = ic->programs[p];
        if (prog->id != t_.ProgramId) continue;
        for (unsigned s = 0; s < prog->nb_stream_indexes; ++s) {
            if (static_cast<int>(prog->stream_index[s]) == ist.index) return true;
        }
    }
    return false;
}

// The stream each input file would pick for a media type. The number of
// frames read during stream analysis is not public in this library
// generation; av_find_best_stream ranks by it (with disposition and bit
// rate), so its choice stands in for "most frames".
bool TTranscoder::Preferred(const TInputStream& ist, AVMediaType type) const {
    AVFormatContext* ic = t_.InputFiles[ist.fileIndex]->Context;
    // A failed search returns a negative error code, which equals no stream index, so then no
    // stream of the file is preferred.
    return ff::av_find_best_stream(ic, type, -1, -1, nullptr, 0) == ist.index;
}

// The source of an output stream that no map and no set-up chose.
TInputStream* TTranscoder::ChooseSource(TOutputStream& ost, AVMediaType type) {
    const TOutputFileEntry& out = *t_.OutputFiles[ost.fileIndex];
    TInputStream* src = nullptr;
    int bestScore = -1;
    // First pass: a preferred stream scores 1, another 0, and only a higher score replaces the
    // choice, so the earliest of equals stays. If the second of three free audio streams is the
    // preferred one, the scores 0, 1, 0 leave the second chosen.
    for (auto& cand : ists_) {
        // A cleared discard flag means an earlier output stream has taken this one. Skipping it
        // here gives several outputs of one type different sources as long as there are enough.
        if (!cand->discard || cand->st->discard == AVDISCARD_ALL) continue;
        if (cand->st->codecpar->codec_type != type) continue;
        if (!InProgram(*cand)) continue;
        // Segment k of a join takes its streams from input k only.
        if (t_.Join && cand->fileIndex != ost.fileIndex) continue;
        int score = Preferred(*cand, type) ? 1 : 0;
        if (score > bestScore) {
            bestScore = score;
            src = cand.get();
        }
    }
    // A joined input without a stream of this kind (a clip without
    // sound): the segment's record borrows another input's stream
    // for the encoder's set-up and gets silence for its length.
    if (!src && t_.Join) {
        // The first stream of the type in any input will do here, taken or not, because only its
        // parameters are used. The program restriction is not applied.
        for (auto& cand : ists_) {
            if (cand->st->codecpar->codec_type != type || cand->st->discard == AVDISCARD_ALL)
                continue;
            src = cand.get();
            ost.gap = true;
            break;
        }
    }
    // Last resort: share a stream that is already taken, so two video outputs can be fed from a
    // single video input. The loop has no break, so the last match in the table wins. A chosen
    // program rules this out, and in join mode the gap handling above takes its place.
    if (!src && !t_.ProgramId && !t_.Join) {
        for (auto& cand : ists_) {
            if (cand->st->codecpar->codec_type == type && cand->st->discard != AVDISCARD_ALL)
                src = cand.get();
        }
    }
    if (!src) {
        ff::av_dump_format(out.Context, ost.fileIndex, out.FileName.c_str(), 1);
        Fail(Format("Could not find input stream matching output stream #%d.%d (%s)", ost.fileIndex,
                    ost.index, MediaTypeName(type).c_str()));
    }
    return src;
}

void TTranscoder::BuildOutputStreams() {
    const int nbOut = static_cast<int>(t_.OutputFiles.size());
    int total = 0;
    for (int k = 0; k < nbOut; ++k) {
        AVFormatContext* oc = t_.OutputFiles[k]->Context;
        if (!oc->nb_streams) {
            ff::av_dump_format(oc, k, t_.OutputFiles[k]->FileName.c_str(), 1);
            Fail(Format("Output file #%d does not contain any stream", k));
        }
        total += static_cast<int>(oc->nb_streams);
    }
    // A join has one table entry per segment but writes a single output.
    nbOutputFiles_ = t_.Join ? 1 : nbOut;
    segmentStreams_ = static_cast<int>(t_.OutputFiles[0]->Context->nb_streams);

    if (!t_.StreamMaps.empty()) {
        // There is one map per output stream, in running order over all outputs. All maps are
        // checked before a record is made, so the lookups in the loop below cannot return null.
        if (static_cast<int>(t_.StreamMaps.size()) != total)
            Fail("Number of stream maps must match number of output streams");
        for (const TStreamMap& m : t_.StreamMaps) {
            if (!FindIst(m.FileIndex, m.StreamIndex))
                Fail(Format("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
            if (!FindIst(m.SyncFileIndex, m.SyncStreamIndex))
                Fail(Format("Could not find sync stream #%d.%d", m.SyncFileIndex,
                            m.SyncStreamIndex));
        }
    }

    // Counts streams across files and is not reset per file. With outputs of 2 and 1 streams, the
    // only stream of the second output uses map 2.
    int n = 0;
    for (int k = 0; k < nbOut; ++k) {
        TOutputFileEntry& out = *t_.OutputFiles[k];
        AVFormatContext* oc = out.Context;
        for (unsigned i = 0; i < oc->nb_streams; ++i, ++n) {
            auto ost = std::make_unique<TOutputStream>();
            ost->fileIndex = k;
            ost->index = static_cast<int>(i);
            ost->st = oc->streams[i];
            if (i < out.Streams.size()) {
                ost->setup = &out.Streams[i];
                ost->enc = out.Streams[i].Codec.get();
            }
            // The type comes from the set-up when there is one, else from the stream's parameters.
            // The encoder context is asked only if that leaves the type unknown.
            AVMediaType type = ost->setup ? ost->setup->Type : ost->st->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_UNKNOWN && ost->enc) type = ost->enc->codec_type;
            TInputStream* src = nullptr;
            TInputStream* sync = nullptr;
            // Order of precedence: explicit maps, then the source named in the output's set-up,
            // then the automatic choice. Only a map can name a sync stream different from the
            // source.
            if (!t_.StreamMaps.empty()) {
                const TStreamMap& m = t_.StreamMaps[n];
                src = FindIst(m.FileIndex, m.StreamIndex);
                sync = FindIst(m.SyncFileIndex, m.SyncStreamIndex);
                AVMediaType itype = src->st->codecpar->codec_type;
                if (itype != type) {
                    DumpOutputs();
                    Fail(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                m.FileIndex, m.StreamIndex, MediaTypeName(itype).c_str(), k,
                                static_cast<int>(i), MediaTypeName(type).c_str()));
                }
            } else if (ost->setup && ost->setup->SourceFile >= 0) {
                // Chosen when the output was set up (a track of the source).
                src = FindIst(ost->setup->SourceFile, ost->setup->SourceStream);
                if (!src)
                    Fail(Format("Could not find input stream #%d.%d", ost->setup->SourceFile,
                                ost->setup->SourceStream));
                sync = src;
            } else {
                src = ChooseSource(*ost, type);
                sync = src;
            }
            // A borrowed stream is taken by its own segment's record.
            if (!ost->gap) src->discard = false;
            // Stored as an index into the flat table, not as the stream's number in its file.
            ost->sourceIndex = files_[src->fileIndex].istIndex + src->index;
            ost->syncIst = sync;
            ost->report = true;
            osts_.push_back(std::move(ost));
        }
    }
    // Join mode: the records of later segments share the first one's encoder.
    if (t_.Join) {
        // With 2 streams per segment, record 5 is stream 1 of the third segment and gets record 1
        // as its primary. This needs every segment to have the same number of streams in the same
        // order as the first.
        for (size_t i = segmentStreams_; i < osts_.size(); ++i)
            osts_[i]->primary = osts_[i % segmentStreams_].get();
    }
}

void TTranscoder::SetupAudioEncoding(TOutputStream& ost, TInputStream& ist) {
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    // Fills in only what the output's settings left open. Without a channel layout the task's
    // channel count is used, or stereo if that is not positive either.
    if (enc->ch_layout.nb_channels == 0) {
        ff::av_channel_layout_default(&enc->ch_layout, t_.AudioChannels > 0 ? t_.AudioChannels : 2);
    }
    if (enc->sample_rate <= 0) enc->sample_rate = dec->sample_rate;
    // The first format the encoder lists is taken. An encoder without a list gets the decoder's
    // format.
    if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) {
        const AVCodec* c = ost.setup && ost.setup->Encoder ? ost.setup->Encoder : enc->codec;
        enc->sample_fmt = (c && c->sample_fmts) ? c->sample_fmts[0] : dec->sample_fmt;
    }
    // Frames are stamped in samples.
    enc->time_base = AVRational{1, enc->sample_rate};
    // Equal rates still go through the resampler when AudioSync is above 1. A difference in sample
    // format or channels alone does not set this flag.
    ost.audio.resample = enc->sample_rate != dec->sample_rate || t_.AudioSync > 1;
    ist.decodingNeeded = true;
    ost.encodingNeeded = true;
}

void TTranscoder::SetupVideoEncoding(TOutputStream& ost, TInputStream& ist) {
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    if (enc->pix_fmt == AV_PIX_FMT_NONE)
        Fail("Video pixel format is unknown, stream cannot be encoded");
    TVideoOut& v = ost.video;
    // Crop bands, size and aspect refer to the picture as it is seen.
    const TSourcePictures source = PlanSourcePictures(ist.st, dec, enc);
    v.sourceFilters = source.filters;
    // The graph is used for the user's filters and also when the source's own pictures have to be
    // turned or tone-mapped, even if the user asked for no filter.
    v.graph = t_.HasFilters || !v.sourceFilters.empty();
    TagOutputColours(source, dec, ist.st, enc, ost.st);
    if (source.toneMapMissing)
        Log(llWarning,
            "The libraries have no zscale or tonemap filter: HDR pictures are "
            "not mapped to SDR");
    // The pictures come out upright: a rotation tag would turn them again.
    if (!source.orientation.Identity()) ff::av_dict_set(&ost.st->metadata, "rotate", nullptr, 0);
    v.cropping = t_.CropTop || t_.CropBottom || t_.CropLeft || t_.CropRight;
    v.topBand = v.origTopBand = t_.CropTop;
    v.bottomBand = v.origBottomBand = t_.CropBottom;
    v.leftBand = v.origLeftBand = t_.CropLeft;
    v.rightBand = v.origRightBand = t_.CropRight;
    // Size left after cropping. A source 1920 wide with bands of 100 on the left and 20 on the
    // right gives 1800.
    const int cw = source.width - v.leftBand - v.rightBand;
    const int ch = source.height - v.topBand - v.bottomBand;
    // If either dimension is missing, both are replaced, so a width set without a height is not
    // kept.
    if (enc->width <= 0 || enc->height <= 0) {
        enc->width = cw;
        enc->height = ch;
    }
    if (&ost == ost.primary && ost.setup && ost.setup->SourceTiming) {
        // The encoder's present frame rate is an input to this choice, so the call has to come
        // before the time base and frame rate are overwritten below.
        const TSourceTiming timing =
            ChooseSourceTiming(t_.OutputFiles[ost.fileIndex]->Context->oformat,
                               ost.setup->Encoder ? ost.setup->Encoder : enc->codec, ist.st,
                               enc->framerate, t_.VideoSync, t_.ForceFps);
        enc->time_base = timing.timeBase;
        enc->framerate = timing.frameRate;
        ost.ownTimes = timing.ownTimes;
    }
    // Falls back to 25 pictures a second. A missing frame rate is the inverse of the time base, so
    // 1/25 gives 25/1 and 1001/30000 gives 30000/1001. The time base therefore has to be settled
    // first.
    if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = {1, 25};
    if (enc->framerate.num <= 0)
        enc->framerate = AVRational{enc->time_base.den, enc->time_base.num};
    // Compares the cropped size, not the source's. A 1920x1080 source with 240 lines cropped away
    // is 1920x840 and needs scaling for a 1920x1080 encoder.
    v.resample = cw != enc->width || ch != enc->height || dec->pix_fmt != enc->pix_fmt;
    // The work picture and the scaler are made here only when no filter graph is in use.
    if (v.resample && !v.graph) {
        v.pictTmp.reset(ff::av_frame_alloc());
        if (!v.pictTmp) Fail("Cannot allocate temp picture, check pix fmt");
        v.pictTmp->format = enc->pix_fmt;
        v.pictTmp->width = enc->width;
        v.pictTmp->height = enc->height;
        if (ff::av_frame_get_buffer(v.pictTmp.get(), 0) < 0)
            Fail("Cannot allocate temp picture, check pix fmt");
        MakeScaler(ost, cw, ch, dec->pix_fmt);
        v.origWidth = dec->width;
        v.origHeight = dec->height;
        // SetupOutputStreams has copied the source's bit depth into the encoder. It no longer
        // describes the pictures once they are converted, so it is cleared.
        enc->bits_per_raw_sample = 0;
    }
    // These three record the source size and format the scaler was chosen for. A later join
    // segment starts with -1 for the size, which no real picture has.
    v.resampleWidth = cw;
    v.resampleHeight = ch;
    v.resamplePixFmt = dec->pix_fmt;
    ist.decodingNeeded = true;
    ost.encodingNeeded = true;
    std::string why;
    // Comes last because the encoder's size, pixel format and time base must be settled by the
    // time the graph is built.
    if (v.graph && !SetupFilters(ost, ist, why)) {
        if (why.empty()) Fail("Error opening filters!");
        Fail("Error opening filters: " + why);
    }
}

void TTranscoder::SetupSubtitleEncoding(TOutputStream& ost, TInputStream& ist) {
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    // Picture subtitles are placed on a frame of the source's size.
    if (enc->width <= 0 || enc->height <= 0) {
        enc->width = dec->width;
        enc->height = dec->height;
    }
    // If the subtitle decoder gives no size, the first video stream of the same input with a known
    // width supplies it. Without such a stream the size stays unset.
    if (enc->width <= 0 || enc->height <= 0) {
        AVFormatContext* ic = t_.InputFiles[ist.fileIndex]->Context;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVCodecParameters* par = ic->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->width <= 0) continue;
            enc->width = par->width;
            enc->height = par->height;
            break;
        }
    }
    ist.decodingNeeded = true;
    ost.encodingNeeded = true;
}

void TTranscoder::SetupEncoding(TOutputStream& ost, TInputStream& ist) {
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    // Both contexts are required before the type is looked at, since the steps below read the
    // decoder's parameters as defaults for the encoder. The encoder's type, not the source's,
    // selects the step.
    if (!enc || !dec) Fail("invalid codec_type of output stream");
    switch (enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            SetupAudioEncoding(ost, ist);
            break;
        case AVMEDIA_TYPE_VIDEO:
            SetupVideoEncoding(ost, ist);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            SetupSubtitleEncoding(ost, ist);
            break;
        default:
            Fail("invalid codec_type of output stream");
    }
}

void TTranscoder::SetupTwoPass(TOutputStream& ost, int number) {
    AVCodecContext* enc = ost.enc;
    // A stream with neither pass flag needs no log, and its passLogName stays empty. OpenEncoders
    // tests that to decide whether to hand the encoder a statistics file.
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    // The number is the stream's index in the output table, so output 0 without a chosen name uses
    // ffmpeg2pass-0.log. The second pass finds the right log only if its streams are in the same
    // order as in the first.
    std::string name = (t_.PassLogFile.empty() ? std::string("ffmpeg2pass") : t_.PassLogFile) +
                       "-" + std::to_string(number) + ".log";
    if (name.size() > 1023) name.resize(1023);
    ost.passLogName = name;
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.logfile = fopen(name.c_str(), "wb");
        if (!ost.logfile)
            Fail(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
        uint8_t* buf = nullptr;
        int64_t size = 0;
        // A result of -12 is reported as a failed allocation, any other negative value as a failed
        // read.
        int ret = ReadWholeFile(name, &buf, &size);
        if (ret == -12)
            Fail(Format(
                "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                name.c_str()));
        if (ret < 0)
            Fail(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding",
                        name.c_str()));
        // The record and the encoder context point at the same buffer, so it must not be freed
        // while the encoder may still read it.
        ost.statsIn = reinterpret_cast<char*>(buf);
        enc->stats_in = ost.statsIn;
    }
}

void TTranscoder::SetupOutputStreams() {
    for (size_t n = 0; n < osts_.size(); ++n) {
        TOutputStream& ost = *osts_[n];
        TInputStream& ist = *ists_[ost.sourceIndex];
        // Tags already set on the output stream win. The source only fills in the missing ones.
        ff::av_dict_copy(&ost.st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
        ost.st->disposition = ist.st->disposition;
        if (ost.primary != &ost) {
            // A later join segment: encoder parameters belong to the first one.
            if (ost.setup && ost.setup->Copy) continue;
            // The borrowed stream is deliberately not marked for decoding: this record makes
            // silence and takes nothing from it.
            if (ost.gap) {
                ost.encodingNeeded = true;
                continue;
            }
            if (ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_VIDEO) {
                TVideoOut& v = ost.video;
                v.cropping = ost.primary->video.cropping;
                v.topBand = v.origTopBand = t_.CropTop;
                v.bottomBand = v.origBottomBand = t_.CropBottom;
                v.leftBand = v.origLeftBand = t_.CropLeft;
                v.rightBand = v.origRightBand = t_.CropRight;
                // The first picture of this segment finds the scaler it needs.
                v.resample = true;
                // A size of -1 differs from that of any real picture, so the first one cannot be
                // taken for matching an existing scaler.
                v.resampleWidth = v.resampleHeight = -1;
                v.origWidth = ist.dec ? ist.dec->width : 0;
                v.origHeight = ist.dec ? ist.dec->height : 0;
                v.pictTmp.reset(ff::av_frame_alloc());
                if (!v.pictTmp) Fail("Cannot allocate temp picture, check pix fmt");
                v.pictTmp->format = ost.enc->pix_fmt;
                v.pictTmp->width = ost.enc->width;
                v.pictTmp->height = ost.enc->height;
                if (ff::av_frame_get_buffer(v.pictTmp.get(), 0) < 0)
                    Fail("Cannot allocate temp picture, check pix fmt");
                // The filters apply to every segment, each with a graph of its
                // own, which also turns and tone-maps that segment's pictures.
                if (ist.dec) {
                    const TSourcePictures source = PlanSourcePictures(ist.st, ist.dec, ost.enc);
                    v.sourceFilters = source.filters;
                    v.graph = t_.HasFilters || !v.sourceFilters.empty();
                }
                std::string why;
                if (v.graph && ist.dec && !SetupFilters(ost, ist, why)) {
                    if (why.empty()) Fail("Error opening filters!");
                    Fail("Error opening filters: " + why);
                }
            } else if (ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_AUDIO && ist.dec) {
                ost.audio.resample =
                    ost.enc->sample_rate != ist.dec->sample_rate || t_.AudioSync > 1;
            }
            // Unlike a gap, this segment has media of its own, so its stream has to be decoded
            // even though the encoder is shared.
            ist.decodingNeeded = true;
            ost.encodingNeeded = true;
            continue;
        }
        ost.st->codecpar->bits_per_raw_sample = ist.st->codecpar->bits_per_raw_sample;
        ost.st->codecpar->chroma_location = ist.st->codecpar->chroma_location;
        // Has to precede SetupEncoding, which clears the bit depth again when the pictures are
        // converted.
        if (ost.enc) {
            ost.enc->bits_per_raw_sample = ist.st->codecpar->bits_per_raw_sample;
            ost.enc->chroma_sample_location = ist.st->codecpar->chroma_location;
        }
        if (ost.setup && ost.setup->Copy) {
            SetupCopy(ost, ist);
        } else {
            SetupEncoding(ost, ist);
            SetupTwoPass(ost, static_cast<int>(n));
        }
    }
}

void TTranscoder::OpenEncoders() {
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        // Copied streams need no encoder, and later join segments use the one opened through their
        // primary.
        if (!ost.encodingNeeded || ost.primary != &ost) continue;
        AVCodecContext* enc = ost.enc;
        const AVCodec* codec = ost.setup && ost.setup->Encoder ? ost.setup->Encoder : nullptr;
        if (!codec) codec = ff::avcodec_find_encoder(enc->codec_id);
        if (!codec) {
            std::string msg = Format(
                "Encoder (codec id %d) not found for output stream #%d.%d (%s)", enc->codec_id,
                ost.fileIndex, ost.index, MediaTypeName(enc->codec_type).c_str());
            Log(llError, msg);
            LogMapping();
            Fail(msg);
        }
        if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // Text subtitle encoders start from the decoder's style header.
            TInputStream& ist = *ists_[ost.sourceIndex];
            // This decoder is opened ahead of OpenDecoders because its header exists only once it
            // is open. The later call finds it open and returns at once.
            OpenDecoder(ist);
            // A header already set on the encoder is kept. The copy gets one extra zero byte as a
            // terminator that the size does not count: 500 bytes of header take 501 bytes of
            // memory.
            if (ist.dec->subtitle_header && !enc->subtitle_header) {
                enc->subtitle_header =
                    static_cast<uint8_t*>(ff::av_mallocz(ist.dec->subtitle_header_size + 1));
                if (!enc->subtitle_header) Fail("av_mallocz fail");
                std::memcpy(enc->subtitle_header, ist.dec->subtitle_header,
                            ist.dec->subtitle_header_size);
                enc->subtitle_header_size = ist.dec->subtitle_header_size;
            }
            if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = kMicro;
        }
        {
            TDictionary opts;
            *opts.Ref() = t_.Options().PrivateOptionsFor(codec);
            // Encoders that keep their own statistics file (libx264) get ours by name.
            if (!ost.passLogName.empty() && codec->priv_class &&
                ff::av_opt_find(const_cast<AVClass**>(&codec->priv_class), "stats", nullptr, 0,
                                AV_OPT_SEARCH_FAKE_OBJ))
                ff::av_dict_set(opts.Ref(), "stats", ost.passLogName.c_str(),
                                AV_DICT_DONT_OVERWRITE);
            // Held while the encoder is opened and entered in the task's list. OpenDecoder takes
            // the same lock itself, which is why the subtitle step above comes before it.
            std::lock_guard lk(CodecLock());
            ost.savedCodecId = enc->codec_id;
            // Must be set before opening, when the codec creates its threads. Only video goes
            // through the estimate that weighs the running tasks and processors; other encoders
            // get the task's setting as it is.
            enc->thread_count =
                enc->codec_type == AVMEDIA_TYPE_VIDEO
                    ? EncoderThreads(t_.ThreadCount,
                                     codec->capabilities & AV_CODEC_CAP_OTHER_THREADS,
                                     t_.RunningTasks, ff::av_cpu_count())
                    : t_.ThreadCount;
            // Options the encoder does not know are left in the dictionary and do not make the
            // call fail. WarnUnknownOptions reports them later.
            int ret = ff::avcodec_open2(enc, codec, opts.Ref());
            if (ret < 0) {
                std::string msg = Format(
                    "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                    "parameters such as bit_rate, rate, width or height. Please check error log "
                    "message to find out more detail information.",
                    ost.fileIndex, ost.index, MediaTypeName(enc->codec_type).c_str());
                Log(llError, msg + " (" + ErrStr(ret) + ")");
                LogMapping();
                Fail(msg);
            }
            ost.encoderOpen = true;
            t_.OpenEncoders.push_back(enc);
        }
        // The extradata and the final parameters exist only after the encoder has been opened, so
        // they are counted and copied to the output stream here, in time for the header.
        t_.ExtraSize += enc->extradata_size;
        if (ff::avcodec_parameters_from_context(ost.st->codecpar, enc) < 0) Fail("av_mallocz fail");
        // A wish to the muxer, which may choose another time base when the header is written.
        ost.st->time_base = enc->time_base;
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            ost.st->avg_frame_rate = enc->framerate;
            ost.st->sample_aspect_ratio = enc->sample_aspect_ratio;
        }
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            // 1024 samples is only the initial size, as the FIFO grows when more is written to it.
            ost.audio.fifo.reset(
                ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
            ost.audio.frame.reset(ff::av_frame_alloc());
            if (!ost.audio.fifo || !ost.audio.frame) Fail("av_fifo_alloc fail");
        }
    }
    // Later join segments take their FIFOs over at the switch; they need none of their own.
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (ost.primary == &ost || !ost.encodingNeeded) continue;
        if (ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            ost.audio.frame.reset(ff::av_frame_alloc());
        }
    }
}

std::vector<TPictureConsumer> TTranscoder::PictureConsumers(const TInputStream& ist) const {
    std::vector<TPictureConsumer> consumers;
    if (ist.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return consumers;
    for (const auto& p : osts_) {
        const TOutputStream& ost = *p;
        // Gap records are left out because the stream they name is not decoded for them. Copies
        // and outputs with another source take none of these pictures either.
        if (!ost.encodingNeeded || ost.gap || !ost.enc ||
            ost.enc->codec_type != AVMEDIA_TYPE_VIDEO || ists_[ost.sourceIndex].get() != &ist)
            continue;
        // The first value is the encoder's picture size in pixels, 2073600 for 1920x1080, widened
        // to 64 bits before multiplying. The second tells whether the encoder runs threads of its
        // own.
        consumers.push_back(
            {int64_t{ost.enc->width} * ost.enc->height,
             ost.enc->codec && (ost.enc->codec->capabilities & AV_CODEC_CAP_OTHER_THREADS) != 0});
    }
    return consumers;
}

void TTranscoder::OpenDecoder(TInputStream& ist) {
    // Makes repeated calls harmless: a subtitle decoder may already have been opened by
    // OpenEncoders.
    if (ist.decoderOpen) return;
    AVCodecContext* dec = ist.dec;
    const AVCodec* codec = ist.decoder;
    // A decoder chosen by name takes precedence over the default one for the codec id.
    if (!codec && dec) codec = ff::avcodec_find_decoder(dec->codec_id);
    if (!codec || !dec) {
        std::string msg = Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                 ist.st->codecpar->codec_id, ist.fileIndex, ist.index,
                                 MediaTypeName(ist.st->codecpar->codec_type).c_str());
        Log(llError, msg);
        LogMapping();
        Fail(msg);
    }
    std::lock_guard lk(CodecLock());
    // Set before opening, so that the decoder knows the unit of the packet times from the start.
    dec->pkt_timebase = ist.st->time_base;
    // The thread count depends on the picture size and on the encoders fed by this stream, so
    // output sizes must be settled before video decoders are opened.
    dec->thread_count = DecoderThreads(
        t_.ThreadCount, codec->capabilities & AV_CODEC_CAP_FRAME_THREADS,
        int64_t{dec->width} * dec->height, PictureConsumers(ist), ff::av_cpu_count());
    int ret = ff::avcodec_open2(dec, codec, nullptr);
    if (ret < 0) {
        std::string msg = Format("Error while opening decoder for input stream #%d.%d (%s)",
                                 ist.fileIndex, ist.index, MediaTypeName(dec->codec_type).c_str());
        Log(llError, msg);
        LogMapping();
        Fail(msg);
    }
    ist.decoderOpen = true;
    t_.OpenDecoders.push_back(dec);
}

void TTranscoder::OpenDecoders() {
    for (auto& p : ists_) {
        if (p->decodingNeeded) OpenDecoder(*p);
    }
}

void TTranscoder::InitTimestamps() {
    for (auto& p : ists_) {
        TInputStream& ist = *p;
        const AVRational fr = ist.st->avg_frame_rate;
        const int delay = ist.st->codecpar->video_delay;
        // Decoding starts ahead of the first shown picture by the reorder delay, so the clock
        // starts below zero: a delay of 2 pictures at 25 a second gives -80000 µs. Streams without
        // a frame rate start at 0, which also avoids dividing by zero.
        if (fr.num > 0 && fr.den > 0)
            ist.pts = -static_cast<int64_t>(std::llround(delay * 1000000.0 * fr.den / fr.num));
        else
            ist.pts = 0;
        ist.nextPts = AV_NOPTS_VALUE;
        ist.isStart = true;
    }
}

namespace {

// Tag names of one container's own conventions (ID3v2 frames, RIFF INFO
// chunks, ASF attributes) as the generic names every muxer converts from.
// Demuxers give generic names for what they know; a container that stores
// names as they are (Matroska) can hand on the others.
void GenericTagNames(AVDictionary** dict) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"TIT2", "title"},
        {"TPE1", "artist"},
        {"TALB", "album"},
        {"TCON", "genre"},
        {"TCOP", "copyright"},
        {"COMM", "comment"},
        {"TRCK", "track"},
        {"TYER", "date"},
        {"TDRC", "date"},
        {"TPE2", "album_artist"},
        {"TCOM", "composer"},
        {"TENC", "encoded_by"},
        {"TSSE", "encoder"},
        {"TPOS", "disc"},
        {"TLAN", "language"},
        {"INAM", "title"},
        {"IART", "artist"},
        {"IPRD", "album"},
        {"IGNR", "genre"},
        {"ICOP", "copyright"},
        {"ICMT", "comment"},
        {"ICRD", "date"},
        {"IPRT", "track"},
        {"ISFT", "encoder"},
        {"ILNG", "language"},
        {"WM/AlbumTitle", "album"},
        {"WM/Genre", "genre"},
        {"WM/Track", "track"},
        {"WM/TrackNumber", "track"},
        {"WM/Year", "date"},
        {"WM/Composer", "composer"},
        {"WM/AlbumArtist", "album_artist"},
        {"Author", "artist"},
        {"Description", "comment"},
    };
    // The order of the table decides between native names with the same meaning. With both TYER
    // and TDRC present, TYER becomes the date; TDRC then finds a date in place and is just
    // removed.
    for (auto [from, to] : kNames) {
        // Native names must match exactly, while the check for an existing generic name ignores
        // case, so a tag "Title" keeps TIT2 from being copied.
        const AVDictionaryEntry* e = ff::av_dict_get(*dict, from, nullptr, AV_DICT_MATCH_CASE);
        if (!e) continue;
        // A generic name already there wins; the native one goes either way.
        if (!ff::av_dict_get(*dict, to, nullptr, 0)) ff::av_dict_set(dict, to, e->value, 0);
        // A null value deletes the entry. This comes after the copy because e points into the
        // dictionary and is no longer valid once its entry is gone.
        ff::av_dict_set(dict, from, nullptr, AV_DICT_MATCH_CASE);
    }
}

}  // namespace

void TTranscoder::ApplyMetadataMaps() {
    for (const TMetaDataMap& m : t_.MetaDataMaps) {
        if (m.OutFile < 0 || m.OutFile >= static_cast<int>(t_.OutputFiles.size())) {
            LogMapping();
            Fail(Format("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile,
                        m.InFile));
        }
        if (m.InFile < 0 || m.InFile >= static_cast<int>(t_.InputFiles.size())) {
            LogMapping();
            Fail(Format("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile,
                        m.InFile));
        }
        AVDictionary** out = &t_.OutputFiles[m.OutFile]->Context->metadata;
        // Tags the output already has are kept. When two maps lead to the same output, the first
        // one's title stays and the second adds only what is missing.
        ff::av_dict_copy(out, t_.InputFiles[m.InFile]->Context->metadata, AV_DICT_DONT_OVERWRITE);
        GenericTagNames(out);
    }
}

void TTranscoder::CopyChapters() {
    // The chapters of every input are appended to every distinct output, in input order.
    for (size_t i = 0; i < t_.InputFiles.size(); ++i) {
        AVFormatContext* ic = t_.InputFiles[i]->Context;
        if (!ic->nb_chapters) continue;
        TOutputFileEntry* last = nullptr;
        for (auto& outp : t_.OutputFiles) {
            if (outp.get() == last) continue;
            last = outp.get();
            AVFormatContext* oc = outp->Context;
            for (unsigned c = 0; c < ic->nb_chapters; ++c) {
                const AVChapter* in = ic->chapters[c];
                // The start of the recorded part in the chapter's own time base. A start time of
                // 10 s with no file offset and a base of 1/1000 gives 10000.
                const int64_t offset = ff::av_rescale_q(t_.StartTime - t_.InputFiles[i]->TsOffset,
                                                        kMicro, in->time_base);
                const int64_t limit =
                    t_.RecordingTime == kNoRecordingLimit
                        ? INT64_MAX
                        : ff::av_rescale_q(t_.RecordingTime, kMicro, in->time_base);
                if (in->end < offset) continue;
                // Leaving the loop here relies on chapters being sorted by start time. The test
                // for INT64_MAX keeps offset + limit from overflowing when there is no recording
                // limit.
                if (limit != INT64_MAX && in->start > offset + limit) break;
                auto** grown = static_cast<AVChapter**>(
                    ff::av_realloc(oc->chapters, sizeof(AVChapter*) * (oc->nb_chapters + 1)));
                if (!grown) Fail("av_realloc fail");
                // Stored at once, as the old array may have moved. The count is raised only when
                // the new chapter is complete, so a failure in between leaves a consistent list.
                oc->chapters = grown;
                auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
                if (!out) Fail("av_mallocz fail");
                out->id = in->id;
                out->time_base = in->time_base;
                // Times are moved to the output's start and cut to the recorded part. With an
                // offset of 10000 and a limit of 3000, a chapter from 8000 to 15000 becomes 0 to
                // 3000.
                out->start = std::max<int64_t>(0, in->start - offset);
                out->end = std::min(limit, in->end - offset);
                ff::av_dict_copy(&out->metadata, in->metadata, 0);
                oc->chapters[oc->nb_chapters++] = out;
            }
        }
    }
}

void TTranscoder::WriteHeaders() {
    // All filters are set up before any header is written, because writing a header may change the
    // time base of the streams.
    for (auto& p : osts_) SetupBitstreamFilters(*p);
    TOutputFileEntry* last = nullptr;
    int k = 0;
    bool allRtp = true;
    for (auto& outp : t_.OutputFiles) {
        if (outp.get() == last) continue;
        last = outp.get();
        AVFormatContext* oc = outp->Context;
        TDictionary opts;
        *opts.Ref() = t_.Options().PrivateOptionsFor(oc->oformat);
        int ret = ff::avformat_write_header(oc, opts.Ref());
        if (ret < 0) {
            std::string msg = Format(
                "Could not write header for output file #%d (incorrect codec parameters ?)", k);
            Log(llError, msg + " (" + ErrStr(ret) + ")");
            LogMapping();
            Fail(msg);
        }
        // Marked file by file, so if a later output fails, the earlier ones are still known to
        // have a header. headersWritten_ is set only after all have succeeded.
        outp->HeaderWritten = true;
        if (std::strcmp(oc->oformat->name, "rtp") != 0) allRtp = false;
        ++k;
    }
    headersWritten_ = true;
    // A session description is logged only if every output is RTP, and one description covers them
    // all. The count excludes an empty output table, for which allRtp would still be true.
    if (allRtp && k > 0) {
        std::vector<AVFormatContext*> ctxs;
        last = nullptr;
        for (auto& outp : t_.OutputFiles) {
            if (outp.get() != last) ctxs.push_back(outp->Context);
            last = outp.get();
        }
        char sdp[2048];
        ff::av_sdp_create(ctxs.data(), static_cast<int>(ctxs.size()), sdp, sizeof sdp);
        Log(llInfo, "SDP:\r\n" + Trim(sdp));
    }
}

void TTranscoder::LogMapping() {
    DumpOutputs();
    // A negative verbosity drops the mapping table but not the dump of the outputs above. Several
    // error paths call this method just before failing, so the log shows which streams were
    // involved.
    if (t_.Verbose < 0) return;
    Log(llVerbose, "Stream mapping:");
    for (auto& p : osts_) {
        const TOutputStream& ost = *p;
        const TInputStream& ist = *ists_[ost.sourceIndex];
        // All segments of a join go into one output, so its number is shown as 0.
        Log(llVerbose, Format("  Stream #%d.%d -> #%d.%d (%s)", ist.fileIndex, ist.index,
                              t_.Join ? 0 : ost.fileIndex, ost.index,
                              MediaTypeName(ist.st->codecpar->codec_type).c_str()));
        if (ost.syncIst && ost.syncIst != &ist)
            Log(llVerbose, Format(" [sync #%d.%d (%s)]", ost.syncIst->fileIndex, ost.syncIst->index,
                                  MediaTypeName(ost.syncIst->st->codecpar->codec_type).c_str()));
    }
}

void TTranscoder::WarnUnknownOptions() {
    // Options private to encoders or muxers that none of the chosen ones knows
    // (crf with mpeg4) would go without a word otherwise.
    std::vector<const AVCodec*> encoders;
    // Only records that opened an encoder count. Later join segments never set encoderOpen, so a
    // shared encoder is not listed once per segment.
    for (auto& p : osts_)
        if (p->encoderOpen && p->enc && p->enc->codec) encoders.push_back(p->enc->codec);
    std::vector<const AVOutputFormat*> muxers;
    TOutputFileEntry* last = nullptr;
    for (auto& outp : t_.OutputFiles) {
        if (outp.get() == last) continue;
        last = outp.get();
        muxers.push_back(outp->Context->oformat);
    }
    t_.Options().WarnUnknownTo(encoders, muxers);
}

}  // namespace zv
