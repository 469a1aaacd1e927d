/*
 * Numbers and labels the subtitle and audio streams of an opened source, tells from an output
 * extension which tracks the container takes, and writes an item's track choices as text. Both
 * track lists are rebuilt from the probe's format context on each call, and nothing is kept
 * between calls. ItemDetailText looks up the chosen numbers in those lists, so the numbering there
 * and the settings must agree.
 */
#include "item/source_tracks.h"

#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "item/media_item.h"
#include "probe/probe.h"
#include "runtime/ffapi.h"

namespace zv {

namespace {

// " [chi] 中文": the stream's language and title tags.
std::string TagText(const AVStream* st) {
    // Each tag brings its own leading space, so a stream with neither gives an empty string and
    // the caller's label stays well spaced.
    std::string text;
    if (const AVDictionaryEntry* e = ff::av_dict_get(st->metadata, "language", nullptr, 0))
        text += std::string(" [") + e->value + "]";
    if (const AVDictionaryEntry* e = ff::av_dict_get(st->metadata, "title", nullptr, 0))
        text += std::string(" ") + e->value;
    return text;
}

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass through
// untouched.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// A null probe, or one without a format context, gives an empty list.
std::vector<TSourceSubtitle> SourceSubtitles(const TFFDecoder* probe) {
    std::vector<TSourceSubtitle> tracks;
    const AVFormatContext* fc = probe ? probe->FormatContext() : nullptr;
    if (!fc) return tracks;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* st = fc->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        TSourceSubtitle t;
        // Counts subtitle streams from 1, not the container's stream index: with video, audio and
        // two subtitle streams, the subtitles are 1 and 2. Track n is therefore at tracks[n - 1],
        // which ItemDetailText relies on.
        t.Number = static_cast<int>(tracks.size()) + 1;
        const AVCodecDescriptor* d = ff::avcodec_descriptor_get(st->codecpar->codec_id);
        // A codec without a descriptor counts as text; only the bitmap property marks a track as
        // pictures.
        t.Text = !d || !(d->props & AV_CODEC_PROP_BITMAP_SUB);
        t.Label = std::to_string(t.Number) + ":" + TagText(st) + " (" +
                  ff::avcodec_get_name(st->codecpar->codec_id) + (t.Text ? ")" : ", 图形)");
        tracks.push_back(std::move(t));
    }
    return tracks;
}

std::vector<TSourceAudio> SourceAudioTracks(const TFFDecoder* probe) {
    std::vector<TSourceAudio> tracks;
    const AVFormatContext* fc = probe ? probe->FormatContext() : nullptr;
    if (!fc) return tracks;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* st = fc->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        TSourceAudio t;
        t.Number = static_cast<int>(tracks.size()) + 1;
        // The bracket stays open for the optional parts below, giving for example "2: [eng] (aac,
        // 48000 Hz, 6 声道)". A rate or channel count of 0 is left out.
        t.Label = std::to_string(t.Number) + ":" + TagText(st) + " (" +
                  ff::avcodec_get_name(par->codec_id);
        if (par->sample_rate > 0) t.Label += ", " + std::to_string(par->sample_rate) + " Hz";
        if (par->ch_layout.nb_channels > 0)
            t.Label += ", " + std::to_string(par->ch_layout.nb_channels) + " 声道";
        t.Label += ")";
        tracks.push_back(std::move(t));
    }
    return tracks;
}

bool KeepsAllAudioTracks(const std::string& ext) {
    // The extension may come with or without its dot and in any case: ".MKV" and "mkv" both match.
    const std::string e = Lower(ext.rfind('.', 0) == 0 ? ext.substr(1) : ext);
    return e == "mkv" || e == "mka" || e == "webm";
}

bool TakesTextSubtitles(const std::string& ext) {
    const std::string e = ext.rfind('.', 0) == 0 ? ext.substr(1) : ext;
    if (e.empty()) return false;
    // The muxer is looked up by a file name, so a made-up stem goes before the extension.
    const AVOutputFormat* f = ff::av_guess_format(nullptr, ("x." + Lower(e)).c_str(), nullptr);
    if (!f) return false;
    // The query can also return a negative value when the muxer can't tell; comparing with 1
    // counts that as a no.
    return std::strcmp(f->name, "matroska") == 0 || f->subtitle_codec != AV_CODEC_ID_NONE ||
           ff::avformat_query_codec(f, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) == 1;
}

std::string ItemDetailText(const TMediaItem& item) {
    const TMediaInfo& m = item.Info();
    std::string text = m.InfoText;
    std::string lines;
    // Keeping all tracks wins over a chosen number; with neither, no audio line is written.
    if (m.AudioTrack.KeepAll) {
        lines += "音轨: 全部保留\r\n";
    } else if (m.AudioTrack.Track > 0) {
        const auto tracks = SourceAudioTracks(item.Probe());
        const int n = m.AudioTrack.Track;
        // A number beyond the list, or any number when there is no probe, is shown bare instead of
        // as a label.
        lines += "音轨: " +
                 (n <= static_cast<int>(tracks.size()) ? tracks[n - 1].Label : std::to_string(n)) +
                 "\r\n";
    }
    const TSubtitleSetting& s = m.Subtitles;
    const std::string size =
        s.FontSize > 0 ? " (字号 " + std::to_string(s.FontSize) + " 像素)" : std::string();
    if (!s.File.empty()) {
        const std::string name = std::filesystem::path(s.File).filename().string();
        lines +=
            (s.BurnFile ? "字幕: 烧录 " + name + size : "字幕: 保留为字幕轨道 " + name) + "\r\n";
    }
    if (s.Source == TSubtitleTracks::kBurnOne || s.Source == TSubtitleTracks::kKeepOne) {
        const auto tracks = SourceSubtitles(item.Probe());
        const int n = s.Track;
        // Unlike the audio branch, nothing above has ruled out 0 here, so the lower bound guards
        // tracks[n - 1] too.
        const std::string label = n >= 1 && n <= static_cast<int>(tracks.size())
                                      ? tracks[n - 1].Label
                                      : std::to_string(n);
        lines += (s.Source == TSubtitleTracks::kBurnOne ? "字幕轨道: 烧录 " + label + size
                                                        : "字幕轨道: 只保留 " + label) +
                 "\r\n";
    } else if (s.Source == TSubtitleTracks::kKeepAll) {
        lines += "字幕轨道: 全部保留\r\n";
    } else if (s.Source == TSubtitleTracks::kNone) {
        lines += "字幕轨道: 不保留\r\n";
    }
    // Without any choice to report, the media information goes back unchanged.
    if (lines.empty()) return text;
    if (!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") != 0)
        text += "\r\n";
    // The text's last line has been ended above, so the leading break here leaves a blank line
    // before the heading.
    return text + "\r\n转换设置:\r\n" + lines;
}

}  // namespace zv
