/*
 * Formats times and sizes, cuts fields out of text, draws random letters, asks for a folder and
 * searches folders for media files. Apart from the folder question, which goes to a browser object
 * held by plain pointer and not owned, the helpers are static and keep no state except one random
 * generator per thread. The file search normalises its folder and filter once, then descends
 * recursively with one shared set of visited folders.
 */
#include "profiles/pftools.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "runtime/text.h"

namespace zv {

namespace fs = std::filesystem;

// Fractions are cut, not rounded: 3723004999 us is 3723 s, which gives 1 h, 62 % 60 = 2 min and 3
// s, and the rest gives 4999 * 1000 / 1000000 = 4 ms, so "01:02:03.004".
std::string TPFTools::TimeText(int64_t us) {
    int64_t secs = us / 1000000;
    int64_t hours = secs / 60 / 60;
    int64_t minutes = (secs / 60) % 60;
    int64_t seconds = secs % 60;
    int64_t millis = (us % 1000000) * 1000 / 1000000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, hours,
                  minutes, seconds, millis);
    return buf;
}

std::string TPFTools::TextBetween(const std::string& text, const std::string& startMarker,
                                  const std::string& endMarker) {
    auto start = text.find(startMarker);
    if (start == std::string::npos) return {};
    start += startMarker.size();
    // Searching from behind the start marker lets both markers be the same text: "|x|" with "|"
    // for both gives "x".
    auto end = text.find(endMarker, start);
    if (end == std::string::npos) return {};
    return text.substr(start, end - start);
}

std::string TPFTools::RandomLetters(int count) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Seeded once per thread, so calls need no lock and later calls continue the sequence instead
    // of restarting it.
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 50);
    std::string s;
    s.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) s += kLetters[pick(gen)];
    return s;
}

std::string TPFTools::RandomLetters16() { return RandomLetters(16); }

std::string TPFTools::RandomLetters4() { return RandomLetters(4); }

// The first test that passes picks the unit: 1536 passes only the KB test and gives 1536 / 1024 =
// "1.50KB".
std::string TPFTools::SizeText(int64_t bytes) {
    constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    char buf[64];
    double b = static_cast<double>(bytes);
    if (bytes > TB) {
        std::snprintf(buf, sizeof buf, "%.2fTB", b / static_cast<double>(TB));
    } else if (bytes >= GB) {
        std::snprintf(buf, sizeof buf, "%.2fGB", b / static_cast<double>(GB));
    } else if (bytes >= MB) {
        std::snprintf(buf, sizeof buf, "%.2fMB", b / static_cast<double>(MB));
    } else if (bytes >= KB) {
        std::snprintf(buf, sizeof buf, "%.2fKB", b / static_cast<double>(KB));
    } else {
        std::snprintf(buf, sizeof buf, "%" PRId64 "B", bytes);
    }
    return buf;
}

bool TPFTools::BrowseFolder(void* owner, const std::string& title, const std::string& startFolder,
                            std::string& chosen) const {
    chosen.clear();
    if (!browser_) return false;
    if (browser_->BrowseFolder(owner, title, startFolder, chosen)) return true;
    // The browser may have written a path before it returned false; the caller still gets an empty
    // one.
    chosen.clear();
    return false;
}

namespace {

std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

// The extension from the last dot, with the dot; a lone trailing dot is none.
std::string ExtensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

void Search(const std::string& folder, const std::string& upperFilter, std::set<fs::path>& visited,
            std::vector<std::string>& out) {
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    // The canonical path resolves links, so a link back to a parent folder is already in visited
    // and the recursion ends. A folder that cannot be resolved is skipped without an error.
    if (ec || !visited.insert(canonical).second) return;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::error_code st;
        if (entry.is_directory(st)) {
            Search(folder + name + "/", upperFilter, visited, out);
            continue;
        }
        // Pipes would hang whoever opens them; dangling links open nothing.
        if (!entry.is_regular_file(st)) continue;
        std::string ext = ExtensionOf(name);
        // ext keeps its dot, so the filter needs dots too: "clip.avi" gives ".AVI", which is found
        // in ".MP4.AVI" but not in "AVI".
        if (!ext.empty() && upperFilter.find(Upper(ext)) != std::string::npos) {
            out.push_back(folder + name);
        }
    }
}

}  // namespace

std::vector<std::string> TPFTools::FindMediaFiles(const std::string& folder,
                                                  const std::string& filter) {
    std::vector<std::string> out;
    std::string dir = Trim(folder);
    if (dir.empty()) return out;
    // Search joins folder and name without a separator, so each folder passed to it must end in a
    // slash.
    if (dir.back() != '/') dir += '/';
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    std::set<fs::path> visited;
    Search(dir, Upper(filter), visited, out);
    return out;
}

}  // namespace zv
