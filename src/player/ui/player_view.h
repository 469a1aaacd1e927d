// The player's video surface on a Qt widget. The player's event-loop thread
// hands pictures to ShowPicture; the widget copies them, sampled at the size
// of the letter-box rectangle, under its own lock into a one-slot hand-over (a
// newer picture replaces one not yet painted) and posts at most one queued
// repaint, so the player never waits for painting. Painting converts those
// shown pixels only from YUV to RGB.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "player/display.h"

namespace zv {

class TPlayerView : public QWidget, public IPlayerDisplay {
    Q_OBJECT

  public:
    explicit TPlayerView(QWidget* parent = nullptr);
    ~TPlayerView() override;

    bool SetMode(int width, int height, bool fullScreen) override;
    std::unique_ptr<TYuvPicture> AllocPicture(int width, int height) override;
    void ShowPicture(TYuvPicture& picture, const TRect& rect) override;
    void Fill(const TRect& rect, uint32_t rgb) override;
    void Update(const TRect& rect) override;
    void HostSize(int& width, int& height) override;
    void FullScreenSize(int& width, int& height) override;
    void SetEventSink(IDisplayEvents* sink) override;

    // The text shown while there is no picture ("无视频" and the like).
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // Forgets the picture shown (after a stop) and repaints.
    void Clear();

    // Counters for the tests and the benchmark.
    int64_t Received() const { return received_.load(); }
    int64_t Painted() const { return painted_.load(); }
    int64_t Replaced() const { return replaced_.load(); }  // overwritten before painting
    // Main thread: the picture last painted at its shown size, and where.
    QImage LastPainted() const { return scaled_; }
    TRect LastRect() const { return current_.Rect; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct TFrame {
        int Width = 0, Height = 0;
        TRect Rect;
        std::vector<uint8_t> Y, U, V;  // tightly packed planes at the shown size
    };
    void PostRepaint();
    // Main thread: the repaint PostRepaint queued.
    Q_INVOKABLE void RepaintPosted();
    static void Convert(const TFrame& f, QImage& out);

    std::mutex lock_;  // guards pending_, hasPending_, canvas_, fills_, modeW_, modeH_
    TFrame pending_;
    bool hasPending_ = false;
    QImage canvas_;  // what Fill draws (the audio displays)
    bool fills_ = false;
    int modeW_ = 0, modeH_ = 0;

    // Main thread only.
    TFrame current_;
    bool hasCurrent_ = false;
    QImage scaled_;
    QString text_;

    std::mutex sinkLock_;  // guards sink_; taken alone
    IDisplayEvents* sink_ = nullptr;

    std::atomic<bool> repaintPosted_{false};
    std::atomic<int64_t> received_{0}, painted_{0}, replaced_{0};
};

}  // namespace zv
