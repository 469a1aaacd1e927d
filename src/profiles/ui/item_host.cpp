#include "profiles/ui/item_host.h"

#include "item/media_item.h"

namespace zv {

bool ApplyToPeers(const TItemHost& host, TMediaItem* item,
                  const std::function<bool(TMediaItem& item)>& change, bool showRows,
                  const std::function<void(const std::string& line)>& log) {
    if (!item || !change(*item)) return false;
    if (!host.Peers) return true;
    for (TMediaItem* peer : host.Peers(item)) {
        if (!peer || peer == item) continue;
        if (!change(*peer)) {
            if (log) log("***" + peer->Info().SourceName + ": " + peer->LastError());
            continue;
        }
        if (showRows && host.RowChanged) host.RowChanged(peer);
    }
    return true;
}

}  // namespace zv
