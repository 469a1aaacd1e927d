#include "item/time_bar.h"

#include <algorithm>
#include <cmath>

namespace zv {

TTimeBar::TTimeBar(int width, int tickFrequency)
    : width_(width), maximum_(width), openTicks_(tickFrequency) {}

int64_t TTimeBar::Open(int64_t duration) {
    duration_ = duration;
    tickFrequency_ = openTicks_;
    maximum_ = width_;
    selStart_ = selEnd_ = 0;
    sliderVisible_ = duration > 0;
    int64_t seek = SetPosition(0);
    movedByProgram_ = true;
    return seek;
}

int64_t TTimeBar::SetPosition(int p) {
    p = std::max(0, std::min(p, maximum_));
    if (p == position_) return -1;
    position_ = p;
    int64_t seek = -1;
    if (movedByProgram_) {
        movedByProgram_ = false;
    } else {
        movedByProgram_ = true;
        // A bar over a file of unknown length holds no times to go to.
        if (maximum_ > 0 && duration_ > 0) seek = static_cast<int64_t>(p) * duration_ / maximum_;
    }
    currentTime_ = TimeAt(p, maximum_, duration_);
    return seek;
}

void TTimeBar::PlayerPosition(int64_t t) {
    if (t < 0 || duration_ <= 0) return;
    if (movedByProgram_) {
        movedByProgram_ = false;
        return;
    }
    // Only a move that changes the bar raises the change that takes the flag
    // back; set for a move that changes nothing, it would swallow the user's
    // next click on the bar.
    int p = static_cast<int>(t * maximum_ / duration_);
    if (std::max(0, std::min(p, maximum_)) == position_) return;
    movedByProgram_ = true;
    SetPosition(p);
}

int64_t TTimeBar::TimeAt(int p, int maximum, int64_t d) {
    if (maximum <= 0) return 0;
    return std::llround(static_cast<long double>(p) / maximum * d);
}

}  // namespace zv
