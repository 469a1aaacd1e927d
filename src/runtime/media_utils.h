// Small shared services of the media components: paths, texts, error texts,
// metadata, splitting and the whole-file reader.
#pragma once

#include <cstdint>
#include <string>

struct AVDictionary;

namespace zv {

// Paths (UTF-8, "/" separated).
std::string IncludeTrailingSlash(const std::string& path);
// Split at the last "/": the directory part keeps the separator.
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);
bool FileExists(const std::string& path);  // exists and is not a directory
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);
std::string GetEnvVar(const std::string& name);  // "" when unset
std::string ExpandFileName(const std::string& name);
int64_t GetFileSize(const std::string& path);  // -1 when not a file
// Names that must not be opened as media files: a pipe waits in its open for a
// writer (for ever when there is none), a socket or a device is no file. The
// codes are the libraries' kind of error code; ErrorCodeText says what they mean.
inline constexpr int kErrorIsPipe = -static_cast<int>('Z' | 'P' << 8 | 'I' << 16 | 'P' << 24);
inline constexpr int kErrorIsSocket = -static_cast<int>('Z' | 'S' << 8 | 'O' << 16 | 'K' << 24);
inline constexpr int kErrorIsDevice = -static_cast<int>('Z' | 'D' << 8 | 'E' << 16 | 'V' << 24);
// One of those codes when path (links followed) is a pipe, a socket or a
// device; 0 for anything else, a missing name included. Only looks (stat): never opens.
int SpecialFileError(const std::string& path);

// "%.2f GB" / "%.2f MB" / "%.2f KB" above 2^30 / 2^20 / 2^10 bytes, else "%d Byte".
std::string SizeToText(int64_t bytes);
// "HH:MM:SS.mmm" of microseconds; "N/A" for AV_NOPTS_VALUE.
std::string TimeToText(int64_t us);
// The libraries' error texts of this generation, "Error number %d occurred" otherwise.
std::string ErrorCodeText(int code);
// prefix + ": " + ErrorCodeText(code), and the system's words in parentheses
// where that text only gives the number.
std::string ErrorText(const std::string& prefix, int code);
// 0 "Video", 1 "Audio", 2 "Data", 3 "Subtitle", 4 "Attachment", else "Unknown".
std::string MediaTypeName(int type);
// Value of the first entry with that key, else def.
std::string MetadataValue(const AVDictionary* dict, const std::string& key,
                          const std::string& def = {});
// Seconds since 1970 to a day count since 1899-12-30 in local standard time
// (no daylight saving), the date-time form the item records use.
double UnixToDateTime(int64_t seconds);
// The part before the first sep; with consume, src becomes the part after it
// (empty when sep does not occur).
std::string SplitAt(std::string& src, const std::string& sep, bool consume);

// Reads a whole file into a buffer from av_malloc with a zero byte appended;
// *size is the file size + 1. Returns 0, -1 when the file cannot be opened,
// -12 when the buffer cannot be allocated.
int ReadWholeFile(const std::string& path, uint8_t** buf, int64_t* size);

}  // namespace zv
