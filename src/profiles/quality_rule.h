// The quick panel's coarse quality: which of its four fixed entries a
// bitrate shows, and which bitrate a chosen entry stands for.
#pragma once

#include <optional>
#include <string>

#include "profiles/comma_text.h"

namespace zv {

// The fixed quality entries; their positions carry the meaning.
enum TQuality : int { qHigh = 0, qNormal = 1, qLow = 2, qCustom = 3 };

// The text a bitrate of "normal" quality is stored as; the item turns it into
// its default setting's bitrate when it refreshes its size estimate.
inline constexpr const char* kDefaultBitrate = "default";

// Which quality entry stands for bitrate against the lowest-first list and the
// setting's own bitrate; -1 when the list is absent.
int QualityFor(const TOptList& list, const std::string& bitrate, const std::string& own);

// The bitrate a chosen quality entry stands for: high the list's last entry,
// low its first, normal kDefaultBitrate; none for custom, for a position that
// is no entry, and for high or low without a list.
std::optional<std::string> QualityBitrate(int quality, const TOptList& list);

}  // namespace zv
