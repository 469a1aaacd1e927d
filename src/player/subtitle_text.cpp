/*
 * Turns subtitle events into text images and blends them into YUV pictures. An ASS event is cut
 * down to its text field, stripped of override tags while its placement is kept, and then decoded,
 * matched to fonts, wrapped and drawn as a coverage mask with an outline. From the masks,
 * per-pixel multiply and add tables are prepared once, so blending the same image into later
 * pictures is cheap. The fonts are loaded on first use and shared by the whole process, and one
 * lock guards them during both lookup and rendering.
 */
#include "player/subtitle_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace zv {

// Skips the comma-separated fields before the text: 8 in the bare event form, 9 after a
// "Dialogue:" prefix. Commas inside the text survive, so "0,0,Default,,0,0,0,,Hi, you" yields "Hi,
// you". An event with too few fields yields an empty string.
std::string AssEventText(const char* ass) {
    if (!ass) return {};
    std::string_view s(ass);
    int fields = 8;
    if (s.rfind("Dialogue:", 0) == 0) {
        s.remove_prefix(9);
        fields = 9;
    }
    for (int i = 0; i < fields; ++i) {
        size_t comma = s.find(',');
        if (comma == std::string_view::npos) return {};
        s.remove_prefix(comma + 1);
    }
    std::string t(s);
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
}

namespace {

// The place of an \an (numpad) or legacy \a alignment.
TTextPlace PlaceOf(bool numpad, int value) {
    // Numpad layout: 7 to 9 is the top row, 4 to 6 the middle and 1 to 3 the bottom, so 8 gives
    // Top.
    if (numpad)
        return value >= 7 ? TTextPlace::Top : value >= 4 ? TTextPlace::Middle : TTextPlace::Bottom;
    // The legacy codes add 4 for the top and 8 for the middle to the values 1 to 3, so 6 is Top
    // and 10 is Middle.
    if (value >= 9) return TTextPlace::Middle;
    return value >= 5 ? TTextPlace::Top : TTextPlace::Bottom;
}

// Reads the tags of one override block (without its braces).
void ReadOverride(std::string_view block, TSubtitleText& out, bool& placed, bool& drawing) {
    // Every backslash starts a tag. Tags other than alignment and drawing mode are passed over.
    for (size_t i = block.find('\\'); i != std::string_view::npos; i = block.find('\\', i + 1)) {
        std::string_view tag = block.substr(i + 1);
        // Reads the digits from a position in the tag. It gives -1 when there are none, which
        // fails the range checks below.
        auto number = [&](size_t from) {
            int v = 0;
            bool any = false;
            for (size_t k = from; k < tag.size() && tag[k] >= '0' && tag[k] <= '9'; ++k) {
                v = v * 10 + (tag[k] - '0');
                any = true;
            }
            return any ? v : -1;
        };
        if (tag.rfind("an", 0) == 0) {
            int v = number(2);
            // The first alignment of a line is the one that counts.
            if (v >= 1 && v <= 9 && !placed) out.Place = PlaceOf(true, v), placed = true;
        } else if (tag.size() > 1 && tag[0] == 'a' && tag[1] >= '0' && tag[1] <= '9') {
            int v = number(1);
            if (v >= 1 && v <= 11 && !placed) out.Place = PlaceOf(false, v), placed = true;
        } else if (tag.size() > 1 && tag[0] == 'p' && tag[1] >= '0' && tag[1] <= '9') {
            // Only p followed by a digit gets here, so \pos and \pbo do not count. The state lasts
            // over later blocks until \p0 turns it off.
            drawing = number(1) > 0;
        }
    }
}

}  // namespace

