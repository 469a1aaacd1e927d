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
// A pipe or a socket: opening one waits for a writer, for ever when there is none.
bool IsPipeOrSocket(const std::string& path);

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
