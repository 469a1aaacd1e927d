#include "runtime/unicode_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/ffapi.h"
#include "runtime/media_utils.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr int kIOBufferSize = 32768;

// One opened "unicode:utf8:" URL: the file descriptor behind our AVIOContext.
struct UnicodeFile {
    int fd = -1;
};

// True when s is valid UTF-8 (what the "ANSI code page" round trip checks here).
bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF do not survive a round trip.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

int UnicodeRead(void* opaque, uint8_t* buf, int size) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    for (;;) {
        const ssize_t n = ::read(f->fd, buf, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int UnicodeWrite(void* opaque, uint8_t* buf, int size) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(f->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return done;
}

int64_t UnicodeSeek(void* opaque, int64_t pos, int whence) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        if (::fstat(f->fd, &st) != 0) return AVERROR(errno);
        return static_cast<int64_t>(st.st_size);
    }
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    const off_t r = ::lseek(f->fd, static_cast<off_t>(pos), whence);
    if (r < 0) return AVERROR(errno);
    return static_cast<int64_t>(r);
}

// An I/O context over fd, which it owns from here on (closed on failure too).
int FileIO(AVIOContext** pb, int fd, int avioFlags) {
    const bool writable = (avioFlags & AVIO_FLAG_WRITE) != 0;
    auto* file = new UnicodeFile{fd};
    auto* buffer = static_cast<uint8_t*>(ff::av_malloc(kIOBufferSize));
    AVIOContext* ctx =
        buffer ? ff::avio_alloc_context(buffer, kIOBufferSize, writable ? 1 : 0, file,
                                        (avioFlags & AVIO_FLAG_READ) ? UnicodeRead : nullptr,
                                        writable ? UnicodeWrite : nullptr, UnicodeSeek)
               : nullptr;
    if (!ctx) {
        ff::av_free(buffer);
        ::close(fd);
        delete file;
        return AVERROR(ENOMEM);
    }
    *pb = ctx;
    return 0;
}

bool IsOurs(const AVIOContext* pb) { return pb && pb->seek == UnicodeSeek; }

std::string LocalFileOf(const std::string& url, const AVInputFormat* fmt);

// The libraries' own io_open/io_close2 of a context, captured when ours go in,
// so that names other than unicode URLs still open the usual way.
// Files are opened on several threads at once, hence atomics.
std::atomic<decltype(AVFormatContext::io_open)> g_defaultOpen{nullptr};
std::atomic<decltype(AVFormatContext::io_close2)> g_defaultClose2{nullptr};

int HandlerOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                AVDictionary** options) {
    if (url && IsUnicodeURL(url)) return OpenUnicodeIO(pb, url, flags);
    // A playlist's segments are opened here too: a pipe among them would wait for ever.
    if (url && !(flags & AVIO_FLAG_WRITE)) {
        if (const int special = SpecialFileError(LocalFileOf(url, nullptr)); special != 0)
            return special;
    }
    const auto open = g_defaultOpen.load();
    return open ? open(s, pb, url, flags, options) : AVERROR(ENOSYS);
}

int HandlerClose2(AVFormatContext* s, AVIOContext* pb) {
    if (IsOurs(pb)) return CloseUnicodeIO(&pb);
    const auto close2 = g_defaultClose2.load();
    return close2 ? close2(s, pb) : 0;
}

// Muxers and demuxers that open further files by name (mp4 faststart reopens
// its own output, image sequences, playlists) go through s->io_open; make that
// understand unicode URLs too. A context whose handlers the caller replaced
// keeps them.
void InstallHandlers(AVFormatContext* s) {
    if (s->io_open == HandlerOpen) return;
    AVFormatContext* fresh = ff::avformat_alloc_context();
    if (!fresh) return;
    if (s->io_open == fresh->io_open && s->io_close2 == fresh->io_close2) {
        g_defaultOpen = fresh->io_open;
        g_defaultClose2 = fresh->io_close2;
        s->io_open = HandlerOpen;
        s->io_close2 = HandlerClose2;
    }
    ff::avformat_free_context(fresh);
}

// The local file an input URL names, for the look before opening; empty for
// other protocols and for formats that open what they name themselves
// (capture devices, lavfi).
std::string LocalFileOf(const std::string& url, const AVInputFormat* fmt) {
    if (fmt && (fmt->flags & AVFMT_NOFILE)) return {};
    if (IsUnicodeURL(url)) return URLToFileName(url);
    const char* proto =
        ff::avio_find_protocol_name ? ff::avio_find_protocol_name(url.c_str()) : nullptr;
    if (!proto || std::strcmp(proto, "file") != 0) return {};
    return URLToFileName(url);
}

}  // namespace

bool NeedsWrapping(const std::string& name) {
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
        const std::string proto = ":" + name.substr(0, colon) + ":";
        if (std::strstr(kKnownProtocols, proto.c_str())) return false;
    }
    return !IsValidUtf8(name);
}

std::string FileNameToURL(const std::string& name) {
    // Never cut: a shortened name would open, or overwrite, another file.
    if (NeedsWrapping(name)) return kUnicodePrefix + name;
    // "x:y.mp4" names no protocol of the libraries: it is a file, which
    // "file:" makes them open as one.
    const size_t colon = name.find(':');
    if (colon != std::string::npos && colon < name.find('/') && ff::avio_find_protocol_name &&
        !ff::avio_find_protocol_name(name.c_str()))
        return kFilePrefix + name;
    return name;
}

