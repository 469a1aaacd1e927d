/*
 * Turns subtitle files of several encodings into UTF-8 text and answers questions about that text.
 * ReadSubtitleFile checks the file and loads it whole, SubtitleTextToUtf8 detects the encoding,
 * converts and rejects binary content, and SubtitleTextKind must then recognise the format.
 * Failures come back as false with a message for the user. SubtitlePlayHeight and
 * WriteSubtitleCopy stand apart from this path and work on text already in memory.
 */
#include "runtime/subtitle_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "runtime/text.h"
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

constexpr size_t kMaxSubtitleBytes = 64u << 20;

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// Converts with iconv; false when a byte sequence is not of that encoding.
bool Convert(const std::string& bytes, const char* from, std::string& out) {
    iconv_t cd = ::iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    std::string buf(65536, '\0');
    bool ok = true;
    // iconv moves in and inLeft forward itself, so each pass resumes where the last stopped. E2BIG
    // only says that the 64 KiB buffer is full and leads to another pass; any other error,
    // including a character cut off at the end, fails the conversion. out then still holds what
    // was converted before it.
    while (inLeft > 0) {
        char* o = buf.data();
        size_t oLeft = buf.size();
        const size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf.data(), buf.size() - oLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    ::iconv_close(cd);
    return ok;
}

// UTF-16 without a mark: most characters of a subtitle are ASCII digits,
// signs and line ends, whose high byte is zero.
const char* Utf16Guess(const std::string& b) {
    if (b.size() < 4 || b.size() % 2) return nullptr;
    size_t evenZero = 0, oddZero = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        evenZero += b[i] == 0;
        oddZero += b[i + 1] == 0;
    }
    const size_t pairs = b.size() / 2;
    // Little-endian needs over 30% of the pairs with a zero second byte and under 5% with a zero
    // first one; big-endian is the mirror image. "Hi" as 48 00 69 00 has 2 pairs, oddZero 2 and
    // evenZero 0: 20 > 6 and 0 < 2, so UTF-16LE.
    if (oddZero * 10 > pairs * 3 && evenZero * 20 < pairs) return "UTF-16LE";
    if (evenZero * 10 > pairs * 3 && oddZero * 20 < pairs) return "UTF-16BE";
    return nullptr;
}

// Characters that make up much of any Chinese text, simplified and
// traditional: a text read in the wrong code page hits few of them.
constexpr std::string_view kCommon =
    "的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过"
    "发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本"
    "前开但因只从想实日者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高间由问很最"
    "重并物手应向头文体相见被利什二等产或新己制身果加西月话合回特代内信表化老给世位次度门任常先海"
    "通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活更别打女变四神总何电数安少报才结"
    "反受目太量再感建务做接必场件计管期市直资命山金指许统区保至队形社便空决治展马科司五基眼书非则"
    "听白却界达光放强即像难且权思王象完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术领共"
    "确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每车亲极林服快办议往元英士证近失转夫"
    "令准布始怎呢存未远叫台单影具罗字爱击流备兵连调深商算质团集百需价花党华城石级整府离况亚请技际"
    "约示复病息究线似官火断精满支视消越器容照须九增研写称企八功吗包片史委乎查轻易早曾除农找装广显"
    "吧阿李标谈吃图念六引历首医局突专费号尽另周较注语仅考落青随选列武红响虽推势参希古众构房半节土"
    "們這個來時會說對國為過後裡麼學當沒動見還進樣經兒無與長機於實點發問種開電間關數門從頭話車體處"
    "東聲氣讓書爾隻覺聽號萬應該麼嗎謝愛幾個們還著給嗎媽麼請歡愛嗎聽說讀寫錢買賣飛機場隊員學習問題";

bool IsCommon(std::string_view utf8char) {
    // The argument must be one whole character: UTF-8 lead and continuation bytes differ, so a
    // match cannot straddle two characters of the table.
    return kCommon.find(utf8char) != std::string_view::npos;
}

// Of the non-ASCII characters of a UTF-8 text, how many per thousand are common Chinese ones.
int CommonShare(const std::string& utf8) {
    size_t total = 0, common = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length, which relies on well-formed input such as iconv's
        // output. Only three-byte characters are looked up, as the table holds no others.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > 1 && i + n <= utf8.size()) {
            ++total;
            if (n == 3 && IsCommon(std::string_view(utf8).substr(i, n))) ++common;
        }
        i += n;
    }
    // 3 common characters among 8 non-ASCII ones give 375; pure ASCII or empty text gives 0 rather
    // than a division by zero.
    return total ? static_cast<int>(common * 1000 / total) : 0;
}

}  // namespace

// The order of the tests matters: a byte-order mark settles it, and the UTF-16 guess precedes the
// UTF-8 test because ASCII stored as UTF-16 is also well-formed UTF-8 with zero bytes in it. The
// legacy code pages come last, being tried only on bytes that are not UTF-8. An empty result means
// nothing fitted.
std::string DetectTextEncoding(const std::string& b) {
    if (StartsWith(b, "\xEF\xBB\xBF")) return "UTF-8";
    if (StartsWith(b, "\xFF\xFE")) return "UTF-16LE";
    if (StartsWith(b, "\xFE\xFF")) return "UTF-16BE";
    if (const char* u16 = Utf16Guess(b)) return u16;
    if (IsValidUtf8(b)) return "UTF-8";
    // GB18030 and Big5 share their byte ranges: the one whose reading gives
    // the more common characters wins.
    std::string gb, big5;
    const bool isGb = Convert(b, "GB18030", gb);
    // The second reading runs only when the first fails, and Convert clears big5 before it starts,
    // so no partial text is left over.
    const bool isBig5 = Convert(b, "BIG5", big5) || Convert(b, "BIG5-HKSCS", big5);
    // A tie, such as no common character in either reading, goes to GB18030.
    if (isGb && isBig5) return CommonShare(big5) > CommonShare(gb) ? "BIG5-HKSCS" : "GB18030";
    if (isGb) return "GB18030";
    if (isBig5) return "BIG5-HKSCS";
    return {};
}

