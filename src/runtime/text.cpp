/*
 * Works on strings byte by byte, without the locale: it words error codes, folds ASCII case,
 * splits option text and checks UTF-8. Option text is trimmed, its line ends are made uniform, and
 * only then is it cut into pairs. The functions keep no state of their own, so calls need no
 * order.
 */
#include "runtime/text.h"

#include <cstdint>

#include "runtime/ffapi.h"

namespace zv {

std::string ErrStr(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE];
    return ff::ErrToStr(code, buf);
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        // Bytes of multi-byte UTF-8 characters lie outside A-Z and pass unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

bool SameText(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

std::string Trim(const std::string& s) {
    // Compared as unsigned, since UTF-8 bytes from 0x80 up could be negative as char and be cut as
    // blanks.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::vector<std::pair<std::string, std::string>> SplitOptionText(const std::string& text) {
    const std::string s = Trim(text);
    std::string norm;
    norm.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            norm += '\n';
            // Skips the LF of a CRLF, which would otherwise add an empty pair.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            norm += s[i];
        }
    }
    for (size_t pos = 0; (pos = norm.find("<CRLF>", pos)) != std::string::npos;)
        norm.replace(pos, 6, "\n");

    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t start = 0; start < norm.size();) {
        const size_t lf = norm.find('\n', start);
        const size_t end = lf == std::string::npos ? norm.size() : lf;
        const std::string line = norm.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        // Only the first "=" splits: "a=b=c" gives "a" and "b=c". Without one, npos makes the
        // whole line the name.
        lines.emplace_back(LowerCase(line.substr(0, eq)),
                           eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
    return lines;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Six bits per byte: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
            cp = (cp << 6) | (d & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

}  // namespace zv
