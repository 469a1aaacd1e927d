// Shared helpers of the probe tests: loaded libraries, a temp folder and
// small readers of the information text.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe/probe.h"
#include "support/media.h"

namespace zv::test {

class ProbeTest : public ::testing::Test {
  protected:
    void SetUp() override { LoadLibraries(); }
    TempDir dir;
};

// The lines of an information text (CR LF after every line).
inline std::vector<std::string> InfoLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The text between start and the next CR LF, as the media item takes it.
inline std::string TextBetween(const std::string& text, const std::string& start) {
    size_t p = text.find(start);
    if (p == std::string::npos) return {};
    p += start.size();
    size_t e = text.find("\r\n", p);
    return text.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// Comma text as the media item splits it: commas and blanks separate,
// double quotes group.
inline std::vector<std::string> CommaText(const std::string& s) {
    std::vector<std::string> items;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ',' || s[i] == ' ')) ++i;
        if (i >= s.size()) break;
        std::string item;
        if (s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') item += s[i++];
            if (i < s.size()) ++i;
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != ' ') item += s[i++];
        }
        items.push_back(item);
    }
    return items;
}

// The picture size the media item reads from the first video stream line.
inline std::string ItemVideoSize(const std::string& info) {
    auto items = CommaText(TextBetween(info, ": Video: "));
    return items.size() >= 3 ? items[2] : std::string();
}

// One file of each container the program is expected to read.
struct ContainerCase {
    const char* name;
    const char* file;
    const char* vcodec;  // "" = no video
    const char* acodec;  // "" = no audio
    int sampleRate;
    const char* muxer;       // "" = from the extension
    const char* formatName;  // what the probe reports
};

inline void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<ContainerCase>& Containers() {
    static const std::vector<ContainerCase> cases = {
        {"MP4", "clip.mp4", "libx264", "aac", 44100, "", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"MKV", "clip.mkv", "libx264", "aac", 44100, "", "matroska,webm"},
        {"AVI", "clip.avi", "mpeg4", "libmp3lame", 44100, "", "avi"},
        {"MOV", "clip.mov", "libx264", "aac", 44100, "", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"FLV", "clip.flv", "flv", "libmp3lame", 44100, "", "flv"},
        {"WMV", "clip.wmv", "wmv2", "wmav2", 44100, "asf", "asf"},
        {"OGG", "clip.ogg", "libtheora", "libvorbis", 44100, "", "ogg"},
        {"WebM", "clip.webm", "libvpx", "libopus", 48000, "", "matroska,webm"},
        {"MPEGTS", "clip.ts", "mpeg2video", "mp2", 44100, "", "mpegts"},
        {"GIF", "clip.gif", "gif", "", 0, "", "gif"},
        {"PNG", "still.png", "png", "", 0, "", "png_pipe"},
        {"WAV", "tone.wav", "", "pcm_s16le", 44100, "", "wav"},
        {"FLAC", "tone.flac", "", "flac", 44100, "", "flac"},
        {"MP3", "tone.mp3", "", "libmp3lame", 44100, "", "mp3"},
    };
    return cases;
}

// Writes the file of a case into folder dir and returns its path.
inline std::string MakeContainer(const TempDir& dir, const ContainerCase& c) {
    std::string path = dir.file(c.file);
    if (std::string(c.vcodec) == "png") return MakeStill(path);
    MediaSpec spec;
    spec.seconds = 1.0;
    spec.format = c.muxer;
    if (*c.vcodec) spec.video = Video(c.vcodec, 320, 240, 25);
    if (*c.acodec) spec.audio.push_back(Audio(c.acodec, c.sampleRate, 2));
    return MakeMedia(path, spec);
}

inline std::string CaseName(const ::testing::TestParamInfo<ContainerCase>& info) {
    return info.param.name;
}

inline int CountLinesStartingWith(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (const auto& l : InfoLines(text)) n += l.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace zv::test
