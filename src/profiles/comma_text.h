// String lists of the catalog and their comma text encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Splits comma text: blanks and control characters before an item are
// skipped; a quoted item runs to its closing quote ("" stands for one quote)
// and may hold commas and blanks; any other item ends at a comma or at a
// character at or below the blank. Two commas in a row give an empty item, and
// a comma that is the very last character adds an empty last item.
std::vector<std::string> SplitCommaText(std::string_view text);

// Letter case is ignored for ASCII letters only; bytes of multi-byte UTF-8
// characters compare exactly.
bool SameTextIgnoreCase(std::string_view a, std::string_view b);

// An ordered list of texts. Look-ups ignore letter case.
class TStringList {
  public:
    TStringList() = default;
    explicit TStringList(std::vector<std::string> items) : items_(std::move(items)) {}
    static TStringList FromCommaText(std::string_view text) {
        return TStringList(SplitCommaText(text));
    }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
    // The entry at i, or an empty text outside the list (paired lists of a
    // hand-written catalog may differ in length).
    std::string At(int i) const;
    // Position of the first entry equal to text ignoring case; -1 when none.
    int IndexOf(std::string_view text) const;
    void Add(std::string s) { items_.push_back(std::move(s)); }
    const std::vector<std::string>& Items() const { return items_; }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    bool operator==(const TStringList&) const = default;

  private:
    std::vector<std::string> items_;
};

// A catalog list field: absent (no list at all) differs from an empty list.
using TOptList = std::optional<TStringList>;

}  // namespace zv
