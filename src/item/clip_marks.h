// The begin and end marks of the clip page of the effects editor, the two
// time fields that show them, and whether the clip may be applied.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

class TClipMarks {
  public:
    static constexpr const char* kZeroText = "00:00:00";

    // A mark at time t (µs); either enables "应用" exactly when begin < end.
    void SetBegin(int64_t t);
    void SetEnd(int64_t t);
    // Shows an applied clip: both marks and both fields, "应用" unchanged.
    void Show(int64_t start, int64_t duration);
    // Both marks and fields back to zero, "应用" disabled.
    void Reset();

    int64_t Begin() const { return begin_; }
    int64_t End() const { return end_; }
    const std::string& StartText() const { return startText_; }
    const std::string& EndText() const { return endText_; }
    bool CanApply() const { return canApply_; }

    // Hours, minutes and seconds of a time (µs): "00:01:05".
    static std::string Text(int64_t t);
    // The same with milliseconds (rounded down), as the time fields take it: "00:01:05.250".
    static std::string PreciseText(int64_t t);
    // A typed time "hh:mm:ss.mmm" (the milliseconds, one to three digits, may
    // be left out; minutes and seconds below 60) into t (µs); false otherwise.
    static bool ParseTime(const std::string& text, int64_t& t);

  private:
    int64_t begin_ = 0, end_ = 0;
    std::string startText_ = kZeroText, endText_ = kZeroText;
    bool canApply_ = false;
};

}  // namespace zv
