// Target presets: vcd, svcd, dvd, dv and dv50 for PAL, NTSC and film.

#include <cmath>

#include "engine/engine_util.h"
#include "engine/task.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"

namespace zv {

namespace {

enum class Norm { PAL, NTSC, FILM };

// No norm given: the one of the asked-for frame rate, else of the first
// input video's, else the fallback (PAL without one).
Norm GuessNorm(TCustomFFmpeg& t, const std::string& fallbackNorm) {
    Norm n;
    if (t.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    std::optional<Norm> found;
    // Takes a rate in thousandths of a frame per second, so fractional rates compare as integers:
    // 30000/1001 gives 29970.03, rounded to 29970. Exactly 24 or 30 (24000, 30000) matches
    // nothing. 23976 counts as NTSC, so FILM comes only from an explicit norm or the fallback.
    auto classify = [&](long fr) -> std::optional<Norm> {
        if (fr == 25000) return Norm::PAL;
        if (fr == 29970 || fr == 23976) return Norm::NTSC;
        return std::nullopt;
    };
    found = classify(std::lround(1000.0 * t.FrameRate.num / t.FrameRate.den));
    // A video stream whose rate fits no norm does not end the search; the next stream or file is
    // tried. The break leaves the inner loop, and !found stops the outer one.
    for (size_t i = 0; !found && i < t.InputFiles.size(); ++i) {
        for (const auto& s : t.InputFiles[i]->Streams) {
            if (s.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            // The stream's codec time base, as the stream analysis found it.
            AVRational tb = ff::av_stream_get_codec_timebase(s.Stream);
            if (!tb.num) continue;
            // A time base is the inverse of a rate, hence den over num: 1001/30000 becomes 29970.
            // The check above keeps a zero num out of the division.
            found = classify(std::lround(1000.0 * tb.den / tb.num));
            if (found) break;
        }
    }
    if (found) {
        n = *found;
    } else if (fallbackNorm == "film") {
        n = Norm::FILM;
    } else if (fallbackNorm == "ntsc") {
        n = Norm::NTSC;
    } else {
        n = Norm::PAL;
    }
    if (t.Verbose > 0 && n != Norm::FILM)
        EngineLog(&t, llVerbose,
                  Format("Assuming %s for target.", n == Norm::PAL ? "PAL" : "NTSC"));
    return n;
}

}  // namespace

// Any norm other than the three names is worked out by GuessNorm, which may throw. An unknown
// target throws as well, before any setting has been changed.
void TCustomFFmpeg::SetTarget(const std::string& target, const std::string& norm,
                              const std::string& fallbackNorm) {
    Norm n;
    if (norm == "pal") {
        n = Norm::PAL;
    } else if (norm == "ntsc") {
        n = Norm::NTSC;
    } else if (norm == "film") {
        n = Norm::FILM;
    } else {
        n = GuessNorm(*this, fallbackNorm);
    }

    // Film goes with NTSC wherever only pal is tested, so the two share frame sizes and group
    // length and differ in the rate.
    const bool pal = n == Norm::PAL;
    const char* rate = pal ? "25" : n == Norm::NTSC ? "30000/1001" : "24000/1001";
    // About 0.6 seconds of pictures for PAL (15/25) and NTSC (18/29.97); at the film rate 18
    // pictures last about 0.75 seconds.
    const char* gop = pal ? "15" : "18";
    // The result is dropped, so an option the store refuses does not stop the rest of the preset.
    auto generic = [&](const char* name, const char* value) { SetGenericOption(name, value); };

    if (target == "vcd") {
        SetVideoCodec("mpeg1video");
        SetAudioCodec("mp2");
        SetFormat("vcd");
        SetFrameSize(pal ? "352x288" : "352x240");
        SetFrameRate(rate);
        generic("g", gop);
        // Rate, maximum and minimum are equal, which asks for a constant bit rate; svcd and dvd
        // set the minimum to 0 and a higher maximum instead.
        generic("b", "1150000");
        generic("maxrate", "1150000");
        generic("minrate", "1150000");
        generic("bufsize", "327680");
        generic("ab", "224000");
        AudioSampleRate = 44100;
        AudioChannels = 2;
        generic("packetsize", "2324");
        generic("muxrate", "1411200");
        MuxPreload = 0.44;
        // 0 means that no aspect is known yet; one that is already set is kept.
        if (FrameAspectRatio == 0) {
            EngineLog(this, llInfo, "Assuming 4:3 for aspect ratio");
            SetFrameAspectRatio("4:3");
        }
    } else if (target == "svcd") {
        SetVideoCodec("mpeg2video");
        SetAudioCodec("mp2");
        SetFormat("svcd");
        SetFrameSize(pal ? "480x576" : "480x480");
        SetFrameRate(rate);
        generic("g", gop);
        generic("b", "2040000");
        generic("maxrate", "2516000");
        generic("minrate", "0");
        generic("bufsize", "1835008");
        // The scan-offset flag is the MPEG-2 encoder's own option now.
        generic("scan_offset", "1");
        generic("ab", "224000");
        AudioSampleRate = 44100;
        generic("packetsize", "2324");
        // Mono is raised to stereo and other counts stay, whereas vcd forces 2.
        if (AudioChannels == 1) AudioChannels = 2;
        if (FrameAspectRatio == 0) {
            EngineLog(this, llInfo, "Assuming 4:3 for aspect ratio");
            SetFrameAspectRatio("4:3");
        }
    } else if (target == "dvd") {
        SetVideoCodec("mpeg2video");
        SetAudioCodec("ac3");
        SetFormat("dvd");
        SetFrameSize(pal ? "720x576" : "720x480");
        SetFrameRate(rate);
        generic("g", gop);
        generic("b", "6000000");
        generic("maxrate", "9000000");
        generic("minrate", "0");
        generic("bufsize", "1835008");
        generic("packetsize", "2048");
        generic("muxrate", "10080000");
        generic("ab", "448000");
        AudioSampleRate = 48000;
        if (AudioChannels == 1) AudioChannels = 2;
        if (FrameAspectRatio == 0) {
            EngineLog(this, llInfo, "Assuming 16:9 for aspect ratio");
            SetFrameAspectRatio("16:9");
        }
    } else if (target == "dv" || target == "dv50") {
        SetFormat("dv");
        SetFrameSize(pal ? "720x576" : "720x480");
        // dv50 takes 4:2:2 for every norm; plain dv takes 4:2:0 for PAL and 4:1:1 otherwise.
        SetPixelFormat(target == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        SetFrameRate(rate);
        AudioSampleRate = 48000;
        AudioChannels = 2;
    } else {
        throw FFmpegException("Unknown target type");
    }
}

}  // namespace zv