bool IsUnicodeURL(const std::string& s) {
    const size_t n = std::strlen(kUnicodePrefix);
    return s.size() >= n + 1 && s.compare(0, n, kUnicodePrefix) == 0;
}

std::string URLToFileName(const std::string& url) {
    if (url.rfind(kFilePrefix, 0) == 0) return url.substr(std::strlen(kFilePrefix));
    if (!IsUnicodeURL(url)) return url;
    const size_t first = url.find(':');
    return url.substr(url.find(':', first + 1) + 1);
}

int OpenUnicodeIO(AVIOContext** pb, const std::string& url, int avioFlags) {
    *pb = nullptr;
    const std::string name = URLToFileName(url);
    int oflags;
    bool writable = true;
    if ((avioFlags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
        oflags = O_RDWR | O_CREAT | O_TRUNC;
    else if (avioFlags & AVIO_FLAG_WRITE)
        oflags = O_WRONLY | O_CREAT | O_TRUNC;
    else {
        oflags = O_RDONLY;
        writable = false;
        if (const int special = SpecialFileError(name); special != 0) return special;
    }
    const int fd = ::open(name.c_str(), oflags | O_CLOEXEC, 0666);
    if (fd < 0) return AVERROR(errno);
    struct stat st;
    if (!writable && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return AVERROR(EISDIR);
    }

    return FileIO(pb, fd, avioFlags);
}

int CloseUnicodeIO(AVIOContext** pb) {
    if (!pb || !*pb) return 0;
    AVIOContext* ctx = *pb;
    *pb = nullptr;
    int ret = 0;
    if (ctx->write_flag) {
        ff::avio_flush(ctx);
        ret = ctx->error;
    }
    auto* file = static_cast<UnicodeFile*>(ctx->opaque);
    ff::av_freep(&ctx->buffer);
    ff::avio_context_free(&ctx);
    if (file) {
        if (::close(file->fd) != 0 && ret == 0) ret = AVERROR(errno);
        delete file;
    }
    return ret;
}

int OpenInputFile(AVFormatContext** ctx, const std::string& fileName, const AVInputFormat* fmt,
                  AVDictionary** options) {
    const bool callerIO = *ctx && (*ctx)->pb;
    if (const int special = callerIO ? 0 : SpecialFileError(LocalFileOf(fileName, fmt));
        special != 0) {
        if (*ctx) ff::avformat_free_context(*ctx);
        *ctx = nullptr;
        return special;
    }
    if (callerIO) return ff::avformat_open_input(ctx, fileName.c_str(), fmt, options);
    if (!IsUnicodeURL(fileName)) {
        // Our handlers see the files the demuxer opens by name (playlists' segments).
        if (!*ctx && !(*ctx = ff::avformat_alloc_context())) return AVERROR(ENOMEM);
        InstallHandlers(*ctx);
        return ff::avformat_open_input(ctx, fileName.c_str(), fmt, options);
    }

    AVIOContext* pb = nullptr;
    int ret = OpenUnicodeIO(&pb, fileName, AVIO_FLAG_READ);
    if (ret == 0 && !*ctx && !(*ctx = ff::avformat_alloc_context())) ret = AVERROR(ENOMEM);
    if (ret < 0) {
        CloseUnicodeIO(&pb);
        if (*ctx) ff::avformat_free_context(*ctx);
        *ctx = nullptr;
        return ret;
    }
    (*ctx)->pb = pb;
    (*ctx)->flags |= AVFMT_FLAG_CUSTOM_IO;
    InstallHandlers(*ctx);
    // On failure the library frees the format context but leaves a custom pb to us.
    ret = ff::avformat_open_input(ctx, fileName.c_str(), fmt, options);
    if (ret < 0) CloseUnicodeIO(&pb);
    return ret;
}

void CloseInputFile(AVFormatContext** ctx) {
    if (!ctx || !*ctx) return;
    AVIOContext* pb = (*ctx)->pb;
    const bool ours = ((*ctx)->flags & AVFMT_FLAG_CUSTOM_IO) && IsOurs(pb);
    ff::avformat_close_input(ctx);
    if (ours) CloseUnicodeIO(&pb);
    *ctx = nullptr;
}

int OpenOutputIO(AVFormatContext* oc, const std::string& fileName, int avioFlags) {
    if (!oc) return AVERROR(EINVAL);
    const bool unicode = IsUnicodeURL(fileName);
    if (unicode) InstallHandlers(oc);
    // Such a muxer opens its own files through oc->io_open.
    if (oc->oformat && (oc->oformat->flags & AVFMT_NOFILE)) return 0;
    if (unicode) return OpenUnicodeIO(&oc->pb, fileName, avioFlags);
    return ff::avio_open2(&oc->pb, fileName.c_str(), avioFlags, &oc->interrupt_callback, nullptr);
}

int OpenOutputFd(AVFormatContext* oc, int fd, const std::string& url) {
    if (!oc) {
        if (fd >= 0) ::close(fd);
        return AVERROR(EINVAL);
    }
    if (IsUnicodeURL(url)) InstallHandlers(oc);
    return FileIO(&oc->pb, fd, AVIO_FLAG_WRITE);
}

int CloseOutputIO(AVFormatContext* oc) {
    if (!oc || !oc->pb) return 0;
    if (IsOurs(oc->pb)) return CloseUnicodeIO(&oc->pb);
    return ff::avio_closep(&oc->pb);
}

}  // namespace zv