// Drops override blocks, resolves the escapes and trims the result, while the tags set the place.
// "{\an8}Hi\N there " becomes "Hi" and "there" on two lines at the top.
TSubtitleText PlainSubtitleText(const std::string& assText) {
    TSubtitleText out;
    bool placed = false, drawing = false;
    std::string& t = out.Text;
    for (size_t i = 0; i < assText.size(); ++i) {
        char c = assText[i];
        if (c == '{') {
            size_t end = assText.find('}', i + 1);
            // A brace that is never closed is ordinary text and is kept.
            if (end != std::string::npos) {
                ReadOverride(std::string_view(assText).substr(i + 1, end - i - 1), out, placed,
                             drawing);
                i = end;
                continue;
            }
        }
        // In drawing mode the characters are shape commands, not words to show.
        if (drawing) continue;
        if (c == '\\' && i + 1 < assText.size()) {
            char n = assText[i + 1];
            if (n == 'N' || n == 'n' || n == 'h') {
                // Only \N forces a line break. \n and \h become plain spaces, and any other
                // backslash stays in the text.
                t += n == 'N' ? '\n' : ' ';
                ++i;
                continue;
            }
        }
        if (c == '\r') continue;
        t += c;
    }
    // No empty lines at either end, no spaces at a line's ends.
    std::string clean;
    size_t start = 0;
    // The comparison includes the end so that the part after the last newline is handled too. Then
    // start passes the size and the loop stops.
    while (start <= t.size()) {
        size_t end = t.find('\n', start);
        if (end == std::string::npos) end = t.size();
        std::string line = t.substr(start, end - start);
        size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
        line = a == std::string::npos ? std::string() : line.substr(a, b - a + 1);
        // Empty lines are skipped only while nothing has been kept yet, so blank lines between
        // texts remain.
        if (!clean.empty() || !line.empty()) clean += line + '\n';
        start = end + 1;
    }
    while (!clean.empty() && clean.back() == '\n') clean.pop_back();
    t = clean;
    return out;
}

namespace {

// Takes the sequence length from the lead byte and joins six bits from each following byte: E4 B8
// AD gives U+4E2D. A bad or cut-off sequence gives U+FFFD and advances one byte only, so decoding
// picks up again at the next valid character.
std::u32string DecodeUtf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1f) : n == 2 ? (c & 0x0f) : (c & 0x07);
        bool ok = n >= 0 && i + n < s.size();
        for (int k = 1; ok && k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xc0) == 0x80;
            cp = (cp << 6) | (d & 0x3f);
        }
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += n + 1;
    }
    return out;
}

// A break may come after a space and on either side of a wide (CJK) character.
bool IsWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The fonts, opened once for the process; FreeType objects are not shared
// between threads, so every use holds lock_ (a leaf lock).
class TFontSet {
  public:
    // The static local is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static TFontSet& Instance() {
        static TFontSet set;
        return set;
    }
    // Public because callers must hold it over a whole run of calls: the pixel size and the loaded
    // glyph are state of the shared face.
    std::mutex lock_;

    // The faces belong to the library, so they are closed before it.
    ~TFontSet() {
        for (TFile& f : files_)
            if (f.Face) FT_Done_Face(f.Face);
        if (lib_) FT_Done_FreeType(lib_);
    }

    // The face that has a glyph for c (the first font otherwise), or null.
    FT_Face FaceFor(char32_t c, FT_UInt& glyph) {
        // Tries the fonts in their sorted order and opens each only when the search reaches it, so
        // common text touches few files.
        Load();
        for (size_t i = 0; i < files_.size(); ++i) {
            FT_Face f = Face(i);
            if (!f) continue;
            glyph = FT_Get_Char_Index(f, c);
            if (glyph) return f;
        }
        // Glyph 0 is a font's missing-character shape. Callers that need a real match must test
        // the glyph, not only the face.
        glyph = 0;
        return files_.empty() ? nullptr : Face(0);
    }
    FT_Face Primary() { return Load(), files_.empty() ? nullptr : Face(0); }

  private:
    // One font file found by the search. Tried keeps a file that failed to open from being opened
    // again for each character.
    struct TFile {
        std::string Path;
        int Index = 0;
        FT_Face Face = nullptr;
        bool Tried = false;
    };

    void Load() {
        if (loaded_) return;
        // Set before the work, so a failed start is not repeated with every lookup. files_ then
        // stays empty and no face is found.
        loaded_ = true;
        if (FT_Init_FreeType(&lib_) != 0) {
            lib_ = nullptr;
            return;
        }
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return;
        // Simplified Chinese first: its fonts cover Latin text as well. Bold
        // reads better over moving pictures.
        FcPattern* pat =
            FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn:weight=bold"));
        if (pat) {
            FcConfigSubstitute(config, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result;
            // FcTrue asks for a trimmed list, leaving out fonts that add no characters to those
            // before them.
            FcFontSet* set = FcFontSort(config, pat, FcTrue, nullptr, &result);
            for (int i = 0; set && i < set->nfont && files_.size() < kMaxFonts; ++i) {
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
                // The path is copied into a std::string, since the font set that owns it is
                // destroyed below. The index picks the face inside a collection file and stays 0
                // when the pattern has none.
                files_.push_back({reinterpret_cast<const char*>(file), index});
            }
            if (set) FcFontSetDestroy(set);
            FcPatternDestroy(pat);
        }
        FcConfigDestroy(config);
    }

    FT_Face Face(size_t i) {
        TFile& f = files_[i];
        if (!f.Tried) {
            f.Tried = true;
            if (lib_ && FT_New_Face(lib_, f.Path.c_str(), f.Index, &f.Face) != 0) f.Face = nullptr;
        }
        return f.Face;
    }

    static constexpr size_t kMaxFonts = 16;
    bool loaded_ = false;       // lock_
    FT_Library lib_ = nullptr;  // lock_
    std::vector<TFile> files_;  // lock_
};

