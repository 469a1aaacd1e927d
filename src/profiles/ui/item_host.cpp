/*
 * Carries one edit from a panel to the current item and then to its peers, with the item's own
 * verdict deciding whether the peers are touched. The host's callbacks may be unset: without Peers
 * the edit stays with the one item, and without ItemOf there is no item to edit.
 */
#include "profiles/ui/item_host.h"

#include "item/media_item.h"
#include "profiles/data_adapter.h"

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
        // Just the peers' rows are refreshed here; the row of item itself is left to the caller,
        // as is reporting its refusal.
        if (showRows && host.RowChanged) host.RowChanged(peer);
    }
    return true;
}

TMediaItem* CurrentMediaItem(const TItemHost& host, const TPfDataAdapter& adapter) {
    TMediaInfo* info = adapter.CurrentItem();
    if (!info || !host.ItemOf) return nullptr;
    return host.ItemOf(info);
}

bool ApplyToPeers(const TItemHost& host, TPfDataAdapter& adapter, TMediaItem* item,
                  const std::function<bool(TMediaItem& item)>& change, bool showRows) {
    return ApplyToPeers(host, item, change, showRows,
                        [&adapter](const std::string& line) { adapter.AppendLog(line); });
}

void LogRefused(TPfDataAdapter& adapter, const TMediaItem& item) {
    adapter.AppendLog("***" + item.LastError());
}

}  // namespace zv
