// How the parameter panels reach the list's item behind the adapter's current
// entity and tell its row to show a change. The main window wires both to the
// conversion list.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zv {

class TMediaInfo;
class TMediaItem;
class TPfDataAdapter;

struct TItemHost {
    // The item that holds info; null when the list has none (edits are dropped).
    std::function<TMediaItem*(TMediaInfo* info)> ItemOf;
    // The item's row shows its new settings (name, size estimate).
    std::function<void(TMediaItem* item)> RowChanged;
    // The other selected items with the current item's profile that may be
    // changed (none converting): a change in a panel applies to them too,
    // each keeping what the change does not touch.
    std::function<std::vector<TMediaItem*>(TMediaItem* current)> Peers;
};

// Applies change to item and then to each of its peers; each peer that
// takes it shows it on its row, one that refuses it says why in the log.
// False, the peers untouched, when item itself refused it.
bool ApplyToPeers(const TItemHost& host, TMediaItem* item,
                  const std::function<bool(TMediaItem& item)>& change, bool showRows,
                  const std::function<void(const std::string& line)>& log);

// The list's item behind the adapter's current entity; null when there is none
// or the list does not hold it.
TMediaItem* CurrentMediaItem(const TItemHost& host, const TPfDataAdapter& adapter);

// ApplyToPeers with the peers' refusals in the adapter's operation log.
bool ApplyToPeers(const TItemHost& host, TPfDataAdapter& adapter, TMediaItem* item,
                  const std::function<bool(TMediaItem& item)>& change, bool showRows);

// The current item refused a value: its reason goes to the operation log (the
// panel then shows the item's values again).
void LogRefused(TPfDataAdapter& adapter, const TMediaItem& item);

}  // namespace zv
