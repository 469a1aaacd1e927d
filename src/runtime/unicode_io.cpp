#include "runtime/unicode_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"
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

// A short read is passed on as it is. End of file has to be AVERROR_EOF, since read's own 0 is not
// the library's end mark, and a read interrupted by a signal is repeated.
int UnicodeRead(void* opaque, uint8_t* buf, int size) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    for (;;) {
        const ssize_t n = ::read(f->fd, buf, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

// write may take only part of the data: if 40 of 100 bytes go out, the next round sends 60 from
// buf + 40. Success therefore means the whole block was handed over.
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
    // AVSEEK_FORCE is a flag that can be combined with whence; left in, it would make the
    // comparisons below fail.
    whence &= ~AVSEEK_FORCE;
    // A size query leaves the file position where it was.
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
    auto file = std::make_unique<UnicodeFile>(UnicodeFile{fd});
    TMemoryHandle<uint8_t> buffer(static_cast<uint8_t*>(ff::av_malloc(kIOBufferSize)));
    AVIOContext* ctx =
        buffer ? ff::avio_alloc_context(buffer.get(), kIOBufferSize, writable ? 1 : 0, file.get(),
                                        (avioFlags & AVIO_FLAG_READ) ? UnicodeRead : nullptr,
                                        writable ? UnicodeWrite : nullptr, UnicodeSeek)
               : nullptr;
    if (!ctx) {
        ::close(fd);
        return AVERROR(ENOMEM);
    }
    // The context owns both from here; CloseUnicodeIO frees them.
    buffer.release();
    file.release();
    *pb = ctx;
    return 0;
}

// CloseUnicodeIO casts opaque to UnicodeFile, so a context of unknown origin has to pass this test
// first.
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
    TFormatContextHandle fresh(ff::avformat_alloc_context());
    if (!fresh) return;
    if (s->io_open == fresh->io_open && s->io_close2 == fresh->io_close2) {
        g_defaultOpen = fresh->io_open;
        g_defaultClose2 = fresh->io_close2;
        s->io_open = HandlerOpen;
        s->io_close2 = HandlerClose2;
    }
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
        // The colons on both sides force a whole-name match: "http:" is found as ":http:", while
        // "tp:" is not. A URL that already has the unicode prefix matches too, so it is not
        // wrapped twice.
        const std::string proto = ":" + name.substr(0, colon) + ":";
        if (std::strstr(kKnownProtocols, proto.c_str())) return false;
    }
    // The "ANSI code page" round trip is UTF-8's here.
    return !IsValidUtf8(name);
}

std::string FileNameToURL(const std::string& name) {
    // Never cut: a shortened name would open, or overwrite, another file.
    if (NeedsWrapping(name)) return kUnicodePrefix + name;
    // "x:y.mp4" names no protocol of the libraries: it is a file, which
    // "file:" makes them open as one.
    const size_t colon = name.find(':');
    // In "dir/x:y.mp4" the colon follows the slash and the name stays as it is. With no slash,
    // find gives npos, which is larger than any colon position.
    if (colon != std::string::npos && colon < name.find('/') && ff::avio_find_protocol_name &&
        !ff::avio_find_protocol_name(name.c_str()))
        return kFilePrefix + name;
    return name;
}

bool IsUnicodeURL(const std::string& s) {
    // The prefix alone does not count; at least one byte of name must follow.
    const size_t n = std::strlen(kUnicodePrefix);
    return s.size() >= n + 1 && s.compare(0, n, kUnicodePrefix) == 0;
}

std::string URLToFileName(const std::string& url) {
    if (url.rfind(kFilePrefix, 0) == 0) return url.substr(std::strlen(kFilePrefix));
    if (!IsUnicodeURL(url)) return url;
    // Only the two colons of the prefix are skipped, so "unicode:utf8:a:b" gives "a:b".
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
    std::unique_ptr<UnicodeFile> file(static_cast<UnicodeFile*>(ctx->opaque));
    // TUnicodeIOHandle's deleter comes here: the buffer is the one the context
    // holds now (the library may have replaced ours).
    ff::av_freep(&ctx->buffer);
    ff::avio_context_free(&ctx);
    if (file && ::close(file->fd) != 0 && ret == 0) ret = AVERROR(errno);
    return ret;
}

int OpenInputFile(AVFormatContext** ctx, const std::string& fileName, const AVInputFormat* fmt,
                  AVDictionary** options) {
    // Ours until avformat_open_input takes it (and frees it when it fails).
    TFormatContextHandle given(*ctx);
    *ctx = nullptr;
    const bool callerIO = given && given->pb;
    if (const int special = callerIO ? 0 : SpecialFileError(LocalFileOf(fileName, fmt));
        special != 0)
        return special;
    auto open = [&](TFormatContextHandle c) {
        *ctx = c.release();
        return ff::avformat_open_input(ctx, fileName.c_str(), fmt, options);
    };
    if (callerIO) return open(std::move(given));
    if (!IsUnicodeURL(fileName)) {
        // Our handlers see the files the demuxer opens by name (playlists' segments).
        if (!given && !(given = TFormatContextHandle(ff::avformat_alloc_context())))
            return AVERROR(ENOMEM);
        InstallHandlers(given.get());
        return open(std::move(given));
    }

    AVIOContext* opened = nullptr;
    int ret = OpenUnicodeIO(&opened, fileName, AVIO_FLAG_READ);
    TUnicodeIOHandle pb(opened);
    if (ret < 0) return ret;
    if (!given && !(given = TFormatContextHandle(ff::avformat_alloc_context())))
        return AVERROR(ENOMEM);
    given->pb = pb.get();
    given->flags |= AVFMT_FLAG_CUSTOM_IO;
    InstallHandlers(given.get());
    // On failure the library frees the format context but leaves a custom pb to us.
    ret = open(std::move(given));
    if (ret >= 0) pb.release();
    return ret;
}

void CloseInputFile(AVFormatContext** ctx) {
    if (!ctx || !*ctx) return;
    // pb is fetched and tested first because avformat_close_input frees the format context; with
    // custom I/O it leaves pb to be closed afterwards.
    AVIOContext* pb = (*ctx)->pb;
    const bool ours = ((*ctx)->flags & AVFMT_FLAG_CUSTOM_IO) && IsOurs(pb);
    // TInputFileHandle's deleter comes here.
    ff::avformat_close_input(ctx);
    if (ours) CloseUnicodeIO(&pb);
    *ctx = nullptr;
}

int OpenOutputIO(AVFormatContext* oc, const std::string& fileName, int avioFlags) {
    if (!oc) return AVERROR(EINVAL);
    const bool unicode = IsUnicodeURL(fileName);
    // The handlers go in before the AVFMT_NOFILE return, as those muxers depend on them most.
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
    // avio_closep expects the library's own data behind opaque, so our contexts must branch off
    // first.
    if (IsOurs(oc->pb)) return CloseUnicodeIO(&oc->pb);
    return ff::avio_closep(&oc->pb);
}

}  // namespace zv
