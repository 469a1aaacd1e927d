// Subtitle files as people download them: their text encoding recognised
// (UTF-8 with or without a byte-order mark, UTF-16, GB18030/GBK, Big5) and
// turned into UTF-8, so that the libraries, which read UTF-8, show Chinese.
#pragma once

#include <string>

namespace zv {

// The encoding of a subtitle text, by the iconv name it converts from; empty
// when none fits (neither Unicode nor a Chinese code page).
std::string DetectTextEncoding(const std::string& bytes);

// The text of bytes in UTF-8 without a byte-order mark; false with the reason
// in error when it is not text or its encoding is not recognised.
bool SubtitleTextToUtf8(const std::string& bytes, std::string& utf8, std::string& encoding,
                        std::string& error);

// What kind of subtitle file a UTF-8 text is, as the extension its demuxer
// knows: "ass" (ASS and SSA), "vtt" or "srt"; empty when it is none of them.
std::string SubtitleTextKind(const std::string& utf8);

// The height of the script's picture its font sizes refer to (PlayResY;
// plain text subtitles: 288, the libraries' default).
int SubtitlePlayHeight(const std::string& utf8);

// Reads a subtitle file (at most 64 MiB) into UTF-8; false with a reason that
// names the file when it is missing, empty, not text or of an unknown encoding.
bool ReadSubtitleFile(const std::string& path, std::string& utf8, std::string& encoding,
                      std::string& error);

// A copy of a UTF-8 subtitle text in a new file of the temporary folder
// ($TMPDIR/<stem>-XXXXXX.<kind>, kind as SubtitleTextKind gives), for the
// libraries to read; its name, or empty when it cannot be written. The
// caller removes it.
std::string WriteSubtitleCopy(const std::string& utf8, const std::string& kind,
                              const std::string& stem = "zentrava-sub");

}  // namespace zv
