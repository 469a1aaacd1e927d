/*
 * Tracks a crop selection in a panel and turns mouse drags on it into new bounds, margins and
 * percentages. A drag runs Press, Move, Release: Press records the start point and whether a
 * handle was hit, Move reshapes only the outline, and Release copies the outline into the box.
 * Pointer and handle positions are relative to the box, while the box and the outline are placed
 * in the panel. The box therefore has to stand still until Release, or the offsets taken at Press
 * would no longer fit. The outline follows the visible frame, which lies kInset inside the box on
 * each side.
 */
#include "item/crop_box.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zv {

TCropBox::TCropBox(int panelWidth, int panelHeight) : panelW_(panelWidth), panelH_(panelHeight) {
    Reset();
}

// The frame relative to the box, so it depends on the box's size and not on its place in the
// panel.
TCropRect TCropBox::Frame() const {
    return TCropRect{kInset, kInset, box_.Width - 2 * kInset, box_.Height - 2 * kInset};
}

TCropRect TCropBox::HandleRect(TCropHandle handle) const {
    const int left = kInset, top = kInset;
    const int right = box_.Width - kInset, bottom = box_.Height - kInset;
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    int cx = 0, cy = 0;
    switch (handle) {
        case TCropHandle::TopLeft:
            cx = left, cy = top;
            break;
        case TCropHandle::BottomRight:
            cx = right, cy = bottom;
            break;
        case TCropHandle::TopRight:
            cx = right, cy = top;
            break;
        case TCropHandle::BottomLeft:
            cx = left, cy = bottom;
            break;
        case TCropHandle::TopMiddle:
            cx = midX, cy = top;
            break;
        case TCropHandle::BottomMiddle:
            cx = midX, cy = bottom;
            break;
        case TCropHandle::RightMiddle:
            cx = right, cy = midY;
            break;
        case TCropHandle::LeftMiddle:
            cx = left, cy = midY;
            break;
        case TCropHandle::None:
            return {};
    }
    return TCropRect{cx - kHandle / 2, cy - kHandle / 2, kHandle, kHandle};
}

// On a small box the squares can overlap; the first match in kHandles order then wins.
TCropHandle TCropBox::HitTest(int x, int y) const {
    for (TCropHandle h : kHandles) {
        TCropRect r = HandleRect(h);
        // Left and top edges belong to the square, right and bottom do not.
        if (x >= r.Left && x < r.Left + r.Width && y >= r.Top && y < r.Top + r.Height) return h;
    }
    return TCropHandle::None;
}

TCropCursor TCropBox::CursorOf(TCropHandle handle) {
    switch (handle) {
        case TCropHandle::TopLeft:
        case TCropHandle::BottomRight:
            return TCropCursor::SizeNWSE;
        case TCropHandle::TopRight:
        case TCropHandle::BottomLeft:
            return TCropCursor::SizeNESW;
        case TCropHandle::TopMiddle:
        case TCropHandle::BottomMiddle:
            return TCropCursor::SizeNS;
        case TCropHandle::RightMiddle:
        case TCropHandle::LeftMiddle:
            return TCropCursor::SizeWE;
        case TCropHandle::None:
            break;
    }
    // Whatever is not a handle moves the box. Press relies on this: any cursor other than Move
    // means a resize.
    return TCropCursor::Move;
}

void TCropBox::Press(int x, int y, bool left) {
    pressed_ = true;
    cursor_ = CursorOf(HitTest(x, y));
    // Any button lets Move update the cursor, but only the left one starts a drag.
    if (!left) return;
    leftDown_ = true;
    pressX_ = x;
    pressY_ = y;
    resizing_ = cursor_ != TCropCursor::Move;
    // Kept apart from cursor_, which Move recomputes as the pointer leaves the handle; the drag
    // must keep the direction it began with.
    resizeCursor_ = cursor_;
    // Starting from the current frame makes a click without movement compare as unchanged in
    // Release.
    outline_ = TCropRect{box_.Left + kInset, box_.Top + kInset, box_.Width - 2 * kInset,
                         box_.Height - 2 * kInset};
    outlineVisible_ = false;
}

void TCropBox::Move(int x, int y, bool leftHeld) {
    if (pressed_) cursor_ = CursorOf(HitTest(x, y));
    if (!leftDown_) return;
    if (resizing_) {
        outlineVisible_ = true;
        switch (resizeCursor_) {
            case TCropCursor::SizeNWSE:
            case TCropCursor::SizeNESW:
                // The two rules work on separate axes and read the dragged edge from the press
                // point, so the cursor need not tell opposite corners apart.
                VerticalRule(y);
                HorizontalRule(x);
                break;
            case TCropCursor::SizeNS:
                VerticalRule(y);
                break;
            case TCropCursor::SizeWE:
                HorizontalRule(x);
                break;
            default:
                break;
        }
        return;
    }
    if (!leftHeld) return;
    outlineVisible_ = true;
    // Box position plus the pointer's travel since Press, shifted by kInset from box to frame.
    int left = x + box_.Left - pressX_ + kInset;
    // The frame is what stays within the panel, so the box itself may overhang it by kInset.
    outline_.Left = std::max(0, std::min(left, panelW_ - outline_.Width));
    int top = y + box_.Top - pressY_ + kInset;
    outline_.Top = std::max(0, std::min(top, panelH_ - outline_.Height));
}

