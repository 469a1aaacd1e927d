// The player's video surface. The player draws only through this interface;
// the Qt widget of the application and the headless surface of the tests and
// the benchmark implement it.
//
// Threads: every call except HostSize and FullScreenSize comes from the
// player's event-loop thread; HostSize and FullScreenSize come from the thread
// that calls PlayFile (the main thread). A surface that paints on another
// thread (the Qt widget) copies what ShowPicture gives it under its own lock
// and schedules one repaint; it never makes the player wait for painting.
//
// The player fills a TYuvPicture between Lock and Unlock (video thread), and
// hands it to ShowPicture on the event-loop thread; the surface reads it under
// the same lock. Sizes follow the player's rules: SetMode gets the size the
// player chose (the host's ScreenWidth x ScreenHeight when set, else the
// picture's size rounded to even numbers, else 640 x 480), and pictures are
// shown letter-boxed inside that size at the rectangle given.
//
// Events: the surface reports a new size of its host (resize) and a repaint
// request (expose) to the sink the player installs; the player handles them on
// its event-loop thread. The sink may be called from any thread, and is
// removed (null) before the player lets go of the surface.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zv {

struct TRect {
    int X = 0, Y = 0, W = 0, H = 0;
    bool operator==(const TRect&) const = default;
};

// A planar YUV 4:2:0 picture: plane 0 Y, 1 U (Cb), 2 V (Cr); chroma planes have
// half the width and height (rounded up).
class TYuvPicture {
  public:
    TYuvPicture(int width, int height);
    TYuvPicture(const TYuvPicture&) = delete;
    TYuvPicture& operator=(const TYuvPicture&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t* Plane(int i) { return planes_[i]; }
    const uint8_t* Plane(int i) const { return planes_[i]; }
    int Pitch(int i) const { return pitches_[i]; }
    uint8_t** Planes() { return planes_; }
    int* Pitches() { return pitches_; }

    // Held while the picture is written or read.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

  private:
    int width_, height_;
    std::vector<uint8_t> data_;
    uint8_t* planes_[4] = {};
    int pitches_[4] = {};
    std::mutex lock_;
};

class IDisplayEvents {
  public:
    virtual ~IDisplayEvents() = default;
    // The host now has this client size.
    virtual void DisplayResized(int width, int height) = 0;
    // The host needs its content again.
    virtual void DisplayExposed() = 0;
};

class IPlayerDisplay {
  public:
    virtual ~IPlayerDisplay() = default;

    // Makes the surface width x height (full screen when asked); false when it
    // cannot, and nothing is shown until a later call succeeds.
    virtual bool SetMode(int width, int height, bool fullScreen) = 0;
    // The picture of the given size; null when none can be made.
    virtual std::unique_ptr<TYuvPicture> AllocPicture(int width, int height) = 0;
    // Shows the picture scaled into rect (surface coordinates). The area
    // outside rect is the surface's to paint.
    virtual void ShowPicture(TYuvPicture& picture, const TRect& rect) = 0;
    // Fills rect with a colour 0xRRGGBB (the audio displays draw with this).
    virtual void Fill(const TRect& rect, uint32_t rgb) = 0;
    // What was filled inside rect is complete and may be shown.
    virtual void Update(const TRect& rect) = 0;
    // Title of a surface that is its own window; hosted surfaces ignore it.
    virtual void SetCaption(const std::string& caption) {}

    // Client size of the host, used when the player is given no screen size.
    virtual void HostSize(int& width, int& height) = 0;
    // Size of the whole screen, for full-screen modes; 0 x 0 when unknown.
    virtual void FullScreenSize(int& width, int& height) = 0;

    // Where resize and expose go; null detaches.
    virtual void SetEventSink(IDisplayEvents* sink) = 0;
};

// The letter-box rectangle of a picture of aspect `aspect` (width / height)
// inside a surface: as high as the surface, or as wide when that is too wide,
// sizes even, centred (halves rounded toward zero), offset by left and top.
TRect LetterBox(double aspect, int surfaceWidth, int surfaceHeight, int left = 0, int top = 0);

// The aspect the picture is shown with: the property when it is positive, the
// surface's own when it is negative (fill), else the picture's pixel aspect
// (1 when unknown) times width / height.
double DisplayAspect(double property, int surfaceWidth, int surfaceHeight, int pictureWidth,
                     int pictureHeight, int sarNum, int sarDen);

}  // namespace zv
