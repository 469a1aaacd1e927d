// The crop box of the effects editor: the handles' hit test and cursors, the
// drag rules, the release and the margins it gives.

#include "item/crop_box.h"

#include <string>

#include <gtest/gtest.h>

namespace zv {
namespace {

constexpr int kW = 345, kH = 260;

// A drag with the left button from (px, py) to (x, y), box coordinates.
void Drag(TCropBox& box, int px, int py, int x, int y) {
    box.Press(px, py, true);
    box.Move(x, y, true);
    box.Release();
}

// The box (40, 30) of 200 x 150 made from the whole area by two corner drags.
void MakeBox(TCropBox& box) {
    Drag(box, 1, 1, 42, 32);  // top-left handle: the frame's corner to (42, 32)
    ASSERT_EQ(box.Box(), (TCropRect{40, 30, 305, 230}));
    Drag(box, 303, 228, 198, 148);  // bottom-right handle
    ASSERT_EQ(box.Box(), (TCropRect{40, 30, 200, 150}));
}

TEST(CropBox, EachHandleIsHitInItsSquareWithItsCursor) {
    TCropBox box(kW, kH);  // the frame runs from (2, 2) to (343, 258); middles at 172 and 130
    struct Case {
        int x, y;
        TCropHandle handle;
        TCropCursor cursor;
    };
    const Case cases[] = {
        {0, 0, TCropHandle::TopLeft, TCropCursor::SizeNWSE},
        {3, 3, TCropHandle::TopLeft, TCropCursor::SizeNWSE},
        {4, 3, TCropHandle::None, TCropCursor::Move},  // right edge of the square is out
        {3, 4, TCropHandle::None, TCropCursor::Move},  // so is the bottom edge
        {341, 256, TCropHandle::BottomRight, TCropCursor::SizeNWSE},
        {344, 259, TCropHandle::BottomRight, TCropCursor::SizeNWSE},
        {340, 256, TCropHandle::None, TCropCursor::Move},
        {341, 0, TCropHandle::TopRight, TCropCursor::SizeNESW},
        {344, 3, TCropHandle::TopRight, TCropCursor::SizeNESW},
        {0, 256, TCropHandle::BottomLeft, TCropCursor::SizeNESW},
        {3, 259, TCropHandle::BottomLeft, TCropCursor::SizeNESW},
        {170, 0, TCropHandle::TopMiddle, TCropCursor::SizeNS},
        {173, 3, TCropHandle::TopMiddle, TCropCursor::SizeNS},
        {174, 3, TCropHandle::None, TCropCursor::Move},
        {169, 0, TCropHandle::None, TCropCursor::Move},
        {170, 256, TCropHandle::BottomMiddle, TCropCursor::SizeNS},
        {173, 259, TCropHandle::BottomMiddle, TCropCursor::SizeNS},
        {341, 128, TCropHandle::RightMiddle, TCropCursor::SizeWE},
        {344, 131, TCropHandle::RightMiddle, TCropCursor::SizeWE},
        {344, 132, TCropHandle::None, TCropCursor::Move},
        {0, 128, TCropHandle::LeftMiddle, TCropCursor::SizeWE},
        {3, 131, TCropHandle::LeftMiddle, TCropCursor::SizeWE},
        {100, 100, TCropHandle::None, TCropCursor::Move},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box.HitTest(c.x, c.y), c.handle) << c.x << "," << c.y;
        EXPECT_EQ(TCropBox::CursorOf(box.HitTest(c.x, c.y)), c.cursor) << c.x << "," << c.y;
    }
}

TEST(CropBox, OverlappingHandlesGoToTheFirstInTheOrder) {
    // A 6 x 6 box: the frame is 2..4 and every square overlaps its neighbours.
    TCropBox box(6, 6);
    struct Case {
        int x, y;
        TCropHandle handle;
    };
    const Case cases[] = {
        {3, 3, TCropHandle::TopLeft},      // in all eight squares
        {3, 4, TCropHandle::BottomRight},  // bottom-right before bottom-left and the middles
        {4, 1, TCropHandle::TopRight},     // top-right before top-middle
        {1, 4, TCropHandle::BottomLeft},   // bottom-left before left-middle
        {1, 5, TCropHandle::BottomLeft},
    };
    for (const Case& c : cases) EXPECT_EQ(box.HitTest(c.x, c.y), c.handle) << c.x << "," << c.y;
}

TEST(CropBox, TheCursorFollowsTheHitTestOnceThePressCame) {
    TCropBox box(kW, kH);
    box.Move(1, 1, false);
    EXPECT_EQ(box.Cursor(), TCropCursor::Default) << "no press yet";
    box.Press(100, 100, false);  // any button
    EXPECT_EQ(box.Cursor(), TCropCursor::Move);
    box.Release();
    box.Move(1, 130, false);
    EXPECT_EQ(box.Cursor(), TCropCursor::SizeWE);
    box.Move(100, 100, false);
    EXPECT_EQ(box.Cursor(), TCropCursor::Move);
    // While resizing the handle's cursor stays, wherever the pointer is.
    box.Press(172, 1, true);
    box.Move(172, 60, true);
    EXPECT_TRUE(box.OutlineVisible());
    EXPECT_EQ(box.Cursor(), TCropCursor::SizeNS);
    box.Release();
    EXPECT_FALSE(box.OutlineVisible());
}

TEST(CropBox, ResizeRulesOfEachEdge) {
    struct Case {
        const char* what;
        int px, py, x, y;
        TCropRect box;  // after the release
    };
    // From a box at (40, 30) of 200 x 150 (frame 42..238 x 32..178).
    const Case cases[] = {
        // Top-middle handle at (100, 2): top edge down by 20.
        {"top edge down", 100, 2, 100, 22, {40, 50, 200, 130}},
        // Top edge past the bottom: the outline starts at the old bottom.
        {"top past bottom", 100, 2, 100, 170, {40, 176, 200, 26}},
        // Top edge above the area: it stops at 0 and the bottom stays.
        {"top above the area", 100, 2, 100, -60, {40, -2, 200, 182}},
        // Bottom-middle at (100, 148): bottom edge up by 50.
        {"bottom edge up", 100, 148, 100, 98, {40, 30, 200, 100}},
        // Bottom edge past the area's bottom: limited to the area.
        {"bottom below the area", 100, 148, 100, 400, {40, 30, 200, 232}},
        // Bottom edge past the top: the outline ends at the old top.
        {"bottom past top", 100, 148, 100, -10, {40, 20, 200, 14}},
        // Left-middle at (2, 75) and right-middle at (198, 75).
        {"left edge right", 2, 75, 52, 75, {90, 30, 150, 150}},
        {"right edge left", 198, 75, 150, 75, {40, 30, 152, 150}},
        {"right past the area", 198, 75, 500, 75, {40, 30, 307, 150}},
        {"left past the area", 2, 75, -100, 75, {-2, 30, 242, 150}},
        // Top-left corner: both rules.
        {"top-left corner", 1, 1, 21, 11, {59, 39, 181, 141}},
        // Bottom-right corner: both rules, far edges.
        {"bottom-right corner", 197, 147, 100, 50, {40, 30, 102, 52}},
    };
    for (const Case& c : cases) {
        TCropBox box(kW, kH);
        MakeBox(box);
        Drag(box, c.px, c.py, c.x, c.y);
        const TCropRect& b = box.Box();
        EXPECT_EQ(b, c.box) << c.what << ": " << b.Left << "," << b.Top << " " << b.Width << "x"
                            << b.Height;
    }
}

TEST(CropBox, MovingKeepsTheSizeAndTheFrameInsideTheArea) {
    TCropBox box(kW, kH);
    MakeBox(box);
    Drag(box, 100, 75, 130, 85);
    EXPECT_EQ(box.Box(), (TCropRect{70, 40, 200, 150}));
    // Far past the bottom-right corner: the frame stops at the area's edge.
    Drag(box, 100, 75, 900, 900);
    EXPECT_EQ(box.Box(), (TCropRect{kW - 200 + 2, kH - 150 + 2, 200, 150}));
    EXPECT_EQ(box.RightMask(), 0);
    EXPECT_EQ(box.BottomMask(), 0);
    Drag(box, 100, 75, -900, -900);
    EXPECT_EQ(box.Box(), (TCropRect{-2, -2, 200, 150}));
    EXPECT_EQ(box.LeftMask(), 0) << "a margin is never negative";
    EXPECT_EQ(box.TopPercent(), 0);
    // A move with the button up does nothing; a press without a move keeps the box.
    box.Press(100, 75, true);
    box.Move(150, 90, false);
    box.Release();
    EXPECT_EQ(box.Box(), (TCropRect{-2, -2, 200, 150}));
}

TEST(CropBox, PercentagesAndTheBoxOfACrop) {
    TCropBox box(kW, kH);
    box.SetPercents(10, 10, 10, 10);
    // trunc(34.5), trunc(26), trunc(345 - 34 - 34.5), trunc(260 - 26 - 26).
    EXPECT_EQ(box.Box(), (TCropRect{34, 26, 276, 208}));
    EXPECT_EQ(box.LeftMask(), 34);
    EXPECT_EQ(box.TopMask(), 26);
    EXPECT_EQ(box.RightMask(), 35);
    EXPECT_EQ(box.BottomMask(), 26);
    struct Case {
        long double value;
        const char* text;
    };
    const Case cases[] = {{10, "10"},
                          {26.0L * 100 / 260, "10"},
                          {33.0L * 100 / 260, "12.6"},
                          {0, "0"},
                          {100, "100"},
                          {34.0L * 100 / 345, "9.85"},
                          {100.0L / 3, "33.3"},
                          {1.0L * 100 / 345, "0.28"}};
    for (const Case& c : cases) EXPECT_EQ(TCropBox::PercentText(c.value), c.text);
    EXPECT_EQ(TCropBox::DecimalText(33.0L * 100 / 260), "12.6923076923077");
    box.Reset();
    EXPECT_EQ(box.Box(), (TCropRect{0, 0, kW, kH}));
}

}  // namespace
}  // namespace zv