// utf8 is assigned only on success, while encoding keeps the detected name even when a later step
// fails.
bool SubtitleTextToUtf8(const std::string& bytes, std::string& utf8, std::string& encoding,
                        std::string& error) {
    error.clear();
    encoding = DetectTextEncoding(bytes);
    if (encoding.empty()) {
        error = "unknown text encoding (not UTF-8, UTF-16, GB18030/GBK or Big5)";
        return false;
    }
    std::string text;
    if (encoding == "UTF-8") {
        text = StartsWith(bytes, "\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    } else {
        // The byte-order mark says the order; iconv drops it only for "UTF-16".
        const bool marked = StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF");
        if (!Convert(marked ? bytes.substr(2) : bytes, encoding.c_str(), text)) {
            error = "the text is not valid " + encoding;
            return false;
        }
    }
    // Text has no control characters other than tabs and line ends.
    size_t controls = 0;
    // The unsigned type matters: as signed chars, the bytes of non-ASCII characters would be
    // negative and count as below 0x20. Zero bytes do count, so one is enough to refuse the text.
    for (unsigned char c : text) controls += c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (controls > 0) {
        error = "not a text file (it holds control characters)";
        return false;
    }
    utf8 = std::move(text);
    return true;
}

std::string SubtitleTextKind(const std::string& utf8) {
    size_t i = 0;
    while (i < utf8.size() &&
           (utf8[i] == ' ' || utf8[i] == '\t' || utf8[i] == '\r' || utf8[i] == '\n'))
        ++i;
    // i is at most the text's size, so substr cannot throw; blank text gives an empty head and
    // ends up with no kind.
    const std::string_view head = std::string_view(utf8).substr(i, 200);
    if (head.substr(0, 13) == "[Script Info]") return "ass";
    if (head.substr(0, 6) == "WEBVTT") return "vtt";
    // SubRip: a number, then a "00:00:01,000 --> 00:00:02,000" line.
    const size_t arrow = utf8.find("-->");
    // The arrow must lie within 400 bytes of the first non-blank character, so a digit at the
    // start and an arrow far down the text do not make it SubRip.
    if (arrow != std::string::npos && arrow < i + 400 && head.size() > 0 && head[0] >= '0' &&
        head[0] <= '9')
        return "srt";
    return {};
}

int SubtitlePlayHeight(const std::string& utf8) {
    // The names begin with a line end, so a key counts only at the start of a line, not inside a
    // comment or on the very first line. atoi skips blanks after the colon and gives 0 when no
    // number follows, the same as a missing key.
    auto field = [&](const char* name) {
        const size_t at = utf8.find(name);
        if (at == std::string::npos) return 0;
        return std::atoi(utf8.c_str() + at + std::strlen(name));
    };
    const int y = field("\nPlayResY:");
    if (y > 0) return y;
    // The renderer's rule: a width alone gives the height of 4:3 (1280: 1024).
    const int x = field("\nPlayResX:");
    // A width of 640 gives 480 by the integer division.
    if (x > 0) return x == 1280 ? 1024 : x * 3 / 4;
    return 288;
}

bool ReadSubtitleFile(const std::string& path, std::string& utf8, std::string& encoding,
                      std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = "subtitle file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Checked before opening, since opening a named pipe for reading could block until a writer
    // appears.
    if (!S_ISREG(st.st_mode)) {
        error = "subtitle file " + path + ": not a regular file";
        return false;
    }
    if (st.st_size == 0) {
        error = "subtitle file " + path + " is empty";
        return false;
    }
    // The size is tested before the read because the whole file goes into memory.
    if (static_cast<size_t>(st.st_size) > kMaxSubtitleBytes) {
        error = "subtitle file " + path + " is too large for a subtitle file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open shows up here: it sets the fail bit without the end-of-file bit, and the read
    // above then yields nothing.
    if (!in.good() && !in.eof()) {
        error = "subtitle file " + path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!SubtitleTextToUtf8(bytes, utf8, encoding, why)) {
        error = "subtitle file " + path + ": " + why;
        return false;
    }
    // utf8 and encoding are already filled when this fails, so the return value decides whether
    // they count.
    if (SubtitleTextKind(utf8).empty()) {
        error = "subtitle file " + path + ": not SRT, ASS/SSA or WebVTT subtitles";
        return false;
    }
    return true;
}

// Returns the path of a new file holding text, or an empty string on failure with no partial file
// left behind. ext comes without its dot. The file stays on disk after success, so removing it is
// up to the caller.
std::string WriteSubtitleCopy(const std::string& text, const std::string& ext,
                              const std::string& stem) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir && *dir == '/' ? dir : "/tmp") + "/" + stem + "-XXXXXX." + ext;
    // mkstemps replaces the six X in place, so path then holds the real name. The suffix length
    // includes the dot: 4 for "srt".
    const int fd = ::mkstemps(path.data(), static_cast<int>(ext.size() + 1));
    if (fd < 0) return {};
    size_t done = 0;
    // write may take only part of the data, so done tracks how far it got; a call interrupted by a
    // signal is simply repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return {};
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result decides whether the
    // copy is complete.
    if (::close(fd) != 0) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}  // namespace zv
