// File names handed to the media libraries. Plain UTF-8 paths go to the
// libraries as they are; "unicode:utf8:" URLs are opened through our own I/O
// context. Every open of a media file in the program goes through these helpers.
#pragma once

#include <string>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVIOContext;

namespace zv {

// The known-protocol list of prefixes that are never wrapped.
inline constexpr const char* kKnownProtocols = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
inline constexpr const char* kUnicodePrefix = "unicode:utf8:";
inline constexpr const char* kFilePrefix = "file:";

// False for a name that begins with a known protocol ("http:..."); otherwise
// true when the name does not survive the round trip through the "ANSI" code
// page, which is UTF-8 here: only names that are not valid UTF-8.
bool NeedsWrapping(const std::string& name);
// "unicode:utf8:" + name when the name needs wrapping; "file:" + name when a
// ":" before any "/" would make the libraries take the name for a protocol
// they do not have ("x:y.mp4"); else the name itself. Long names are kept
// whole: a cut name would be another file.
std::string FileNameToURL(const std::string& name);
bool IsUnicodeURL(const std::string& s);
// The file name inside a "unicode:utf8:" or "file:" URL; other strings unchanged.
std::string URLToFileName(const std::string& url);

// Opens an input container like avformat_open_input. When *ctx is not null it
// is used as allocated by the caller (an interrupt callback set, say). A
// "unicode:utf8:" URL is read through our own AVIOContext. A local pipe,
// socket or device is not opened (an open of a pipe would wait for a writer):
// the answer is its kErrorIs... code. Returns 0 or an AVERROR code; on failure
// *ctx is freed and null.
int OpenInputFile(AVFormatContext** ctx, const std::string& fileName, const AVInputFormat* fmt,
                  AVDictionary** options);
// Closes what OpenInputFile opened, our own I/O context included; *ctx becomes null.
void CloseInputFile(AVFormatContext** ctx);

// Opens oc->pb for writing (avioFlags as avio_open: AVIO_FLAG_WRITE or
// AVIO_FLAG_READ_WRITE). Returns 0 or an AVERROR code. A muxer that opens its
// own files (AVFMT_NOFILE) gets no pb; the call returns 0. Either way, files the
// muxer opens by name later (mp4 faststart, image sequences) may be unicode URLs.
int OpenOutputIO(AVFormatContext* oc, const std::string& fileName, int avioFlags);
// Opens oc->pb for writing on fd, a file the caller created (the context
// owns it from here on, also on failure). url is the name oc has, for the
// muxers that reopen it. Returns 0 or an AVERROR code.
int OpenOutputFd(AVFormatContext* oc, int fd, const std::string& url);
// Flushes and closes oc->pb (either kind); oc->pb becomes null. Returns 0 or
// the write error that the flush or the close met.
int CloseOutputIO(AVFormatContext* oc);

// The I/O context behind "unicode:utf8:" URLs (a plain name works as well).
// AVIO_FLAG_READ: the file must exist; AVIO_FLAG_WRITE: created or truncated,
// write only; AVIO_FLAG_READ_WRITE: created or truncated, read and write.
// Other processes may read the file meanwhile. Seeking with AVSEEK_SIZE gives
// the 64-bit size. Returns 0 or an AVERROR code (AVERROR(ENOENT) for a missing
// file); *pb is null on failure.
int OpenUnicodeIO(AVIOContext** pb, const std::string& url, int avioFlags);
// Flushes, frees the context and closes the file; *pb becomes null.
int CloseUnicodeIO(AVIOContext** pb);

}  // namespace zv
