// Subtitles and tracks of an output: an external subtitle file burnt into
// the pictures or kept as a track, the source's subtitle tracks kept, drawn
// or left out, and the source's audio tracks chosen.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/engine_util.h"
#include "engine/subtitle_burn.h"
#include "engine/task.h"
#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/logger.h"
#include "runtime/subtitle_filter.h"
#include "runtime/subtitle_text.h"
#include "runtime/text.h"
#include "runtime/unicode_io.h"
#include <unistd.h>

namespace zv {

namespace {

// The indices of the streams of one type, in file order.
std::vector<int> StreamsOfType(const AVFormatContext* ic, AVMediaType type) {
    // ChooseTracks takes positions in this list as track numbers, so the order matters. For
    // streams video, audio, subtitle, audio, the audio list is {1, 3}, and audio track 2 means
    // stream 3.
    std::vector<int> found;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (ic->streams[i]->codecpar->codec_type == type) found.push_back(static_cast<int>(i));
    return found;
}

// A codec without a descriptor counts as text, so ChooseTracks sends it down the text path.
bool IsBitmapSubtitle(AVCodecID id) {
    const AVCodecDescriptor* d = ff::avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

// How many subtitle events the libraries read from a file; -1 when they
// cannot open it as subtitles.
int CountSubtitleEvents(const std::string& path) {
    AVFormatContext* opening = nullptr;
    if (OpenInputFile(&opening, FileNameToURL(path), nullptr, nullptr) < 0) return -1;
    TInputFileHandle ic(opening);
    {
        // Probing may open decoders, hence the codec lock. It is released before the packets are
        // read, so a long file does not hold up others.
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        if (ff::avformat_find_stream_info(ic.get(), nullptr) < 0) return -1;
    }
    const int stream = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (stream < 0) return -1;
    TPacketHandle pkt(ff::av_packet_alloc());
    if (!pkt) return -1;
    int events = 0;
    // Any negative result ends the count, a read error as well as the end of the file; the events
    // found until then are returned. Packets without data are not counted.
    while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream && pkt->size > 0) ++events;
        ff::av_packet_unref(pkt.get());
    }
    return events;
}

}  // namespace

// Checks an external subtitle file through a UTF-8 copy and then either records that copy for
// SubtitleBurnChain or opens it as a further input, whose track NewSubtitleStreamsIn adds. The
// media file must already be open as input 0, since the clip's start is worked out from it.
// Failures are thrown as FFmpegException.
void TCustomFFmpeg::UseSubtitleFile(const std::string& fileName, bool burn) {
    if (InputFiles.empty()) throw FFmpegException("A subtitle file needs the media file first");
    // Further outputs of the task share the file.
    if (fileName == subtitleFile_ && (burn ? !BurnSubtitleFile.empty() : SubtitleInput >= 0))
        return;
    subtitleFile_ = fileName;
    std::string utf8, encoding, error;
    if (!ReadSubtitleFile(fileName, utf8, encoding, error)) throw FFmpegException(error);
    const std::string kind = SubtitleTextKind(utf8);
    const std::string temp = WriteSubtitleCopy(utf8, kind);
    if (temp.empty())
        throw FFmpegException("subtitle file " + fileName +
                              ": no room for its UTF-8 copy in the temporary folder");
    // Registered before the checks that follow, so that RemoveTempFiles deletes the copy even when
    // one of them throws.
    tempFiles_.push_back(temp);
    // Counted on the copy, because that is what the libraries read during the run. -1 (not
    // readable as subtitles) and 0 (readable but empty) give different messages.
    const int events = CountSubtitleEvents(temp);
    if (events < 0)
        throw FFmpegException("subtitle file " + fileName + ": the libraries cannot read it as " +
                              kind + " subtitles");
    if (events == 0) throw FFmpegException("subtitle file " + fileName + " holds no subtitles");
    EngineLog(
        this, llInfo,
        Format("Subtitle file %s: %d subtitles, %s", fileName.c_str(), events, encoding.c_str()));
    if (burn) {
        BurnSubtitleFile = temp;
        BurnPlayHeight = SubtitlePlayHeight(utf8);
        return;
    }
    // A further input, seeked to where the first one starts, its times
    // counted from the first one's start. What the first input's opening
    // consumed stays for the output.
    const TInputFileEntry& first = *InputFiles[0];
    const int64_t firstStart =
        first.Context->start_time != AV_NOPTS_VALUE ? first.Context->start_time : 0;
    // Recovers where the clip starts within the first input, in µs. With InputTsOffset 0, a
    // TsOffset of -11400000 and a file start of 1400000, the result is 10000000: the subtitle file
    // is opened 10 s in. A negative result is raised to 0 below.
    const int64_t clipStart = CopyTs ? 0 : InputTsOffset - first.TsOffset - firstStart;
    // AddInputFile works with these members of the task, which hold the settings meant for the
    // media. They are saved here, and those that must not apply to a subtitle file are neutralised
    // before the call. A further setting that AddInputFile reads or changes would need the same
    // treatment.
    const std::string videoCodec = VideoCodecName, audioCodec = AudioCodecName,
                      subtitleCodec = SubtitleCodecName, format = PendingFormat;
    const int videoChannel = VideoChannel, programId = ProgramId;
    const int64_t itsOffset = InputTsOffset, total = TotalDuration, start = StartTime;
    const auto tsScale = PendingTsScale;
    PendingFormat.clear();
    ProgramId = 0;
    InputTsOffset = 0;
    StartTime = std::max<int64_t>(clipStart, 0);
    PendingTsScale.fill(0);
    const bool added = AddInputFile(temp);
    // Everything is put back before the result is tested, so that a file that could not be opened
    // does not leave the task with the subtitle file's settings.
    VideoCodecName = videoCodec;
    AudioCodecName = audioCodec;
    SubtitleCodecName = subtitleCodec;
    PendingFormat = format;
    VideoChannel = videoChannel;
    ProgramId = programId;
    InputTsOffset = itsOffset;
    TotalDuration = total;
    StartTime = start;
    PendingTsScale = tsScale;
    if (!added) throw FFmpegException("subtitle file " + fileName + ": " + LastErrMsg());
    // The new input is the last in the list. NewSubtitleStreamsIn uses its stream 0.
    SubtitleInput = static_cast<int>(InputFiles.size()) - 1;
}

