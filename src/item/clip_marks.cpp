#include "item/clip_marks.h"

#include "profiles/pftools.h"

namespace zv {

std::string TClipMarks::Text(int64_t t) { return TPFTools::TimeText(t).substr(0, 8); }

void TClipMarks::SetBegin(int64_t t) {
    begin_ = t;
    startText_ = Text(t);
    canApply_ = begin_ < end_;
}

void TClipMarks::SetEnd(int64_t t) {
    end_ = t;
    endText_ = Text(t);
    canApply_ = begin_ < end_;
}

void TClipMarks::Show(int64_t start, int64_t duration) {
    // The marks follow the fields, so marking one end keeps the other as shown.
    begin_ = start;
    end_ = start + duration;
    startText_ = Text(begin_);
    endText_ = Text(end_);
}

void TClipMarks::Reset() {
    begin_ = end_ = 0;
    startText_ = endText_ = kZeroText;
    canApply_ = false;
}

}  // namespace zv
