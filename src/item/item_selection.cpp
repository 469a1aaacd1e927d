/*
 * Keeps the selected names twice, in a vector for their order and in a set for lookup; both change
 * together, so a name is in both or in neither. Press turns a click with Ctrl, Shift or no key
 * into a new selection and tells the list window what becomes of the current item. SelectAll adds
 * the missing rows from the bottom up.
 */
#include "item/item_selection.h"

#include <algorithm>

namespace zv {

namespace {

int IndexOf(const std::vector<std::string>& rows, const std::string& name) {
    auto it = std::find(rows.begin(), rows.end(), name);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

}  // namespace

void TItemSelection::Clear() {
    order_.clear();
    set_.clear();
}

void TItemSelection::Append(const std::string& name) {
    if (set_.insert(name).second) order_.push_back(name);
}

bool TItemSelection::Remove(const std::string& name) {
    if (set_.erase(name) == 0) return false;
    // The set held the name, so the search cannot miss.
    order_.erase(std::find(order_.begin(), order_.end(), name));
    return true;
}

TPressResult TItemSelection::Press(const std::vector<std::string>& rows, const std::string& name,
                                   bool ctrl, bool shift) {
    TPressResult r;
    if (ctrl) {
        if (!Contains(name)) {
            Append(name);
            r.Selected = true;
            r.Current = ccPressed;
        } else {
            Remove(name);
            r.Selected = false;
            r.Current = ccNone;
        }
        return r;
    }
    if (shift && !Empty()) {
        // The last name in selection order anchors the range and must be read before Clear. With
        // rows A to E, D selected last and B pressed, B, C and D are added in that order, so D is
        // the anchor again.
        int from = IndexOf(rows, order_.back());
        int to = IndexOf(rows, name);
        Clear();
        r.Cleared = true;
        if (from < 0) from = to;  // the last selected row is gone: the pressed one alone
        if (to >= 0) {
            for (int i = std::min(from, to); i <= std::max(from, to); ++i) Append(rows[i]);
        }
        r.Selected = true;
        r.Current = ccPressed;
        return r;
    }
    // Pressing the only selected row changes nothing, and Current stays ccKeep.
    if (order_.size() == 1 && order_.front() == name) {
        r.Selected = true;
        return r;
    }
    Clear();
    r.Cleared = true;
    Append(name);
    r.Selected = true;
    r.Current = ccPressed;
    return r;
}

void TItemSelection::SelectAll(const std::vector<std::string>& rows, std::string& current) {
    current.clear();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (Contains(*it)) continue;
        Append(*it);
        // Overwritten at each addition, so the topmost added row remains.
        current = *it;
    }
}

}  // namespace zv
