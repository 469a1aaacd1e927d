// The floating window that shows a conversion's output pictures while the
// engine's preview is on. The engine's worker hands it a bitmap now and then;
// all window work runs on the main thread while the worker waits. Once the
// user has closed the window, ShowPicture answers false and the engine sends
// no more pictures.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QWidget;

namespace zv {

class TBitmap;
class TPreviewForm;  // the window, in previewer.cpp

class TPreviewer {
  public:
    // fileName: the converted file, named in the caption beside the time
    // (its name only); empty: the time alone.
    explicit TPreviewer(const std::string& fileName = std::string());
    // Frees the window on the main thread, waiting for it there; the main
    // thread must not be waiting for this thread without pumping.
    ~TPreviewer();
    TPreviewer(const TPreviewer&) = delete;
    TPreviewer& operator=(const TPreviewer&) = delete;

    // Worker thread: shows the bitmap with the time (µs) in the caption, on
    // the main thread, waiting for it. False once the user closed the window.
    bool ShowPicture(TBitmap* bitmap, int frameNumber, int64_t time);

    bool Closed() const { return closed_; }
    // Pictures drawn so far.
    int Pictures() const { return pictures_; }
    // The caption for a picture's time (µs): "name - hh:mm:ss.mmm".
    std::string Caption(int64_t time) const;
    // Main thread: the window (null before the first picture) and the
    // picture it draws.
    QWidget* Window() const;
    QImage Picture() const;

  private:
    void Paint();
    void CreateWindow(int width, int height);

    // Room kept for the window manager's frame, and the cascade step.
    static constexpr int kFrameSide = 8, kFrameTop = 32, kCascade = 32;

    const std::string name_;              // the file's name, without its folder
    std::unique_ptr<TPreviewForm> form_;  // main thread only
    std::atomic<bool> closed_{false};
    std::atomic<bool> posted_{false};  // a paint step was asked for
    std::atomic<int> pictures_{0};
    std::mutex lock_;            // guards bitmap_, frameNumber_, time_
    TBitmap* bitmap_ = nullptr;  // the engine's, valid while ShowPicture runs
    int frameNumber_ = 0;
    int64_t time_ = 0;
};

}  // namespace zv
