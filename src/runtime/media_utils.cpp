/*
 * Wraps POSIX and standard library calls so that the media code gets plain values back: a failed
 * query yields an empty string, false, -1 or the caller's default rather than an exception. The
 * functions keep no state of their own, though the current folder some of them use belongs to the
 * whole process. Error codes pass from the file checks to the text functions, where ErrorText
 * builds on the fixed table of ErrorCodeText. ReadWholeFile screens a name with SpecialFileError
 * before opening it. Calls into the media libraries go through pointers, and the metadata lookup
 * and the file reader test theirs for null first.
 */
#include "runtime/media_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

// An empty path becomes "/", the root, not the current folder.
std::string IncludeTrailingSlash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + '/';
}

// Joined with ExtractFileName this gives the path back: "a/b.txt" splits into "a/" and "b.txt",
// while "b.txt" alone gives "" and "b.txt".
std::string ExtractFileDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows links, so a dangling link counts as missing, while a pipe or a device counts as
// existing.
bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string GetCurrentDir() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

// The current folder is shared by all threads, so a change here also alters what ExpandFileName
// makes of a relative name.
bool SetCurrentDir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

std::string GetEnvVar(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::string ExpandFileName(const std::string& name) {
    if (name.empty()) return {};
    std::error_code ec;
    auto p = std::filesystem::absolute(name, ec);
    // Normalising works on the text alone: "/a/link/../b" becomes "/a/b" even when "link" points
    // elsewhere. The file need not exist.
    return ec ? std::string() : p.lexically_normal().string();
}

int SpecialFileError(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    if (S_ISFIFO(st.st_mode)) return kErrorIsPipe;
    if (S_ISSOCK(st.st_mode)) return kErrorIsSocket;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return kErrorIsDevice;
    return 0;
}

int64_t GetFileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// The comparisons are strict, so a value exactly on a limit stays in the smaller unit: 1024 gives
// "1024 Byte", 1536 gives "1.50 KB" and 1048576 gives "1024.00 KB".
std::string SizeToText(int64_t bytes) {
    char buf[64];
    if (bytes > 1073741824)
        std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
    else if (bytes > 1048576)
        std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    else if (bytes > 1024)
        std::snprintf(buf, sizeof buf, "%.2f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%d Byte", static_cast<int>(bytes));
    return buf;
}

std::string TimeToText(int64_t us) {
    if (us == AV_NOPTS_VALUE) return "N/A";
    const int64_t secs = us / 1000000;
    char buf[64];
    // 3723004000 us is 3723 s, printed as "01:02:03.004". Hours are not wrapped at 24, and a
    // remainder below one millisecond is cut off, not rounded.
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d.%.3d", static_cast<int>(secs / 60 / 60),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                  static_cast<int>(us % 1000000 * 1000 / 1000000));
    return buf;
}

std::string ErrorCodeText(int code) {
    switch (code) {
        case AVERROR_PATCHWELCOME:
            return "Not yet implemented in FFmpeg";
        case AVERROR_PROTOCOL_NOT_FOUND:
            return "Unsupported network protocol";
        case AVERROR(EILSEQ):
            return "Unknown format";
        case AVERROR(EDOM):
            return "Number syntax expected in filename";
        case AVERROR_EOF:
            return "End of file";
        case AVERROR_INVALIDDATA:
            return "Invalid data found when processing input";
        case AVERROR(ENOMEM):
            return "Not enough memory";
        case AVERROR(EIO):
            return "I/O error";
        case AVERROR(ENOENT):
            return "No such file or directory";
        case kErrorIsPipe:
            return "Not a file but a pipe (FIFO)";
        case kErrorIsSocket:
            return "Not a file but a socket";
        case kErrorIsDevice:
            return "Not a file but a device";
        default:
            break;
    }
    char buf[64];
    // ErrorText recognises this fallback by its opening words "Error number ", so both places must
    // change together.
    std::snprintf(buf, sizeof buf, "Error number %d occurred", code);
    return buf;
}

std::string ErrorText(const std::string& prefix, int code) {
    std::string text = prefix + ": " + ErrorCodeText(code);
    // The fixed table only numbers most codes (EACCES, ENOSPC, EROFS, ...).
    if (code < 0 && ErrorCodeText(code).rfind("Error number ", 0) == 0) {
        // Negated errno values are small, while the libraries' own codes pack four characters and
        // lie far below -4096. On Linux -13 therefore ends in "Error number -13 occurred
        // (Permission denied)".
        if (code > -4096) {  // AVERROR(errno)
            text += " (" + std::generic_category().message(-code) + ")";
        } else {
            char buf[AV_ERROR_MAX_STRING_SIZE];
            if (*ff::ErrToStr(code, buf)) text += std::string(" (") + buf + ")";
        }
    }
    return text;
}

std::string MediaTypeName(int type) {
    switch (type) {
        case 0:
            return "Video";
        case 1:
            return "Audio";
        case 2:
            return "Data";
        case 3:
            return "Subtitle";
        case 4:
            return "Attachment";
        default:
            return "Unknown";
    }
}

std::string MetadataValue(const AVDictionary* dict, const std::string& key,
                          const std::string& def) {
    // The function pointer is null while avutil is not bound; the default then stands in for the
    // lookup.
    if (!dict || !ff::av_dict_get) return def;
    // With flags 0 the whole key must match, but upper and lower case are treated alike.
    const AVDictionaryEntry* e = ff::av_dict_get(dict, key.c_str(), nullptr, 0);
    return e && e->value ? e->value : def;
}

double UnixToDateTime(int64_t seconds) {
    // 25569 days from 1899-12-30 to 1970-01-01; `timezone` is the standard-time
    // offset in seconds west of UTC, so daylight saving never enters.
    ::tzset();
    // Noon on 1970-01-01 UTC is 43200 s, which gives 25569.5 in a UTC zone. One hour east of UTC
    // `timezone` is -3600, so subtracting it adds 1/24 of a day.
    return static_cast<double>(seconds) / 86400.0 + 25569.0 -
           static_cast<double>(::timezone) / 86400.0;
}

// Consuming "a,b" by "," returns "a" and leaves "b"; the next call returns "b" and leaves "". A
// caller looping until src is empty thus gets no final empty piece for "a,".
std::string SplitAt(std::string& src, const std::string& sep, bool consume) {
    // An empty separator never occurs (find would report it at 0, and a
    // consuming loop over the text would never end).
    const size_t at = sep.empty() ? std::string::npos : src.find(sep);
    if (at == std::string::npos) {
        // Copied before the clear, because src is the caller's own string.
        std::string whole = src;
        if (consume) src.clear();
        return whole;
    }
    std::string head = src.substr(0, at);
    if (consume) src.erase(0, at + sep.size());
    return head;
}

int ReadWholeFile(const std::string& path, uint8_t** buf, int64_t* size) {
    *buf = nullptr;
    *size = 0;
    if (SpecialFileError(path) != 0) return -1;  // the open of a pipe would wait
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    struct stat st;
    // A folder opens as a stream here but cannot be read as one.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return -1;
    }
    const long len = std::ftell(f);
    if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    // The extra byte holds the closing zero, so even an empty file gets a buffer and reports size
    // 1. An unbound av_malloc ends in the same -12 as a failed allocation.
    TMemoryHandle<uint8_t> data(
        ff::av_malloc ? static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(len) + 1))
                      : nullptr);
    if (!data) {
        std::fclose(f);
        return -12;
    }
    // The outputs are assigned only after this read has passed its check, so on every failure the
    // caller sees a null buffer and size 0.
    const size_t got = std::fread(data.get(), 1, static_cast<size_t>(len), f);
    const bool failed = got != static_cast<size_t>(len) && std::ferror(f);
    std::fclose(f);
    if (failed) return -1;
    // A file that shrank meanwhile gives what was there; never uninitialised bytes.
    data.get()[got] = 0;
    *buf = data.release();
    *size = static_cast<int64_t>(got) + 1;
    return 0;
}

}  // namespace zv
