// The look of burnt-in subtitles at one moment, drawn on a transparent
// picture of the output's size: text through libavfilter's `subtitles` filter
// (libass), the converter's own step; a picture track's bitmaps placed and
// scaled as the converter overlays them. The effects editor lays it over the
// playing source, so what it shows is what the converted file gets.
//
// Used from one thread at a time (opened on the page's worker, then drawn on
// the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/bitmap.h"
#include "runtime/handles.h"

namespace zv {

class TSubtitleLook {
  public:
    TSubtitleLook();
    ~TSubtitleLook();
    TSubtitleLook(const TSubtitleLook&) = delete;
    TSubtitleLook& operator=(const TSubtitleLook&) = delete;

    // chain: the filter text that burns the subtitles (one or more filters);
    // width x height: the output picture it is burnt on. False with the
    // libraries' reason in error (an unreadable or undecodable file).
    bool Open(const std::string& chain, int width, int height, std::string& error);
    // A source's picture subtitle track (DVD, Blu-ray, DVB bitmaps), track
    // 0-based among file's subtitle streams: its pictures are scaled from their
    // canvas (the track's size, else canvasWidth x canvasHeight, the source's
    // picture) to width x height, as the converter lays them over the output.
    bool OpenPictures(const std::string& file, int track, int canvasWidth, int canvasHeight,
                      int width, int height, std::string& error);
    void Close();
    bool IsOpen() const { return graph_ != nullptr || decoder_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Draws what is due at time t (µs of the output's timeline) into Picture():
    // 32-bit BGRA, straight alpha, transparent where there is no text. False
    // when the graph failed (error says why); the picture is then cleared.
    bool Render(int64_t t, std::string& error);
    // The last picture drawn; null before the first.
    const TBitmap* Picture() const { return picture_.get(); }
    // Whether the last picture holds any text at all.
    bool Blank() const { return blank_; }
    // The time of the last picture (µs); -1 before the first.
    int64_t Time() const { return time_; }

  private:
    bool RenderPictures(int64_t t, std::string& error);
    void ClearPicture(int width, int height);

    TFilterGraphHandle graph_;
    // Picture tracks: every packet of the track with its time (µs), and its decoder.
    std::vector<TPacketHandle> packets_;
    std::vector<int64_t> times_;
    TCodecContextHandle decoder_;
    int canvasW_ = 0, canvasH_ = 0;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0;
    std::unique_ptr<TBitmap> picture_;
    bool blank_ = true;
    int64_t time_ = -1;
};

}  // namespace zv