// One character ready to place. The face is borrowed from TFontSet, and Code is kept so that
// WrapLines can find the breaks.
struct TGlyph {
    FT_Face Face = nullptr;
    FT_UInt Index = 0;
    int Advance = 0;  // pixels
    char32_t Code = 0;
};

// Draws one glyph's coverage into the image at pen x and baseline y.
void DrawGlyph(TTextImage& img, const TGlyph& g, int penX, int baseline) {
    if (!g.Face || FT_Load_Glyph(g.Face, g.Index, FT_LOAD_RENDER) != 0) return;
    const FT_GlyphSlot slot = g.Face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    // bitmap_left counts to the right from the pen and bitmap_top upward from the baseline, so the
    // top is subtracted.
    const int x0 = penX + slot->bitmap_left, y0 = baseline - slot->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
        int y = y0 + static_cast<int>(r);
        // Rows and columns outside the image are skipped, which matters when the image was limited
        // to the picture's size.
        if (y < 0 || y >= img.H) continue;
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            int x = x0 + static_cast<int>(c);
            if (x < 0 || x >= img.W) continue;
            uint8_t& d = img.Fill[static_cast<size_t>(y) * img.W + x];
            // Taking the larger value lets neighbouring glyphs overlap without erasing each other
            // or overflowing.
            d = std::max(d, src[c]);
        }
    }
}

// Each text line's glyphs with their advances at px pixels (fonts' lock held).
std::vector<std::vector<TGlyph>> ShapeLines(TFontSet& fonts, const std::string& text, int px) {
    // Starts with one line, so text without a newline still has somewhere to go.
    std::vector<std::vector<TGlyph>> lines(1);
    for (char32_t c : DecodeUtf8(text)) {
        if (c == U'\n') {
            lines.emplace_back();
            continue;
        }
        if (c == U'\t') c = U' ';
        // Control characters have no shape to draw. Newline and tab were dealt with before this.
        if (c < 0x20) continue;
        TGlyph gl;
        gl.Code = c;
        gl.Face = fonts.FaceFor(c, gl.Index);
        if (!gl.Face) continue;
        // Faces are shared between renders of different sizes, so the size must be set before the
        // advance is read.
        FT_Set_Pixel_Sizes(gl.Face, 0, static_cast<FT_UInt>(px));
        // Advances come in 1/64 pixel, and adding 32 rounds to the nearest: 650 becomes 10. A
        // glyph that fails to load keeps an advance of 0.
        if (FT_Load_Glyph(gl.Face, gl.Index, FT_LOAD_DEFAULT) == 0)
            gl.Advance = static_cast<int>((gl.Face->glyph->advance.x + 32) >> 6);
        lines.back().push_back(gl);
    }
    return lines;
}

