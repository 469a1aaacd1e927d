// A picture subtitle track (DVD, Blu-ray, DVB bitmaps) of a source drawn over
// a video output's pictures: the track's packets are read from a reading of
// the file of its own at set-up, decoded in order as the pictures' time
// passes, scaled to the picture and blended in. Owned and used by one
// thread, the one that moves the pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/handles.h"

namespace zv {

class TPictureSubtitles {
  public:
    TPictureSubtitles();
    ~TPictureSubtitles();
    TPictureSubtitles(const TPictureSubtitles&) = delete;
    TPictureSubtitles& operator=(const TPictureSubtitles&) = delete;

    // Reads stream `stream` of file; canvasWidth x canvasHeight is the picture
    // the bitmaps are placed on when the track does not say (the source's
    // video). False with the reason in error.
    bool Open(const std::string& file, int stream, int canvasWidth, int canvasHeight,
              std::string& error);
    // Draws what is shown at time (µs, in the file's own clock) on a
    // picture (made writable when drawn on) of an 8-bit planar YUV format;
    // false for another format or when no room is left for a copy.
    bool Draw(AVFrame* picture, int64_t time);

  private:
    struct TEvent;
    void DecodeUpTo(int64_t time);
    void Prepare(int width, int height);

    std::vector<TPacketHandle> packets_;
    size_t next_ = 0;
    TCodecContextHandle decoder_;
    int canvasW_ = 0, canvasH_ = 0;
    std::unique_ptr<TEvent> shown_;
};

}  // namespace zv
