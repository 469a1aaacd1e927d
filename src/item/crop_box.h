// The crop box of the effects editor: a rectangle in the edit area (which has
// the preview panel's size) that the user moves and resizes by eight handles
// with the mouse. Its margins to the area are the crop; they size the masks
// over the preview and give the four percentages.
#pragma once

#include <array>
#include <string>

namespace zv {

struct TCropRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TCropRect&) const = default;
};

// The pointer shapes the box takes. Default: before the first press.
enum class TCropCursor { Default, Move, SizeNWSE, SizeNESW, SizeNS, SizeWE };

// The handles, in the order the hit test tries them.
enum class TCropHandle {
    None,
    TopLeft,
    BottomRight,
    TopRight,
    BottomLeft,
    TopMiddle,
    BottomMiddle,
    RightMiddle,
    LeftMiddle,
};

class TCropBox {
  public:
    static constexpr int kInset = 2;   // the frame runs this far inside the box
    static constexpr int kHandle = 4;  // handle squares, centred on the frame
    // The eight handles in hit-test order.
    static constexpr std::array<TCropHandle, 8> kHandles = {
        TCropHandle::TopLeft,     TCropHandle::BottomRight, TCropHandle::TopRight,
        TCropHandle::BottomLeft,  TCropHandle::TopMiddle,   TCropHandle::BottomMiddle,
        TCropHandle::RightMiddle, TCropHandle::LeftMiddle,
    };

    // The box starts covering the whole area.
    TCropBox(int panelWidth, int panelHeight);

    int PanelWidth() const { return panelW_; }
    int PanelHeight() const { return panelH_; }
    // In area coordinates.
    const TCropRect& Box() const { return box_; }
    // The drag outline, in area coordinates; shown from the first move of a drag.
    const TCropRect& Outline() const { return outline_; }
    bool OutlineVisible() const { return outlineVisible_; }
    // The shape the pointer has over the box (the handle's while resizing).
    TCropCursor Cursor() const { return resizing_ ? resizeCursor_ : cursor_; }
    bool Resizing() const { return resizing_; }

    // In box coordinates: the frame and the 4 x 4 square of a handle.
    TCropRect Frame() const;
    TCropRect HandleRect(TCropHandle handle) const;
    // The first handle whose square holds the point (box coordinates), or None.
    TCropHandle HitTest(int x, int y) const;
    static TCropCursor CursorOf(TCropHandle handle);

    // The mouse, in box coordinates. A press with the left button starts a
    // drag: resizing on a handle, else moving.
    void Press(int x, int y, bool left);
    void Move(int x, int y, bool leftHeld);
    // Ends a drag: the box takes the outline's place (and size after resizing).
    void Release();

    // The box for a crop in percent (trunc of the area's share of each side).
    void SetPercents(long double left, long double top, long double right, long double bottom);
    // The whole area again.
    void Reset();

    // The masks over the preview: the area outside the box, never negative.
    int TopMask() const;
    int LeftMask() const;
    int RightMask() const;
    int BottomMask() const;
    // The margins in percent of the area, never negative.
    long double TopPercent() const;
    long double LeftPercent() const;
    long double RightPercent() const;
    long double BottomPercent() const;

    // A percentage as the edits show it: decimal text cut to four characters
    // ("10", "12.6").
    static std::string PercentText(long double value);
    // A number in decimal text as the edits show it, whole ("12.6923076923077").
    static std::string DecimalText(long double value);

  private:
    void VerticalRule(int y);
    void HorizontalRule(int x);

    int panelW_, panelH_;
    TCropRect box_;
    TCropRect outline_;
    bool outlineVisible_ = false;
    bool pressed_ = false;  // once pressed, every move sets the cursor
    bool leftDown_ = false;
    bool resizing_ = false;
    TCropCursor cursor_ = TCropCursor::Default;
    TCropCursor resizeCursor_ = TCropCursor::Default;
    int pressX_ = 0, pressY_ = 0;
};

}  // namespace zv