// Lines broken at spaces or beside wide letters to at most maxLine pixels;
// trailing empty lines dropped.
std::vector<std::vector<TGlyph>> WrapLines(const std::vector<std::vector<TGlyph>>& lines,
                                           int maxLine) {
    // Fills each line up to maxLine and then goes back to the last break. With 10 pixel letters
    // and a limit of 35, "ab cd" overflows at c, goes back to the space and gives "ab" and "cd".
    std::vector<std::vector<TGlyph>> wrapped;
    for (const auto& line : lines) {
        size_t begin = 0;
        // The second condition lets an empty input line through once, so blank lines inside the
        // text keep their height.
        while (begin < line.size() || (begin == 0 && line.empty())) {
            int w = 0;
            size_t end = begin, lastBreak = std::string::npos;
            for (; end < line.size(); ++end) {
                if (end > begin && (line[end].Code == U' ' || IsWide(line[end].Code) ||
                                    IsWide(line[end - 1].Code)))
                    lastBreak = end;
                // At least one glyph is taken even if it alone is too wide. Otherwise begin would
                // never advance.
                if (w + line[end].Advance > maxLine && end > begin) break;
                w += line[end].Advance;
            }
            // Without a break in the line, the word is cut where it overflows.
            if (end < line.size() && lastBreak != std::string::npos) end = lastBreak;
            // Spaces at the break belong to neither line. They would otherwise shift the centring.
            size_t next = end;
            while (next < line.size() && line[next].Code == U' ') ++next;
            size_t last = end;
            while (last > begin && line[last - 1].Code == U' ') --last;
            wrapped.emplace_back(line.begin() + begin, line.begin() + last);
            begin = next;
            if (line.empty()) break;
        }
    }
    while (!wrapped.empty() && wrapped.back().empty()) wrapped.pop_back();
    return wrapped;
}

void DrawEdge(TTextImage& out, int edge) {
    // The edge: the text's coverage spread over a disc of radius `edge`. Row
    // maxima over every half-width first, then each row of the disc takes the
    // one of its half-width: a few passes instead of one per disc pixel.
    const size_t n = out.Fill.size();
    // Holds edge + 1 full copies of the mask, so memory grows with the outline's width.
    std::vector<std::vector<uint8_t>> rowMax(static_cast<size_t>(edge) + 1);
    rowMax[0] = out.Fill;
    for (int k = 1; k <= edge; ++k) {
        // Starting from the narrower result, each width adds only the two pixels at distance k.
        rowMax[k] = rowMax[k - 1];
        for (int y = 0; y < out.H; ++y) {
            const uint8_t* f = out.Fill.data() + static_cast<size_t>(y) * out.W;
            uint8_t* m = rowMax[k].data() + static_cast<size_t>(y) * out.W;
            for (int x = 0; x < out.W; ++x) {
                if (x >= k) m[x] = std::max(m[x], f[x - k]);
                if (x + k < out.W) m[x] = std::max(m[x], f[x + k]);
            }
        }
    }
    out.Edge.assign(n, 0);
    for (int dy = -edge; dy <= edge; ++dy) {
        // Half the disc's width at row dy. The extra edge under the root rounds the shape: radius
        // 2 gives half-widths 2, 2 and 1 for dy 0, 1 and 2, so the tips are three pixels wide
        // instead of one.
        const int k = static_cast<int>(std::sqrt(double(edge * edge + edge - dy * dy)));
        const std::vector<uint8_t>& src = rowMax[std::min(k, edge)];
        // Limits y so that both the target row and the source row y + dy lie in the image.
        for (int y = std::max(0, -dy); y < out.H && y + dy < out.H; ++y) {
            const uint8_t* m = src.data() + static_cast<size_t>(y + dy) * out.W;
            uint8_t* e = out.Edge.data() + static_cast<size_t>(y) * out.W;
            for (int x = 0; x < out.W; ++x) e[x] = std::max(e[x], m[x]);
        }
    }
}

void PlaceText(TTextImage& out, TTextPlace place, int width, int height) {
    // One twentieth of the height, at least 4 pixels. In 1080 lines the margin is 54, so an 80
    // high block at the bottom starts at row 946.
    const int margin = std::max(4, height / 20);
    out.X = (width - out.W) / 2;
    switch (place) {
        case TTextPlace::Top:
            out.Y = margin;
            break;
        case TTextPlace::Middle:
            out.Y = (height - out.H) / 2;
            break;
        case TTextPlace::Bottom:
            out.Y = height - margin - out.H;
            break;
    }
    // Keeps a tall block inside the picture. std::clamp needs out.H to be at most height, which
    // RenderSubtitleText ensures.
    out.Y = std::clamp(out.Y, 0, height - out.H);
}

}  // namespace

// FaceFor falls back to the first font for an unknown character, so the glyph decides the answer.
// It takes the font lock itself and must not be called with that lock held.
bool SubtitleFontCovers(char32_t c) {
    TFontSet& fonts = TFontSet::Instance();
    std::lock_guard<std::mutex> g(fonts.lock_);
    FT_UInt glyph = 0;
    return fonts.FaceFor(c, glyph) && glyph != 0;
}

