/*
 * Turns a bitrate into a quality entry by its place in the lowest-first list, and an entry back
 * into a bitrate.
 */
#include "profiles/quality_rule.h"

namespace zv {

int QualityFor(const TOptList& list, const std::string& bitrate, const std::string& own) {
    if (!list) return -1;
    int pos = list->IndexOf(bitrate);
    // Tested before the high end, so the sole bitrate of a one-entry list shows as low.
    if (pos == 0) return qLow;
    if (pos + 1 == list->Count()) return qHigh;
    return bitrate == own ? qNormal : qCustom;
}

std::optional<std::string> QualityBitrate(int quality, const TOptList& list) {
    if (quality == qNormal) return std::string(kDefaultBitrate);
    if (!list || list->Empty()) return std::nullopt;
    if (quality == qHigh) return (*list)[list->Count() - 1];
    if (quality == qLow) return (*list)[0];
    return std::nullopt;
}

}  // namespace zv
