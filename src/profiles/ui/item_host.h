// How the parameter panels reach the list's item behind the adapter's current
// entity and tell its row to show a change. The main window wires both to the
// conversion list.
#pragma once

#include <functional>

namespace zv {

class TMediaInfo;
class TMediaItem;

struct TItemHost {
    // The item that holds info; null when the list has none (edits are dropped).
    std::function<TMediaItem*(TMediaInfo* info)> ItemOf;
    // The item's row shows its new settings (name, size estimate).
    std::function<void(TMediaItem* item)> RowChanged;
};

}  // namespace zv