// Wraps and draws the text, outlines it, places it and prepares its blend tables. It returns false
// with an image of no size when the text is empty, the picture is under 16 pixels either way, no
// font opens or nothing has width.
bool RenderSubtitleText(const TSubtitleText& text, int width, int height, TTextImage& out,
                        int minPixels) {
    out = TTextImage{};
    if (text.Text.empty() || width < 16 || height < 16) return false;
    // Sized on the picture's height, as a fixed share of it.
    const int px = std::min(std::max({16, height / 16, minPixels}), std::max(16, height / 5));
    const int edge = std::max(1, (px + 10) / 20);
    // 92 percent of the width less the outline on both sides: 1920 with an edge of 3 leaves 1760
    // pixels.
    const int maxLine = std::max(px, width * 92 / 100 - 2 * edge);
    TFontSet& fonts = TFontSet::Instance();
    // Held to the end, since both measuring and drawing use the shared faces.
    std::lock_guard<std::mutex> g(fonts.lock_);
    FT_Face primary = fonts.Primary();
    if (!primary) return false;

    // Glyphs and advances, then lines wrapped to the width.
    std::vector<std::vector<TGlyph>> wrapped = WrapLines(ShapeLines(fonts, text.Text, px), maxLine);
    if (wrapped.empty()) return false;

    FT_Set_Pixel_Sizes(primary, 0, static_cast<FT_UInt>(px));
    // Font metrics are in 1/64 pixel, and adding 63 rounds them up. The first font's metrics set
    // the spacing of every line, so glyphs from other fonts do not make it uneven.
    const int ascender = static_cast<int>((primary->size->metrics.ascender + 63) >> 6);
    const int lineHeight =
        std::max(px, static_cast<int>((primary->size->metrics.height + 63) >> 6));
    const int descent = std::max(0, lineHeight - ascender);
    std::vector<int> widths;
    int widest = 0;
    for (const auto& line : wrapped) {
        int w = 0;
        for (const TGlyph& gl : line) w += gl.Advance;
        widths.push_back(w);
        widest = std::max(widest, w);
    }
    if (widest == 0) return false;
    // Limited to the picture, because BlendTextImage refuses an image that does not fit.
    out.W = std::min(width, widest + 2 * edge + 2);
    out.H =
        std::min(height, static_cast<int>(wrapped.size()) * lineHeight + descent / 2 + 2 * edge);
    out.Fill.assign(static_cast<size_t>(out.W) * out.H, 0);
    for (size_t l = 0; l < wrapped.size(); ++l) {
        int pen = (out.W - widths[l]) / 2;
        // The first baseline leaves room for the outline above the tallest letters.
        const int baseline = edge + ascender + static_cast<int>(l) * lineHeight;
        for (const TGlyph& gl : wrapped[l]) {
            FT_Set_Pixel_Sizes(gl.Face, 0, static_cast<FT_UInt>(px));
            DrawGlyph(out, gl, pen, baseline);
            pen += gl.Advance;
        }
    }

    // The order matters: the outline is made from the finished Fill, and the blend tables need the
    // outline and the final position, since X and Y decide which chroma blocks the text touches.
    DrawEdge(out, edge);
    PlaceText(out, text.Place, width, height);
    PrepareTextBlend(out);
    return true;
}

