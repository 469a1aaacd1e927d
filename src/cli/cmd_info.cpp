// zentrava-cli info: the probe's information text of each file and, on
// request, the thumbnail the conversion list would show.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"
#include "probe/display_picture.h"
#include "probe/probe.h"
#include "probe/thumbnail.h"
#include "runtime/loader.h"
#include "runtime/media_utils.h"

namespace zv::cli {
namespace {

// Arguments are read in full before the media libraries load, so help and usage errors need none
// of them. One decoder then serves the files in turn: each is opened, its text goes to standard
// output, its first picture is saved when a thumbnail is wanted, and it is closed before the next.
// A file that fails is reported on standard error and turns the exit status to 1, while the
// remaining files are still handled.
void PrintInfoHelp(FILE* out) {
    std::fprintf(out,
                 "Usage: zentrava-cli info FILE... [--thumbnail OUT.png]\n"
                 "Prints the media information of each FILE.\n\n"
                 "  --thumbnail OUT.png  also write the first picture of the file as PNG;\n"
                 "                       with several files OUT-1.png, OUT-2.png, ... in\n"
                 "                       the order of the files\n"
                 "  -h, --help           show this help\n\n"
                 "Exit status: 0 when every file was read (and every thumbnail of a file\n"
                 "with video written), 1 otherwise, 2 for a usage error.\n");
}

// The index n counts from 0 and the names from 1: for "a/pic.png" with n = 1 of 3 files the result
// is "a/pic-2.png". An empty name stays empty, which DescribeFile takes as no thumbnail wanted.
std::string ThumbnailPathFor(const std::string& out, size_t n, size_t count) {
    if (out.empty() || count <= 1) return out;
    std::filesystem::path p(out);
    std::string name = p.stem().string() + "-" + std::to_string(n + 1) + p.extension().string();
    return (p.parent_path() / name).string();
}

// The text uses CR LF line ends; a terminal and a pipe want plain ones.
void PrintText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped, so "a\r\nb" becomes "a\nb"; a lone CR, even
        // as the last character, is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Prints one file's text and writes its thumbnail (out empty: none). False
// when the file cannot be read or a wanted thumbnail cannot be written.
bool DescribeFile(TFFDecoder& probe, const std::string& file, const std::string& out,
                  bool& printed) {
    // A pipe, a socket or a device is refused by the open, with its name.
    if (!probe.OpenMedia(FileArgument(file))) {
        // Flushing first keeps the error after the earlier files' text when both streams go to the
        // same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
        return false;
    }
    // The flag is set only once some text is out, so files that failed before it cause no leading
    // blank line.
    if (printed) std::fputc('\n', stdout);  // a blank line between files
    PrintText(probe.InfoText());
    printed = true;
    std::fflush(stdout);
    if (out.empty()) return true;
    // A sound-only file is no failure: the note goes to standard error and the exit status stays
    // as it was, as the help text says.
    if (probe.VideoStreamCount() <= 0) {
        std::fprintf(stderr, "%s: no video stream, no thumbnail written\n", file.c_str());
        return true;
    }
    if (!probe.DecodeNextPicture(-1)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), probe.LastErrMsg().c_str());
        return false;
    }
    // The filter library is loaded only for a picture that needs display filters, and before the
    // save.
    if (!DisplayFilters(probe, 0, 0).empty() && !LoadOneLibrary(libAVFilter)) return false;
    std::string error;
    if (!SavePictureAsPng(probe, out, &error)) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), error.c_str());
        return false;
    }
    return true;
}

int RunInfo(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string thumbnail;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsDone && (a == "-h" || a == "--help")) {
            PrintInfoHelp(stdout);
            return 0;
        }
        if (!optionsDone && a == "--") {
            // Everything after "--" is a file name, even one that begins with a dash.
            optionsDone = true;
        } else if (!optionsDone && a == "--thumbnail") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "zentrava-cli info: --thumbnail needs a file name\n");
                return 2;
            }
            thumbnail = args[++i];
        } else if (!optionsDone && a.rfind("--thumbnail=", 0) == 0) {
            // 12 is the length of "--thumbnail=", so "--thumbnail=a.png" gives "a.png".
            thumbnail = a.substr(12);
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            // A lone "-" does not reach this branch, as it is one character long; it is taken as a
            // file name.
            std::fprintf(stderr, "zentrava-cli info: unknown option '%s'\n\n", a.c_str());
            PrintInfoHelp(stderr);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        PrintInfoHelp(stderr);
        return 2;
    }
    if (!LoadProbeLibraries()) return 1;

    int status = 0;
    bool printed = false;
    TFFDecoder probe;
    for (size_t n = 0; n < files.size(); ++n) {
        try {
            // FileArgument turns a relative name such as "x:1.png" into "./x:1.png", so that the
            // part before the colon cannot be read as a protocol.
            if (!DescribeFile(probe, files[n],
                              FileArgument(ThumbnailPathFor(thumbnail, n, files.size())), printed))
                status = 1;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", files[n].c_str(), e.what());
            status = 1;
        }
        // The catch lies inside the loop, so this runs after success, failure and exception alike,
        // before the decoder is used again.
        probe.CloseMedia();
    }
    return status;
}

TRegistrar reg({"info", "show the media information of files (and a thumbnail)", RunInfo});

}  // namespace
}  // namespace zv::cli
