/*
 * Keeps the application's settings as key=value lines in a text file under the user's
 * configuration folder. Reading starts from the defaults and replaces a field only when its line
 * holds an acceptable value, so a missing file or a bad line does no more than leave defaults in
 * place. Writing builds the whole text in memory, puts it in a temporary file and renames that
 * over the target.
 */
#include "item/app_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace zv {

namespace fs = std::filesystem;

namespace {

// Carriage return counts as blank, so files with CRLF line ends parse the same.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The match is exact and lower case; anything else, such as "True", gives nullopt and the caller
// keeps its present value.
std::optional<bool> BoolFrom(const std::string& v) {
    if (v == "true" || v == "1" || v == "yes" || v == "on") return true;
    if (v == "false" || v == "0" || v == "no" || v == "off") return false;
    return std::nullopt;
}

// A value on one line: line breaks would start a key of their own.
bool OneLine(const std::string& v) { return v.find_first_of("\r\n") == std::string::npos; }

}  // namespace

const char* ChunkModeName(TChunkMode mode) {
    switch (mode) {
        case TChunkMode::On:
            return "on";
        case TChunkMode::Off:
            return "off";
        case TChunkMode::Auto:
            break;
    }
    return "auto";
}

std::optional<TChunkMode> ChunkModeFromName(const std::string& name) {
    // Searches through ChunkModeName, so both directions share one spelling. A new mode must join
    // this list too, or its written name would not be read back.
    for (TChunkMode m : {TChunkMode::Auto, TChunkMode::On, TChunkMode::Off})
        if (name == ChunkModeName(m)) return m;
    return std::nullopt;
}

const char* AfterModeName(TAfterMode mode) {
    switch (mode) {
        case TAfterMode::OpenOutputDir:
            return "open-output-folder";
        case TAfterMode::Exit:
            return "exit";
        case TAfterMode::PowerOff:
            return "power-off";
        case TAfterMode::None:
            break;
    }
    return "none";
}

std::optional<TAfterMode> AfterModeFromName(const std::string& name) {
    for (TAfterMode m :
         {TAfterMode::None, TAfterMode::OpenOutputDir, TAfterMode::Exit, TAfterMode::PowerOff})
        if (name == AfterModeName(m)) return m;
    return std::nullopt;
}

std::string AppSettingsFile() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // Relative values are to be ignored, as the XDG rules say.
    if (cfg && *cfg == '/') {
        base = cfg;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the file becomes /.config/zentrava/settings.conf.
        base = fs::path(home && *home ? home : "/") / ".config";
    }
    return (base / "zentrava" / "settings.conf").string();
}

TAppSettings ReadAppSettings(const std::string& file) {
    TAppSettings s;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // Only the first equals sign splits, so "output_folder=/a=b" yields "/a=b". When a key is
        // repeated, its last acceptable value wins.
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(t.substr(0, eq));
        const std::string value = Trim(t.substr(eq + 1));
        if (key == "output_folder") {
            // Only a full path: a relative one would follow the current folder.
            if (value.empty() || value[0] == '/') s.OutputDir = value;
        } else if (key == "jobs") {
            int n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The number must fill the whole value: "4x" parses as 4 but stops before the x and is
            // refused, as is an empty value.
            if (ec == std::errc() && end == value.data() + value.size() && n >= 0 && n <= kMaxJobs)
                s.Jobs = n;
        } else if (key == "chunks") {
            if (auto m = ChunkModeFromName(value)) s.Chunks = *m;
        } else if (key == "keep_list") {
            if (auto b = BoolFrom(value)) s.KeepList = *b;
        } else if (key == "notify") {
            if (auto b = BoolFrom(value)) s.Notify = *b;
        } else if (key == "after_convert") {
            if (auto m = AfterModeFromName(value)) s.AfterConvert = *m;
        } else if (key == "conversion_preview") {
            if (auto b = BoolFrom(value)) s.ConversionPreview = *b;
        } else if (key == "skin") {
            // A name, never a path: it names a file in the Skin folder.
            if (!value.empty() && value.find('/') == std::string::npos && value[0] != '.')
                s.Skin = value;
        }
    }
    return s;
}

bool WriteAppSettings(const std::string& file, const TAppSettings& s) {
    // Checked before any file is touched, so a refusal leaves the earlier settings intact.
    if (!OneLine(s.OutputDir) || !OneLine(s.Skin)) return false;
    std::ostringstream out;
    out << "# Zentrava settings\n";
    out << "output_folder=" << s.OutputDir << '\n';
    out << "jobs=" << s.Jobs << '\n';
    out << "chunks=" << ChunkModeName(s.Chunks) << '\n';
    // An unset KeepList writes no line, rather than a false that nobody chose.
    if (s.KeepList) out << "keep_list=" << (*s.KeepList ? "true" : "false") << '\n';
    out << "notify=" << (s.Notify ? "true" : "false") << '\n';
    out << "after_convert=" << AfterModeName(s.AfterConvert) << '\n';
    out << "conversion_preview=" << (s.ConversionPreview ? "true" : "false") << '\n';
    out << "skin=" << s.Skin << '\n';

    std::error_code ec;
    const fs::path path(file);
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // The temporary file sits beside the target, which keeps the rename within one folder; the
    // process id keeps two running instances from sharing it.
    const fs::path temp = path.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        const std::string text = out.str();
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes buffered text out now, so that an error such as a full disk shows in the stream
        // state before the old file is replaced.
        f.flush();
        if (!f) {
            f.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    // Replaces an existing file in one step, so a reader finds either the old settings or the new
    // ones, not a half-written mix.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace zv
