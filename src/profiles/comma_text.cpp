/*
 * Splits comma text in one pass from left to right and compares texts with ASCII-only case
 * folding. Each round of the splitter takes one item, then the blanks and the comma behind it.
 * Reads past the end yield NUL, so looking one character ahead needs no bounds check. List
 * look-ups use the same comparison that callers can use directly.
 */
#include "profiles/comma_text.h"

namespace zv {

namespace {

// Bytes compare unsigned: UTF-8 lead and trail bytes are above the blank.
inline bool IsBlankOrControl(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> out;
    const size_t n = text.size();
    size_t p = 0;
    // A NUL byte ends the text, as it would a C string.
    auto at = [&](size_t i) -> char { return i < n ? text[i] : '\0'; };
    while (IsBlankOrControl(at(p))) ++p;
    while (at(p) != '\0') {
        std::string item;
        if (at(p) == '"') {
            ++p;
            while (at(p) != '\0') {
                if (at(p) == '"') {
                    // The text "a""b" in quotes yields a"b; if the closing quote is missing, the
                    // item runs to the end of the text.
                    if (at(p + 1) == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;  // the closing quote
                    break;
                }
                item += at(p++);
            }
        } else {
            size_t start = p;
            while (static_cast<unsigned char>(at(p)) > ' ' && at(p) != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        out.push_back(std::move(item));
        while (IsBlankOrControl(at(p))) ++p;
        // The comma is optional: a b gives two items, just as a,b does.
        if (at(p) == ',') {
            // Thus "a," gives a and an empty item, but "a, " with a blank after the comma gives
            // only a.
            if (at(p + 1) == '\0') out.emplace_back();
            do {
                ++p;
            } while (IsBlankOrControl(at(p)));
        }
    }
    return out;
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::string TStringList::At(int i) const {
    if (i < 0 || i >= Count()) return {};
    return items_[static_cast<size_t>(i)];
}

int TStringList::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (SameTextIgnoreCase(items_[i], text)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zv