// Turns track numbers, which count from 1 within their type, into stream indices of the first
// input for the later NewAudioStreamsIn, NewSubtitleStreamsIn and SubtitleBurnChain. An audioTrack
// of 0 leaves AudioSources as it is, and allAudio takes precedence over audioTrack, which is then
// not checked.
void TCustomFFmpeg::ChooseTracks(int subtitles, int subtitleTrack, int audioTrack, bool allAudio) {
    if (InputFiles.empty()) throw FFmpegException("Tracks are chosen once the media file is open");
    const AVFormatContext* ic = InputFiles[0]->Context;
    const std::vector<int> audio = StreamsOfType(ic, AVMEDIA_TYPE_AUDIO);
    const std::vector<int> subs = StreamsOfType(ic, AVMEDIA_TYPE_SUBTITLE);
    if (allAudio) {
        // For a source without audio the list is empty, and NewAudioStreamsIn then falls back to
        // its default single stream.
        AudioSources = audio;
    } else if (audioTrack < 0 || audioTrack > static_cast<int>(audio.size())) {
        throw FFmpegException(Format("The source has no audio track %d (it has %d)", audioTrack,
                                     static_cast<int>(audio.size())));
    } else if (audioTrack > 0) {
        AudioSources = {audio[audioTrack - 1]};
    }
    // The callers' numbers 0 to 4 in this order. The range check relies on kDefault being the
    // first and kNone the last, so a new choice has to go between them or the check has to change.
    enum { kDefault, kKeepAll, kKeepOne, kBurnOne, kNone };
    if (subtitles < kDefault || subtitles > kNone)
        throw FFmpegException(Format("Unknown choice of subtitle tracks %d", subtitles));
    // Checked before the switch, which indexes subs with subtitleTrack - 1.
    if (subtitles == kKeepOne || subtitles == kBurnOne) {
        if (subtitleTrack < 1 || subtitleTrack > static_cast<int>(subs.size()))
            throw FFmpegException(Format("The source has no subtitle track %d (it has %d)",
                                         subtitleTrack, static_cast<int>(subs.size())));
    }
    switch (subtitles) {
        case kKeepAll:
            SubtitleSources = subs;
            // An empty SubtitleSources alone would read as no choice made, and
            // NewSubtitleStreamsIn would go on to its default track. The flag prevents that when
            // there is nothing to keep.
            NoSourceSubtitles = subs.empty();
            break;
        case kKeepOne:
            SubtitleSources = {subs[subtitleTrack - 1]};
            break;
        case kBurnOne: {
            const AVStream* st = ic->streams[subs[subtitleTrack - 1]];
            // The two members count differently: BurnBitmapStream is the index among all streams,
            // BurnSubtitleStream the position among the subtitle streams, as the subtitles filter
            // expects. For video, audio, subtitle, subtitle, track 2 gives 3 for a bitmap track
            // and 1 for a text track.
            if (IsBitmapSubtitle(st->codecpar->codec_id))
                BurnBitmapStream = subs[subtitleTrack - 1];
            else
                BurnSubtitleStream = subtitleTrack - 1;
            // Extradata is a counted buffer without a promised terminator and may be null, so it
            // is copied by size or replaced by an empty string. For ASS tracks it holds the script
            // header, from which the height for the font scaling is read.
            const std::string header =
                st->codecpar->extradata
                    ? std::string(reinterpret_cast<const char*>(st->codecpar->extradata),
                                  static_cast<size_t>(st->codecpar->extradata_size))
                    : std::string();
            BurnStreamPlayHeight = SubtitlePlayHeight(header);
            // The burnt track is drawn into the pictures, so the source's tracks are not kept
            // beside it.
            NoSourceSubtitles = true;
            break;
        }
        case kNone:
            NoSourceSubtitles = true;
            break;
        default:
            break;
    }
}