// Turns the coverage into tables so that blending is (old * mul + add) >> 16 for each sample. Both
// factors are scaled by 65536, and 32768 in the add part rounds to the nearest.
void PrepareTextBlend(TTextImage& img) {
    const size_t n = static_cast<size_t>(img.W) * img.H;
    img.LumaMul.assign(n, 0);
    img.LumaAdd.assign(n, 0);
    // Per pixel the edge in black (16) under the text in white (235), studio
    // range; the chroma of a 2 x 2 block goes grey by its pixels' mean cover.
    std::vector<int> cover(n);
    for (size_t i = 0; i < n; ++i) {
        const int f = i < img.Fill.size() ? img.Fill[i] : 0;
        const int e = i < img.Edge.size() ? img.Edge[i] : 0;
        // Combined cover of outline and letter, as for two layers: 128 over 128 gives 255 - 127 *
        // 127 / 255 = 192.
        const int a = 255 - (255 - e) * (255 - f) / 255;
        cover[i] = a;
        // 65025 is 255 squared, for the two factors. An uncovered pixel gets exactly 65536 and
        // keeps its value, and full letter cover gets 0, so the result is 235 whatever lies
        // beneath.
        img.LumaMul[i] = static_cast<uint32_t>(((255 - a) * (255 - f) * 65536LL + 32512) / 65025);
        img.LumaAdd[i] = static_cast<uint32_t>(
            ((16LL * a * (255 - f) + 235LL * 255 * f) * 65536) / 65025 + 32768);
    }
    img.CX = img.X / 2;
    img.CY = img.Y / 2;
    // Rounds outward so that partly covered blocks are included: X 5 and W 4 give a chroma origin
    // of 2 and a width of 3.
    img.CW = img.W > 0 ? (img.X + img.W + 1) / 2 - img.CX : 0;
    img.CH = img.H > 0 ? (img.Y + img.H + 1) / 2 - img.CY : 0;
    const size_t cn = static_cast<size_t>(img.CW) * img.CH;
    // These values leave a sample unchanged, so a block without text pixels needs no further work.
    img.ChromaMul.assign(cn, 65536);
    img.ChromaAdd.assign(cn, 32768);
    for (int cy = 0; cy < img.CH; ++cy)
        for (int cx = 0; cx < img.CW; ++cx) {
            int sum = 0, count = 0;
            for (int y = 2 * (img.CY + cy); y < 2 * (img.CY + cy) + 2; ++y)
                for (int x = 2 * (img.CX + cx); x < 2 * (img.CX + cx) + 2; ++x) {
                    // Only pixels inside the image count, so a block at its border takes the mean
                    // of those it has.
                    if (x < img.X || y < img.Y || x >= img.X + img.W || y >= img.Y + img.H)
                        continue;
                    sum += cover[static_cast<size_t>(y - img.Y) * img.W + (x - img.X)];
                    ++count;
                }
            if (!count) continue;
            const int a = sum / count;
            const size_t i = static_cast<size_t>(cy) * img.CW + cx;
            img.ChromaMul[i] = static_cast<uint32_t>(((255 - a) * 65536LL + 127) / 255);
            // Chroma moves towards 128, which is grey. At full cover the old colour vanishes.
            img.ChromaAdd[i] = static_cast<uint32_t>(128LL * a * 65536 / 255 + 32768);
        }
}

// Applies the prepared tables to all three planes. An image that is empty or reaches outside the
// picture is not drawn at all, so the loops need no bounds check for luma.
void BlendTextImage(TYuvPicture& pic, const TTextImage& image) {
    const int W = pic.Width(), H = pic.Height();
    if (image.W <= 0 || image.H <= 0 || image.X < 0 || image.Y < 0 || image.X + image.W > W ||
        image.Y + image.H > H)
        return;
    const TTextImage* img = &image;
    TTextImage prepared;
    // The tables fit one size and one chroma origin. When they do not match, they are rebuilt in a
    // copy, because the caller's image is const.
    if (image.LumaMul.size() != static_cast<size_t>(image.W) * image.H || image.CX != image.X / 2 ||
        image.CY != image.Y / 2) {
        prepared = image;
        PrepareTextBlend(prepared);
        img = &prepared;
    }
    for (int y = 0; y < img->H; ++y) {
        uint8_t* row = pic.Plane(0) + static_cast<ptrdiff_t>(img->Y + y) * pic.Pitch(0) + img->X;
        const uint32_t* mul = img->LumaMul.data() + static_cast<size_t>(y) * img->W;
        const uint32_t* add = img->LumaAdd.data() + static_cast<size_t>(y) * img->W;
        for (int x = 0; x < img->W; ++x)
            row[x] = static_cast<uint8_t>((row[x] * mul[x] + add[x]) >> 16);
    }
    // Keeps the chroma loops within the picture's own chroma size, which is rounded up for odd
    // sizes.
    const int cw = std::min(img->CW, (W + 1) / 2 - img->CX);
    const int ch = std::min(img->CH, (H + 1) / 2 - img->CY);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y) {
            // U and V share the same tables, since both move towards the same grey value.
            uint8_t* row =
                pic.Plane(p) + static_cast<ptrdiff_t>(img->CY + y) * pic.Pitch(p) + img->CX;
            const uint32_t* mul = img->ChromaMul.data() + static_cast<size_t>(y) * img->CW;
            const uint32_t* add = img->ChromaAdd.data() + static_cast<size_t>(y) * img->CW;
            for (int x = 0; x < cw; ++x)
                row[x] = static_cast<uint8_t>((row[x] * mul[x] + add[x]) >> 16);
        }
}

}  // namespace zv
