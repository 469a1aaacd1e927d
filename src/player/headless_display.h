// A display surface without a window: it keeps an RGB canvas for fills, a
// copy of the last picture shown and counts of every call, for the tests and
// the playback benchmark. Safe to read from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "player/display.h"

namespace zv {

class THeadlessDisplay : public IPlayerDisplay {
  public:
    // hostWidth x hostHeight is the client size the host reports.
    explicit THeadlessDisplay(int hostWidth = 320, int hostHeight = 240);

    bool SetMode(int width, int height, bool fullScreen) override;
    std::unique_ptr<TYuvPicture> AllocPicture(int width, int height) override;
    void ShowPicture(TYuvPicture& picture, const TRect& rect) override;
    void Fill(const TRect& rect, uint32_t rgb) override;
    void Update(const TRect& rect) override;
    void SetCaption(const std::string& caption) override;
    void HostSize(int& width, int& height) override;
    void FullScreenSize(int& width, int& height) override;
    void SetEventSink(IDisplayEvents* sink) override;

    // The host changes its client size and tells the player.
    void Resize(int width, int height);
    void Expose();
    // When false, ShowPicture only counts (the benchmark keeps no copies).
    void SetKeepPictures(bool keep);

    struct TShown {
        int Width = 0, Height = 0;  // the picture's size
        TRect Rect;
        std::vector<uint8_t> Y, U, V;  // tightly packed planes
    };

    // Snapshots of what was recorded.
    int ModeWidth();
    int ModeHeight();
    int ModeCount();
    int ShowCount();
    int FillCount();
    int UpdateCount();
    int AllocCount();
    TShown LastShown();
    std::string Caption();
    // 0xRRGGBB at (x, y) of the canvas (0 outside it).
    uint32_t Pixel(int x, int y);
    // How many canvas pixels have this colour.
    int CountPixels(uint32_t rgb);

  private:
    std::mutex lock_;  // guards every field below
    int hostWidth_, hostHeight_;
    int modeWidth_ = 0, modeHeight_ = 0;
    int modeCount_ = 0, showCount_ = 0, fillCount_ = 0, updateCount_ = 0, allocCount_ = 0;
    bool keepPictures_ = true;
    TShown last_;
    std::vector<uint32_t> canvas_;
    std::string caption_;
    IDisplayEvents* sink_ = nullptr;
};

}  // namespace zv