// y is the pointer relative to the box. The far edge is limited to the area's
// edge, so the frame (inset by 2) never leaves the area; an edge dragged past
// the area's top keeps the other edge where it was.
void TCropBox::VerticalRule(int y) {
    const int t = box_.Top, h = box_.Height;
    // Decided by where the drag began, not by the current y, so the choice holds when the edge
    // crosses the opposite one.
    const bool bottomDrag = pressY_ >= h - kHandle;
    if (y > 1 && y < h - 2) {
        if (bottomDrag) {
            // With t = 10, h = 100 and y = 60 the outline runs from 12 to 70: the top stays and
            // the bottom follows the pointer.
            outline_.Top = t + 2;
            outline_.Height = y - 2;
        } else {
            outline_.Top = t + y;
            outline_.Height = h - y - 2;
        }
    } else if (y >= h - 2) {
        y = std::min(y, panelH_ - t);
        if (bottomDrag) {
            outline_.Top = t + 2;
            outline_.Height = y - 2;
        } else {  // the top edge dragged past the bottom
            // The old bottom edge becomes the new top, so the height stays positive when the frame
            // flips.
            outline_.Top = t + h - 2;
            outline_.Height = y - h + 2;
        }
    } else if (bottomDrag) {  // the bottom edge dragged past the top
        // With t = 50 and y = -20 the outline runs from 32 to 52, ending at the old top edge, t +
        // 2.
        outline_.Top = t + y + 2;
        outline_.Height = std::abs(y);
        if (outline_.Top < 0) {
            outline_.Top = 0;
            // Cut off at the panel's top, the height is recomputed so that the fixed edge remains
            // at t + 2.
            outline_.Height = t + 2;
        }
    } else {
        outline_.Top = t + y;
        if (outline_.Top < 0) {
            outline_.Top = 0;
            outline_.Height = t + h - 2;
        } else {
            outline_.Height = h - y - 2;
        }
    }
}

void TCropBox::HorizontalRule(int x) {
    const int l = box_.Left, w = box_.Width;
    // The same cases as VerticalRule, with left and right in place of top and bottom.
    const bool rightDrag = pressX_ >= w - kHandle;
    if (x > 1 && x < w - 2) {
        if (rightDrag) {
            outline_.Left = l + 2;
            outline_.Width = x - 2;
        } else {
            outline_.Left = l + x;
            outline_.Width = w - x - 2;
        }
    } else if (x >= w - 2) {
        x = std::min(x, panelW_ - l);
        if (rightDrag) {
            outline_.Left = l + 2;
            outline_.Width = x - 2;
        } else {
            outline_.Left = l + w - 2;
            outline_.Width = x - w + 2;
        }
    } else if (rightDrag) {
        outline_.Left = l + x + 2;
        outline_.Width = std::abs(x);
        if (outline_.Left < 0) {
            outline_.Left = 0;
            outline_.Width = l + 2;
        }
    } else {
        outline_.Left = l + x;
        if (outline_.Left < 0) {
            outline_.Left = 0;
            outline_.Width = l + w - 2;
        } else {
            outline_.Width = w - x - 2;
        }
    }
}

void TCropBox::Release() {
    // Needs a real change of size; otherwise the box keeps its width and height and can only
    // shift.
    const bool resized = resizing_ && (outline_.Width != box_.Width - 2 * kInset ||
                                       outline_.Height != box_.Height - 2 * kInset);
    if (resized) {
        box_ = TCropRect{outline_.Left - kInset, outline_.Top - kInset, outline_.Width + 2 * kInset,
                         outline_.Height + 2 * kInset};
    } else if (outlineVisible_) {
        // Besides plain moves, this takes a resize that flipped the frame to exactly its old size,
        // where only the position differs.
        box_.Left = outline_.Left - kInset;
        box_.Top = outline_.Top - kInset;
    }
    outlineVisible_ = false;
    resizing_ = false;
    leftDown_ = false;
}

void TCropBox::SetPercents(long double left, long double top, long double right,
                           long double bottom) {
    // Top and Left come first because the sizes subtract their truncated values. Truncating the
    // width rounds the right margin up: on a 350 wide panel, 10 left and 15 right give Left 35 and
    // Width 262, leaving 53 for 52.5.
    box_.Top = static_cast<int>(panelH_ * top / 100);
    box_.Left = static_cast<int>(panelW_ * left / 100);
    box_.Width = static_cast<int>(panelW_ - box_.Left - panelW_ * right / 100);
    box_.Height = static_cast<int>(panelH_ - box_.Top - panelH_ * bottom / 100);
}

void TCropBox::Reset() {
    box_ = TCropRect{0, 0, panelW_, panelH_};
    outlineVisible_ = false;
    resizing_ = false;
    leftDown_ = false;
}

// The masks are the strips cut off at each side; clamping hides the few pixels by which the box
// may overhang the panel.
int TCropBox::TopMask() const { return std::max(0, box_.Top); }
int TCropBox::LeftMask() const { return std::max(0, box_.Left); }
int TCropBox::RightMask() const { return std::max(0, panelW_ - box_.Width - box_.Left); }
int TCropBox::BottomMask() const { return std::max(0, panelH_ - box_.Height - box_.Top); }

long double TCropBox::TopPercent() const {
    // Converted before dividing to keep the fraction: 33 of 260 gives 12.69..., not 12.
    return static_cast<long double>(TopMask()) * 100 / panelH_;
}
long double TCropBox::LeftPercent() const {
    return static_cast<long double>(LeftMask()) * 100 / panelW_;
}
long double TCropBox::RightPercent() const {
    return static_cast<long double>(RightMask()) * 100 / panelW_;
}
long double TCropBox::BottomPercent() const {
    return static_cast<long double>(BottomMask()) * 100 / panelH_;
}

std::string TCropBox::DecimalText(long double value) {
    char buf[64];
    // Fifteen significant digits, no trailing zeros: "10", "12.6923076923077".
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    return buf;
}

// Cuts to four characters without rounding: 12.6923076923077 becomes "12.6", and "10" stays as it
// is.
std::string TCropBox::PercentText(long double value) { return DecimalText(value).substr(0, 4); }

}  // namespace zv
