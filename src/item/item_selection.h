// The conversion list's selection: item names in the order they were
// selected, and the press, range and all/none rules. The list window keeps
// the rows and shows what this answers.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace zv {

// What a selection change asks of the current item.
enum TCurrentChange {
    ccKeep,     // leave the current item as it is
    ccPressed,  // the pressed (or chosen) item becomes current
    ccNone,     // nothing is current
};

struct TPressResult {
    bool Selected = false;  // the pressed row shows the selected look
    TCurrentChange Current = ccKeep;
    bool Cleared = false;  // the selection was cleared on the way
};

class TItemSelection {
  public:
    // A mouse press on the item name of a row; rows are the names in list
    // order (top first).
    TPressResult Press(const std::vector<std::string>& rows, const std::string& name, bool ctrl,
                       bool shift);
    // Selects every row not yet selected, from the last to the first; current
    // is the topmost of them, empty when every row was selected already.
    void SelectAll(const std::vector<std::string>& rows, std::string& current);
    // Empties the selection; the current item goes away with it.
    void UnselectAll() { Clear(); }

    void Clear();
    void Append(const std::string& name);
    // False when the name was not selected.
    bool Remove(const std::string& name);

    bool Contains(const std::string& name) const { return set_.count(name) != 0; }
    bool Empty() const { return order_.empty(); }
    int Count() const { return static_cast<int>(order_.size()); }
    // Names in selection order.
    const std::vector<std::string>& Names() const { return order_; }

  private:
    std::vector<std::string> order_;
    std::unordered_set<std::string> set_;
};

}  // namespace zv
