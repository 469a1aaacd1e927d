// Text subtitles on the picture: the plain text of an ASS dialogue line, laid
// out and rasterised with FreeType (fonts found through fontconfig, with a
// fallback font per character so Chinese text shows), and blended into a YUV
// 4:2:0 picture as white text with a dark edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/display.h"

namespace zv {

enum class TTextPlace { Bottom, Middle, Top };

struct TSubtitleText {
    TTextPlace Place = TTextPlace::Bottom;
    std::string Text;  // UTF-8, lines separated by '\n'
};

// The Text field of a decoded ASS event: "ReadOrder,Layer,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text" or the older "Dialogue: Marked,Start,End,...".
std::string AssEventText(const char* ass);

// Override blocks ({...}) removed, \N as a line break, \n and \h as spaces,
// drawings (\p1 ... \p0) left out; \an and \a give the place.
TSubtitleText PlainSubtitleText(const std::string& assText);

// Coverage of the text (Fill) and of its edge (Edge), W x H at (X, Y) of the picture.
struct TTextImage {
    int X = 0, Y = 0, W = 0, H = 0;
    std::vector<uint8_t> Fill, Edge;
    // Blend factors made once with the layout: new = (old x Mul + Add) >> 16,
    // for each luma pixel of the box and each chroma sample of the 2 x 2
    // blocks it touches (CX, CY, CW, CH: that box on the chroma planes).
    std::vector<uint32_t> LumaMul, LumaAdd, ChromaMul, ChromaAdd;
    int CX = 0, CY = 0, CW = 0, CH = 0;
};

// Lays the text out for a width x height picture: centred, wrapped to the
// picture's width, at its place, its size a share of the picture's height but
// at least minPixels (so a picture shown small keeps its text readable). False
// when nothing is drawn (empty text, no font).
bool RenderSubtitleText(const TSubtitleText& text, int width, int height, TTextImage& out,
                        int minPixels = 0);

// True when a font on this system has a glyph for c.
bool SubtitleFontCovers(char32_t c);

// Fills the blend factors from Fill, Edge and the place (X, Y).
void PrepareTextBlend(TTextImage& image);
void BlendTextImage(TYuvPicture& pic, const TTextImage& image);

}  // namespace zv