// Adds one audio stream for each index in AudioSources, or a single one with the default source
// when the list is empty.
void TCustomFFmpeg::NewAudioStreamsIn(TOutputFileEntry& out) {
    if (AudioSources.empty()) {
        NewAudioStreamIn(out);
        return;
    }
    // Every stream gets the settings given for the first.
    const std::string codec = AudioCodecName, language = AudioLanguage;
    const bool copy = AudioCopy;
    const TBsfChain bsf = AudioBitstreamFilters;
    for (int index : AudioSources) {
        // Set anew in every round, since the settings cannot be relied on to survive the previous
        // NewAudioStreamIn.
        AudioCodecName = codec;
        AudioLanguage = language;
        AudioCopy = copy;
        AudioBitstreamFilters = bsf;
        TOutputStreamSetup& s = NewAudioStreamIn(out);
        // The indices in AudioSources were taken from the first input, hence file 0.
        s.SourceFile = 0;
        s.SourceStream = index;
    }
}

// Adds the subtitle streams of an output: first the external file's track, then the chosen source
// tracks or, if none were chosen and use is set, a default one. The output's video streams must
// already be in out.Streams, or the test for burning into copied pictures cannot see them.
void TCustomFFmpeg::NewSubtitleStreamsIn(TOutputFileEntry& out, bool use) {
    const AVOutputFormat* ofmt = out.Context->oformat;
    const bool burns =
        !BurnSubtitleFile.empty() || BurnSubtitleStream >= 0 || BurnBitmapStream >= 0;
    for (const TOutputStreamSetup& s : out.Streams) {
        if (burns && s.Type == AVMEDIA_TYPE_VIDEO && s.Copy)
            throw FFmpegException(
                "Subtitles cannot be drawn into copied pictures: choose a "
                "profile that encodes the video");
    }
    const std::string codec = SubtitleCodecName, language = SubtitleLanguage;
    const bool copy = SubtitleCopy;
    const TBsfChain bsf = SubtitleBitstreamFilters;
    // Clears the pin on every way out, exceptions included, so that a later NewSubtitleStreamIn is
    // not tied to a source stream from this call.
    struct TUnpin {
        const AVStream*& pin;
        ~TUnpin() { pin = nullptr; }
    } unpin{subtitlePin_};
    const bool given = !codec.empty() || copy;
    // The text encoder for a source stream: the one given, Matroska's SubRip
    // (ASS keeps its styles), the format's own, else MP4's mov_text; empty
    // when the format takes no text subtitles.
    auto textEncoder = [&](const AVStream* src, bool& ok) -> std::string {
        ok = true;
        if (given) return codec;
        if (std::strcmp(ofmt->name, "matroska") == 0)
            return src->codecpar->codec_id == AV_CODEC_ID_ASS ||
                           src->codecpar->codec_id == AV_CODEC_ID_SSA
                       ? "ass"
                       : "subrip";
        // An empty name with ok still true means the format's own encoder; with ok false it means
        // that no text subtitles can be kept. Callers have to look at ok, not at the name.
        if (ofmt->subtitle_codec != AV_CODEC_ID_NONE) return {};
        // The query answers 1 for yes, 0 for no and a negative value when it does not know; only a
        // clear yes is accepted.
        if (ff::avformat_query_codec(ofmt, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) == 1)
            return "mov_text";
        ok = false;
        return {};
    };
    // Creates one stream from a given input stream, or returns null when the format takes no text
    // subtitles or NewSubtitleStreamIn makes none. The saved settings are written back before each
    // call, so that several tracks get the same ones, and the pin is set before the call because
    // the stream is created under it.
    auto make = [&](int file, int index, bool& fits) -> TOutputStreamSetup* {
        const AVStream* src = InputFiles[file]->Context->streams[index];
        const std::string encoder = textEncoder(src, fits);
        if (!fits) return nullptr;
        SubtitleCodecName = encoder;
        SubtitleLanguage = language;
        SubtitleCopy = copy;
        SubtitleBitstreamFilters = bsf;
        subtitlePin_ = src;
        TOutputStreamSetup* s = NewSubtitleStreamIn(out);
        if (s) {
            s->SourceFile = file;
            s->SourceStream = index;
        }
        return s;
    };
    bool fits = true;
    if (SubtitleInput >= 0 && SubtitleInput < static_cast<int>(InputFiles.size())) {
        if (!make(SubtitleInput, 0, fits))
            throw FFmpegException(
                Format("The %s format keeps no text subtitle track: burn the "
                       "subtitles into the picture instead",
                       ofmt->name));
    }
    // Tested only after the external file was handled: the flag shuts out the source's own tracks,
    // not that file.
    if (NoSourceSubtitles) return;
    if (!SubtitleSources.empty()) {
        for (int index : SubtitleSources) {
            // A single chosen track that cannot be kept is an error. Among several, those that do
            // not fit are left out and the rest are kept.
            if (!make(0, index, fits) && SubtitleSources.size() == 1)
                throw FFmpegException(
                    Format("The %s format cannot keep the chosen subtitle track (%s)", ofmt->name,
                           ff::avcodec_get_name(
                               InputFiles[0]->Context->streams[index]->codecpar->codec_id)));
        }
        return;
    }
    if (!use) return;
    // Without an external file make has not run on this path, so the pin is still unset and the
    // settings are as they were given.
    if (SubtitleInput < 0) {
        NewSubtitleStreamIn(out);
        return;
    }
    // Beside a kept file the source's own main track is kept as before, but
    // never a second copy of the file.
    const int best =
        ff::av_find_best_stream(InputFiles[0]->Context, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (best >= 0) {
        // The result is ignored on purpose of the fallback: if the format cannot take this track,
        // the output simply goes without it.
        make(0, best, fits);
    }
}

// Deletes the UTF-8 copies. BurnSubtitleFile names one of them, so the run must have finished with
// its filters. The error code overload keeps a file that cannot be removed from throwing; it is
// not tried again.
void TCustomFFmpeg::RemoveTempFiles() {
    for (const std::string& f : tempFiles_) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
    }
    tempFiles_.clear();
    // With the name forgotten, UseSubtitleFile no longer takes its early return for the same file
    // and writes a fresh copy.
    subtitleFile_.clear();
}

