// The position bar of the preview windows (the effects editor's time bar,
// the play control panel's position bar): a bar as many steps long as it is
// pixels wide, moved by the player's position and by the user, with a
// selection for the clip marks. A flag tells the bar's own moves (after a
// position report) from the user's, so only the user's seek the player.
#pragma once

#include <cstdint>

namespace zv {

class TTimeBar {
  public:
    // tickFrequency: the ticks the bar shows once a file is open.
    explicit TTimeBar(int width, int tickFrequency = 10);

    // A file of duration µs was opened: maximum := the width, selection 0 to
    // 0, position 0 (seeking when that moves the bar), then the flag is set.
    // Returns the seek target of that move, or -1.
    int64_t Open(int64_t duration);

    // The bar's position changes to p (a user's drag or the program's move);
    // nothing happens when it is already there. The current time follows;
    // the player seeks when the change did not come from the program and the
    // file's length is known. Returns the seek target (µs), or -1.
    int64_t SetPosition(int p);

    // The player reports position t (µs): the bar moves there, its own change
    // marked by the flag so it does not seek. A report while the flag is set
    // (just after the open or a user's seek) only clears it.
    void PlayerPosition(int64_t t);

    // The time at position p of a bar of that maximum over duration d,
    // rounded to the nearest µs; 0 when the maximum is 0 or less.
    static int64_t TimeAt(int p, int maximum, int64_t d);

    int Width() const { return width_; }
    int Maximum() const { return maximum_; }
    int Position() const { return position_; }
    int64_t Duration() const { return duration_; }
    int64_t CurrentTime() const { return currentTime_; }
    bool MovedByProgram() const { return movedByProgram_; }
    // The handle is shown only for a file of known, positive length.
    bool SliderVisible() const { return sliderVisible_; }
    int TickFrequency() const { return tickFrequency_; }

    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelStart(int p) { selStart_ = p; }
    void SetSelEnd(int p) { selEnd_ = p; }

  private:
    int width_;
    int maximum_;
    int position_ = 0;
    int selStart_ = 0, selEnd_ = 0;
    int openTicks_;
    int tickFrequency_ = 1;
    bool sliderVisible_ = true;
    bool movedByProgram_ = false;
    int64_t duration_ = 0;
    int64_t currentTime_ = 0;
};

}  // namespace zv
