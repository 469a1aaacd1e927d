#include "runtime/text.h"

#include "runtime/ffapi.h"

namespace zv {

std::string ErrStr(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE];
    return ff::ErrToStr(code, buf);
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

bool SameText(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

}  // namespace zv