// Builds up to two subtitle filters, the source's text track first and the external file after it,
// joined by a comma. A bitmap track chosen for burning adds nothing here, so the text stays empty
// if that is all there is.
std::string SubtitleBurnChain(const TCustomFFmpeg& t, const TInputFileEntry& in, int height) {
    const int64_t start = in.Context->start_time != AV_NOPTS_VALUE ? in.Context->start_time : 0;
    auto fontSize = [&](int playHeight) {
        return ScriptFontSize(t.BurnFontPixels, playHeight, height);
    };
    // The renderer shows what is due at the picture's time in the
    // subtitles' own clock: the source file's for its own track, the
    // file's start for an external file. The graph counts in µs.
    auto shifted = [](const std::string& filter, int64_t shift) {
        // The same shift is added before the filter and taken off after it, so the pictures leave
        // with the times they came with. The parentheses keep the expression valid for a negative
        // shift.
        if (shift == 0) return filter;
        return Format("setpts=PTS+(%lld),", static_cast<long long>(shift)) + filter +
               Format(",setpts=PTS-(%lld)", static_cast<long long>(shift));
    };
    std::string chain;
    if (t.BurnSubtitleStream >= 0) {
        TSubtitlesFilter f;
        f.File = FileNameToURL(in.FileName);
        f.StreamIndex = t.BurnSubtitleStream;
        f.FontSize = fontSize(t.BurnStreamPlayHeight);
        // With a TsOffset of -11400000 and a file start of 1400000, a picture at time 0 is looked
        // up at 11.4 s in the source's own track, and at 10 s in an external file, whose clock
        // begins at the file's start.
        chain = shifted(SubtitlesFilterText(f), -in.TsOffset);
    }
    if (!t.BurnSubtitleFile.empty()) {
        TSubtitlesFilter f;
        f.File = t.BurnSubtitleFile;
        f.FontSize = fontSize(t.BurnPlayHeight);
        if (!chain.empty()) chain += ",";
        chain += shifted(SubtitlesFilterText(f), -in.TsOffset - start);
    }
    return chain;
}

}  // namespace zv
