// Clocks, the refresh timer and everything drawn on the display surface.
// Runs on the event-loop thread under the player's loop lock, except the
// clock reads.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "player/playback.h"
#include "player/player.h"
#include "runtime/ffapi.h"
#include "runtime/logger.h"

namespace zv {
namespace {

// Length at which indexes into the ring sampleArray_ wrap. It counts single int16 samples with the
// channels interleaved, not frames.
constexpr int kSampleArraySize = 131072;

// Wall-clock seconds. av_gettime counts in microseconds, and TargetClock values are compared with
// this same scale.
double Now() { return ff::av_gettime() / 1000000.0; }

// The % operator keeps the sign of a negative left side, so b is added back to land in 0..b-1.
// Mod(-3000, 131072) gives 128072.
int Mod(int a, int b) {
    a %= b;
    return a < 0 ? a + b : a;
}

uint32_t Rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

}  // namespace

// Planar 4:2:0 in one buffer. Odd sizes round the chroma up and pitches round up to 16 bytes: 853
// x 480 gives a luma pitch of 864, a chroma width of 427 and a chroma pitch of 432. Rows must
// therefore be stepped by Pitch(), never by Width().
TYuvPicture::TYuvPicture(int width, int height) : width_(width), height_(height) {
    int cw = (width + 1) / 2, ch = (height + 1) / 2;
    pitches_[0] = (width + 15) & ~15;
    pitches_[1] = pitches_[2] = (cw + 15) & ~15;
    size_t y = static_cast<size_t>(pitches_[0]) * height;
    size_t c = static_cast<size_t>(pitches_[1]) * ch;
    data_.assign(y + 2 * c, 0);
    // Neutral chroma is 128. Chroma left at 0 would show as green.
    std::fill(data_.begin() + y, data_.end(), 128);  // black
    // The plane pointers point into data_, so they hold only as long as data_ is not resized.
    planes_[0] = data_.data();
    planes_[1] = data_.data() + y;
    planes_[2] = data_.data() + y + c;
}

// Fits to the full height first and falls back to the full width when that is too wide. An aspect
// of 16:9 on 1280 x 1024 first gives a width of 1820, then 1280 x 720 placed 152 rows below top.
// The computed side is made even by clearing its low bit.
TRect LetterBox(double aspect, int surfaceWidth, int surfaceHeight, int left, int top) {
    if (aspect <= 0) aspect = 1;
    int h = surfaceHeight;
    int w = static_cast<int>(std::lrint(h * aspect)) & ~1;
    if (w > surfaceWidth) {
        w = surfaceWidth;
        h = static_cast<int>(std::lrint(w / aspect)) & ~1;
    }
    TRect r;
    r.X = left + (surfaceWidth - w) / 2;
    r.Y = top + (surfaceHeight - h) / 2;
    r.W = w;
    r.H = h;
    return r;
}

// A negative property stretches to the surface, a positive one is the aspect itself, and zero
// takes it from the picture. 720 x 576 with a sample aspect of 16:15 gives 4:3.
double DisplayAspect(double property, int surfaceWidth, int surfaceHeight, int pictureWidth,
                     int pictureHeight, int sarNum, int sarDen) {
    // With no surface size yet, a negative property falls through to the picture's own aspect
    // instead of dividing by zero.
    if (property < 0 && surfaceWidth > 0 && surfaceHeight > 0)
        return double(surfaceWidth) / surfaceHeight;
    if (property > 0) return property;
    // A missing or invalid sample aspect counts as square pixels.
    double sar = sarNum > 0 && sarDen > 0 ? double(sarNum) / sarDen : 1;
    if (sar <= 0) sar = 1;
    return pictureHeight > 0 ? sar * pictureWidth / pictureHeight : 1;
}

// Returns how long to wait after the previous picture and updates lastPts and lastDelay for the
// next call. With a 0.04 s step, a diff of -0.05 gives 0 so the picture catches up, and a diff of
// 0.05 gives 0.08 so it waits.
double PictureDelay(double p, double& lastPts, double& lastDelay, bool syncToMaster, double diff) {
    double delay = p - lastPts;
    // A step that is zero, backwards or 10 s and more is taken as a timestamp jump. The last good
    // delay is reused, and it stays unchanged for later pictures.
    if (delay <= 0 || delay >= 10)
        delay = lastDelay;
    else
        lastDelay = delay;
    lastPts = p;
    if (syncToMaster) {
        // Differences smaller than one picture step, or 10 ms for very short steps, are left alone
        // so the delay does not jitter.
        double threshold = std::max(0.01, delay);
        // A gap of 10 s or more is not corrected at all, since stretching or skipping single
        // delays would not close it.
        if (std::fabs(diff) < 10) {
            if (diff <= -threshold)
                delay = 0;
            else if (diff >= threshold)
                delay = 2 * delay;
        }
    }
    return delay;
}

double TPlayback::VideoClock() {
    if (paused_) return videoCurrentPts_;
    double drift = videoCurrentPtsDrift_;
    if (drift != 0) return drift + Now();
    // Reached while the drift is still zero: the stream's start time, converted from microseconds,
    // stands in, or 0 when there is none.
    return startTime_ != AV_NOPTS_VALUE ? startTime_ / 1000000.0 : 0;
}

// externalClock_ is in seconds and was valid at externalClockTime_, which is in microseconds. The
// two must be set together, or the clock jumps.
double TPlayback::ExternalClock() {
    return externalClock_ + (ff::av_gettime() - externalClockTime_) * 0.000001;
}

// Type 0 follows audio, 1 follows video, and other values follow the external clock. When the
// chosen stream is absent the other stream's clock is used.
double TPlayback::MasterClock() {
    if (syncType_ == 1) return videoStream_ >= 0 ? VideoClock() : AudioClock();
    if (syncType_ == 0) return audioStream_ >= 0 ? AudioClock() : VideoClock();
    return ExternalClock();
}

// Empties a slot for reuse. Sub is reset after the free so that a second call finds nothing to
// release, and the zero text sizes force BlendSubPicture to lay the text out again.
void TPlayback::FreeSubPicture(TSubPicture& sp) {
    if (sp.Sub.num_rects || sp.Sub.rects) ff::avsubtitle_free(&sp.Sub);
    sp.Sub = AVSubtitle{};
    sp.Serial = 0;
    sp.Text.clear();
    sp.TextWidth = sp.TextHeight = sp.TextMinPixels = 0;
}

void TPlayback::RecordShown(double pts) {
    double drift = 0;
    // The drift is measured only while audio is the master and playing. Otherwise it stays 0 and
    // cannot raise the maximum.
    if (syncType_ == 0 && audioStream_ >= 0 && !paused_) drift = std::fabs(pts - AudioClock());
    std::lock_guard<std::mutex> g(player_.statsLock_);
    ++player_.stats_.Shown;
    // Drifts of 10 s and more are kept out of the maximum, though the picture still counts as
    // shown.
    if (drift < 10) player_.stats_.DriftMax = std::max(player_.stats_.DriftMax, drift);
}

// Frees the queue slots that are no longer needed at pts. After a change of subtitle stream the
// whole queue goes, otherwise at most the oldest entry per call. Waiters on subpqCond_ are woken
// whenever a slot comes free.
void TPlayback::ExpireSubPictures(double pts) {
    std::lock_guard<std::mutex> g(subpqLock_);
    if (subtitleStreamChanged_) {
        while (subpqSize_ > 0) {
            FreeSubPicture(subpq_[subpqRead_]);
            subpqRead_ = (subpqRead_ + 1) % 4;
            --subpqSize_;
        }
        subtitleStreamChanged_ = false;
        subpqCond_.notify_all();
    } else if (subpqSize_ > 0) {
        TSubPicture& sp = subpq_[subpqRead_];
        // Display times are milliseconds relative to the entry's Pts: Pts 10 with an end of 2500
        // expires once pts passes 12.5.
        bool expired = pts > sp.Pts + sp.Sub.end_display_time / 1000.0;
        // An entry that has not ended still gives way once the next one has started, so the queue
        // head is the one to draw.
        if (!expired && subpqSize_ > 1) {
            TSubPicture& next = subpq_[(subpqRead_ + 1) % 4];
            expired = pts > next.Pts + next.Sub.start_display_time / 1000.0;
        }
        if (expired) {
            FreeSubPicture(sp);
            subpqRead_ = (subpqRead_ + 1) % 4;
            --subpqSize_;
            subpqCond_.notify_all();
        }
    }
}

// A false timer only redraws. A true one takes the next due picture from the queue, discarding
// stale or late ones on the way, and puts it on screen. Returning early because a picture is held
// or not yet due also skips the position update.
void TPlayback::RefreshTimer(bool timer) {
    if (!timer) {
        // A redraw shows what is on screen again.
        DisplayCurrent();
        player_.PositionUpdate(this);
        return;
    }
    // Without video there is no picture queue to pace by, so each tick redraws the audio display.
    if (videoStream_ < 0) {
        if (audioStream_ < 0) return;
        DisplayCurrent();
        player_.PositionUpdate(this);
        return;
    }
    bool dropped = false;
    // Each pass handles one queued picture. Dropping one continues with the next, while showing
    // one or finding the queue empty ends the loop.
    for (;;) {
        std::unique_lock<std::mutex> l(pictqLock_);
        if (pictqSize_ == 0) break;
        double time = Now();
        TVideoPicture& vp = pictq_[pictqRead_];
        // A paused playback holds its pictures, except the one it was asked to
        // show. A picture from before the last seek goes unseen; that is read
        // last, so a seek that ends meanwhile still counts.
        const bool hold = paused_ && (!showWhilePaused_ || seekReq_);
        // A picture decoded before the last finished seek has a smaller serial. It is dropped even
        // while paused and without waiting for its target time.
        const bool forceDrop = vp.SeekSerial < seekDoneSerial_.load();
        if (hold && !forceDrop) return;
        if (!forceDrop && time < vp.TargetClock) return;
        // The clock is moved before the drop decision, so VideoClock follows dropped pictures too.
        videoCurrentPts_ = vp.Pts;
        videoCurrentPtsDrift_ = vp.Pts - time;
        videoCurrentPos_ = vp.Pos;
        // The time by which this picture should have been replaced. With no successor queued it is
        // estimated from how far videoClock_ lies ahead of this pts: a target of 100 with pts 5
        // and videoClock_ 5.04 gives 100.04.
        double nextTarget = pictqSize_ > 1 ? pictq_[(pictqRead_ + 1) % kPictSlots].TargetClock
                                           : vp.TargetClock + videoClock_ - vp.Pts;
        // Late pictures are dropped while playing; a paused playback shows the one it holds.
        if ((player_.FrameDrop && time > nextTarget && !isCapture_ && !paused_) || forceDrop) {
            skipFramesFactor_ = skipFramesFactor_ * 1.05;
            // The only queued picture is kept although late, until it is more than half a second
            // past its end. Otherwise slow decoding would leave nothing to show.
            if (pictqSize_ > 1 || time > nextTarget + 0.5 || forceDrop) {
                pictqRead_ = (pictqRead_ + 1) % kPictSlots;
                --pictqSize_;
                pictqCond_.notify_all();
                dropped = true;
                // Released before statsLock_ is taken, so the two locks are never nested here.
                l.unlock();
                // Pictures discarded because of a seek are not late, so the statistics leave them
                // out.
                if (!forceDrop) {
                    std::lock_guard<std::mutex> g(player_.statsLock_);
                    ++player_.stats_.DroppedLate;
                }
                continue;
            }
        }
        double pts = vp.Pts;
        // Swapping hands the new picture to the screen without copying pixels and returns the old
        // one to the slot, where it can be reused if its size still fits.
        std::swap(vp.Overlay, screen_.Overlay);
        screen_.Pts = vp.Pts;
        screen_.Pos = vp.Pos;
        screen_.Width = vp.Width;
        screen_.Height = vp.Height;
        screen_.SarNum = vp.SarNum;
        screen_.SarDen = vp.SarDen;
        // The new picture has no subtitle drawn into it, so VideoImageDisplay must blend again.
        screen_.SubBlended = 0;
        // The slot now holds the previous screen picture, or none.
        if (!vp.Overlay || vp.Overlay->Width() != vp.Width || vp.Overlay->Height() != vp.Height)
            vp.Overlay.reset();
        pictqRead_ = (pictqRead_ + 1) % kPictSlots;
        --pictqSize_;
        pictqCond_.notify_all();
        // The lock must go before DisplayCurrent, since OpenVideoSurface and VideoImageDisplay
        // lock pictqLock_ themselves and a std::mutex cannot be locked twice by one thread.
        l.unlock();
        // The request to show a picture while paused is used up by one picture. Left set, the
        // paused playback would go on playing.
        if (paused_) showWhilePaused_ = false;

        // Done before drawing, so a subtitle that has ended is not blended into this picture.
        if (subtitleStream_ >= 0) ExpireSubPictures(pts);
        DisplayCurrent();
        RecordShown(pts);
        break;
    }
    if (!dropped) player_.PositionUpdate(this);
}

void TPlayback::DisplayCurrent() {
    if (!screenOpen_) OpenVideoSurface(false);
    // With showAudio_ set, the audio display takes the place of the video even when a video stream
    // exists.
    if (audioStream_ >= 0 && showAudio_ != 0)
        VideoAudioDisplay();
    else if (videoStream_ >= 0)
        VideoImageDisplay();
}

// The size comes from the full-screen setting, then the window setting, then the size in
// sinkWidth_ and sinkHeight_, and last 640 x 480. Returns 0 on success or when nothing changes,
// and -1 without a display or when the mode is refused.
int TPlayback::OpenVideoSurface(bool forced) {
    IPlayerDisplay* display = player_.ScreenHandle;
    if (!display) return -1;
    int w, h;
    if (player_.FullScreen && player_.FullScreenWidth > 0) {
        w = player_.FullScreenWidth;
        h = player_.FullScreenHeight;
    } else if (!player_.FullScreen && player_.ScreenWidth > 0) {
        w = player_.ScreenWidth;
        h = player_.ScreenHeight;
    } else {
        std::lock_guard<std::mutex> g(pictqLock_);
        w = sinkWidth_ > 0 ? sinkWidth_ : 640;
        h = sinkWidth_ > 0 ? sinkHeight_ : 480;
    }
    // Avoids setting the mode again for an unchanged size unless the caller forces it.
    if (!forced && screenOpen_ && w == width_ && h == height_) return 0;
    if (!display->SetMode(w, h, player_.FullScreen)) {
        player_.Report("SDL: could not set video mode.", false);
        return -1;
    }
    display->SetCaption("FFPlayer");
    // Recorded only after SetMode succeeds, so a refused mode leaves the previous size in force.
    width_ = w;
    height_ = h;
    screenOpen_ = true;
    return 0;
}

// Creates the picture for the slot at pictqWrite_. The size is read under the lock, the picture is
// allocated outside it, and the result is stored under it again.
void TPlayback::AllocatePicture() {
    OpenVideoSurface(false);
    int w, h;
    TVideoPicture* vp;
    {
        std::lock_guard<std::mutex> g(pictqLock_);
        vp = &pictq_[pictqWrite_];
        w = vp->Width;
        h = vp->Height;
    }
    // The slot is not on screen and the video thread waits for it.
    std::unique_ptr<TYuvPicture> pic = player_.ScreenHandle->AllocPicture(w, h);
    std::lock_guard<std::mutex> g(pictqLock_);
    vp->Overlay = std::move(pic);
    // Set even when AllocPicture returned null, and together with Overlay under one lock, so the
    // woken thread sees a finished result either way.
    vp->Allocated = true;
    pictqCond_.notify_all();
}

void TPlayback::Resized(int width, int height) {
    if (width <= 0 || height <= 0 || !player_.ScreenHandle) return;
    if (!player_.ScreenHandle->SetMode(width, height, false)) {
        player_.Report("SDL: could not set video mode.", false);
        return;
    }
    // Remembered so that a later OpenVideoSurface picks this size again instead of the picture's.
    player_.ScreenWidth = width;
    player_.ScreenHeight = height;
    width_ = width;
    height_ = height;
    screenOpen_ = true;
    // While paused no new picture arrives to repaint the resized surface, so it is drawn now.
    if (paused_) DisplayCurrent();
}

void TPlayback::PaintIfPaused() { DisplayCurrent(); }

// Blends a palette bitmap into the picture. data[0] holds one index per pixel, and data[1] holds
// entries with alpha in the top byte, then Y, U and V.
void TPlayback::BlendSubtitle(TYuvPicture& pic, const AVSubtitleRect& rect) {
    const int W = pic.Width(), H = pic.Height();
    int w = std::clamp(rect.w, 0, W), h = std::clamp(rect.h, 0, H);
    // A rectangle reaching past the border is moved inside, not cut: x 700 with width 100 in a 720
    // wide picture starts at 620.
    int x0 = std::clamp(rect.x, 0, W - w), y0 = std::clamp(rect.y, 0, H - h);
    const auto* pal = reinterpret_cast<const uint32_t*>(rect.data[1]);
    const uint8_t* idx = rect.data[0];
    if (!pal || !idx) return;
    auto entry = [&](int x, int y) { return pal[idx[y * rect.linesize[0] + x]]; };
    for (int y = 0; y < h; ++y) {
        uint8_t* row = pic.Plane(0) + (y0 + y) * pic.Pitch(0) + x0;
        for (int x = 0; x < w; ++x) {
            uint32_t e = entry(x, y);
            int a = e >> 24, Y = (e >> 16) & 0xff;
            // Plain alpha mixing in integers: luma 16 under 235 at alpha 128 becomes (127 * 16 +
            // 128 * 235) / 255 = 125.
            row[x] = static_cast<uint8_t>(((255 - a) * row[x] + a * Y) / 255);
        }
    }
    // Chroma: one sample per 2 x 2 block, from the pixels of the rectangle in it.
    for (int by = (y0 & ~1); by < y0 + h; by += 2) {
        for (int bx = (x0 & ~1); bx < x0 + w; bx += 2) {
            int count = 0, sumA = 0, sumU = 0, sumV = 0;
            for (int y = by; y < by + 2; ++y)
                for (int x = bx; x < bx + 2; ++x) {
                    if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h) continue;
                    uint32_t e = entry(x - x0, y - y0);
                    int a = e >> 24;
                    // Colours are weighted by alpha so that transparent pixels do not tint the
                    // block. With one opaque pixel of U 200 and one clear pixel of U 0, the colour
                    // stays 200 and only the cover halves to 127.
                    sumA += a;
                    sumU += a * ((e >> 8) & 0xff);
                    sumV += a * (e & 0xff);
                    ++count;
                }
            if (!count) continue;
            // A rectangle covers 1, 2 or 4 pixels of a block, never 3, so the mean alpha needs
            // only a shift.
            int s = count == 4 ? 2 : count == 2 ? 1 : 0;
            int a = sumA >> s;
            uint8_t* u = pic.Plane(1) + (by / 2) * pic.Pitch(1) + bx / 2;
            uint8_t* v = pic.Plane(2) + (by / 2) * pic.Pitch(2) + bx / 2;
            // The alpha-weighted sums over the block divided by its alpha sum.
            int ua = sumA ? sumU / sumA : 0, va = sumA ? sumV / sumA : 0;
            *u = static_cast<uint8_t>(((255 - a) * *u + a * ua) / 255);
            *v = static_cast<uint8_t>(((255 - a) * *v + a * va) / 255);
        }
    }
}

// Joins the texts of all rectangles by place and renders one image per place. Rectangles without
// usable text are skipped, and a block that cannot be rendered is left out. The missing-font
// message appears once per playback.
void TPlayback::LayOutText(const AVSubtitle& sub, int width, int height, int minPixels,
                           std::vector<TTextImage>& out) {
    out.clear();
    // The events of one place are stacked as one block so they do not overlap.
    TSubtitleText byPlace[3] = {
        {TTextPlace::Bottom, {}}, {TTextPlace::Middle, {}}, {TTextPlace::Top, {}}};
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        TSubtitleText t;
        if (r->type == SUBTITLE_ASS)
            t = PlainSubtitleText(AssEventText(r->ass));
        else if (r->type == SUBTITLE_TEXT && r->text)
            t.Text = r->text;
        if (t.Text.empty()) continue;
        // The enum value is the index, so byPlace must be listed in the order of TTextPlace.
        std::string& block = byPlace[static_cast<int>(t.Place)].Text;
        block += (block.empty() ? "" : "\n") + t.Text;
    }
    for (const TSubtitleText& t : byPlace) {
        if (t.Text.empty()) continue;
        TTextImage image;
        if (RenderSubtitleText(t, width, height, image, minPixels))
            out.push_back(std::move(image));
        else if (!SubtitleFontCovers(U'A') && !fontWarned_.exchange(true))
            player_.Report("no font to draw text subtitles", false);
    }
}

void TPlayback::BlendSubPicture(TYuvPicture& pic, TSubPicture& sp, int minPixels) {
    // Format 0 means bitmap rectangles, which need no text layout.
    if (sp.Sub.format == 0) {
        for (unsigned i = 0; i < sp.Sub.num_rects; ++i) BlendSubtitle(pic, *sp.Sub.rects[i]);
        return;
    }
    // Laid out ahead by the subtitle thread; again when the picture's size or
    // the size it is shown at differs.
    if (sp.TextWidth != pic.Width() || sp.TextHeight != pic.Height() ||
        sp.TextMinPixels != minPixels) {
        LayOutText(sp.Sub, pic.Width(), pic.Height(), minPixels, sp.Text);
        sp.TextWidth = pic.Width();
        sp.TextHeight = pic.Height();
        sp.TextMinPixels = minPixels;
    }
    for (const TTextImage& image : sp.Text) BlendTextImage(pic, image);
}

// Draws the shown picture letterboxed, after blending the current subtitle into its pixels.
void TPlayback::VideoImageDisplay() {
    TYuvPicture* overlay;
    int pw, ph, sarNum, sarDen;
    double pts;
    {
        // Only the fields are copied under the lock, so pictqLock_ is free again before subpqLock_
        // is taken and the picture is drawn.
        std::lock_guard<std::mutex> g(pictqLock_);
        TVideoPicture* vp = ShownSlot();
        if (!vp || !vp->Overlay) return;
        overlay = vp->Overlay.get();
        pw = vp->Width;
        ph = vp->Height;
        sarNum = vp->SarNum;
        sarDen = vp->SarDen;
        pts = vp->Pts;
    }
    double aspect = DisplayAspect(player_.AspectRatio(), width_, height_, pw, ph, sarNum, sarDen);
    TRect r = LetterBox(aspect, width_, height_, xLeft_, yTop_);
    if (subtitleStream_ >= 0) {
        // Text shown smaller than its picture keeps letters of kMinScreenPixels.
        constexpr int kMinScreenPixels = 12;
        // Scales the minimum up to picture pixels, rounding up. A 1080 line picture shown 270 high
        // needs 48 pixel letters to appear as 12. At full size or larger it is 0, meaning no
        // minimum.
        const int minPixels = r.H > 0 && r.H < ph ? (kMinScreenPixels * ph + r.H - 1) / r.H : 0;
        subMinPixels_ = minPixels;
        std::lock_guard<std::mutex> g(subpqLock_);
        if (subpqSize_ > 0) {
            TSubPicture& sp = subpq_[subpqRead_];
            // Blending changes the picture itself, so a redraw must not repeat it, or translucent
            // parts would grow denser each time. The serial remembers which subtitle is already
            // in.
            if (pts >= sp.Pts + sp.Sub.start_display_time / 1000.0 &&
                screen_.SubBlended != sp.Serial) {
                overlay->Lock();
                BlendSubPicture(*overlay, sp, minPixels);
                overlay->Unlock();
                screen_.SubBlended = sp.Serial;
            }
        }
    }
    player_.ScreenHandle->ShowPicture(*overlay, r);
}

// Finds the ring index where the display starts reading, behind the write position by about what
// is still unplayed. dataUsed is the number of frames to be drawn. The caller holds sampleLock_.
int TPlayback::AudioDisplayStart(const int16_t* s, int dataUsed, bool waves) {
    // Paused, the picture stays where it was.
    if (paused_) return lastIStart_;
    const int channels = audioChannels_;
    int delay = (audioBufSize_ - audioBufIndex_) / (2 * channels);
    int64_t last = player_.lastAudioCallback_;
    // Audio handed over at the last callback has been playing since, so the frames played in the
    // meantime are taken off.
    if (last) delay -= static_cast<int>(audioRate_ * (ff::av_gettime() - last) / 1000000);
    delay += 2 * dataUsed;
    // The start lies at least dataUsed frames back, so the drawing does not run past the newest
    // sample.
    if (delay < dataUsed) delay = dataUsed;
    int iStart = Mod(sampleArrayIndex_ - delay * channels, kSampleArraySize);
    if (waves) {
        // Waves start at a rising zero crossing, so they stand still.
        int best = INT_MIN;
        int x = iStart;
        for (int i = 0; i < 1000; i += channels) {
            int idx = Mod(x - i, kSampleArraySize);
            int a = s[idx];
            int b = s[(idx + 4 * channels) % kSampleArraySize];
            int c = s[(idx + 5 * channels) % kSampleArraySize];
            int d = s[(idx + 9 * channels) % kSampleArraySize];
            int score = a - d;
            // A negative xor means the signs of b and c differ, so the signal crosses zero between
            // them. Of those crossings the one with the largest a - d wins.
            if (best < score && (b ^ c) < 0) {
                best = score;
                iStart = idx;
            }
        }
    }
    lastIStart_ = iStart;
    return iStart;
}

void TPlayback::DrawAudioWaves(IPlayerDisplay& display, const int16_t* s, int iStart, int sw,
                               int sh) {
    const int channels = audioChannels_;
    const uint32_t white = Rgb(255, 255, 255);
    display.Fill({xLeft_, yTop_, sw, sh}, Rgb(0, 0, 0));
    int h = sh / channels;
    // Full scale takes 45 percent of a channel's band on each side of its middle line: a band of
    // 240 rows gives 108, so the wave stays within it.
    int h2 = (h * 9) / 20;
    for (int ch = 0; ch < channels; ++ch) {
        int i = iStart + ch;
        int y1 = yTop_ + ch * h + h / 2;
        for (int x = 0; x < sw; ++x) {
            int y = (s[i % kSampleArraySize] * h2) >> 15;
            if (y < 0)
                display.Fill({xLeft_ + x, y1 + y, 1, -y}, white);
            else
                display.Fill({xLeft_ + x, y1, 1, y}, white);
            i += channels;
            if (i >= kSampleArraySize) i -= kSampleArraySize;
        }
    }
    for (int ch = 1; ch < channels; ++ch) display.Fill({xLeft_, yTop_ + ch * h, sw, 1}, white);
    display.Update({xLeft_, yTop_, sw, sh});
}

// Draws waves over the whole area in mode 1. In the other modes it draws one column of a scrolling
// spectrum per call.
void TPlayback::VideoAudioDisplay() {
    IPlayerDisplay* display = player_.ScreenHandle;
    const int sw = width_, sh = height_;
    if (!display || sw <= 0 || sh <= 0 || audioChannels_ <= 0) return;
    int bits = 1;
    while ((1 << bits) < 2 * sh) ++bits;
    // Half the smallest power of two that holds 2 * sh. A height of 480 gives 10 bits and 512
    // bins, so each row of the surface has a bin to read.
    const int nbFreq = 1 << (bits - 1);
    int channels = audioChannels_;
    const int mode = showAudio_;
    std::lock_guard<std::mutex> g(sampleLock_);
    const int16_t* s = sampleArray_.data();
    const int iStart = AudioDisplayStart(s, mode == 1 ? sw : 2 * nbFreq, mode == 1);
    if (mode == 1) {
        DrawAudioWaves(*display, s, iStart, sw, sh);
        return;
    }
    // The buffers and the colouring hold two channels, so further ones are ignored.
    channels = std::min(channels, 2);
    if (bits != txBits_) {
        tx_.reset();
        float scale = 1.0f;
        AVTXContext* tx = nullptr;
        if (ff::av_tx_init(&tx, &txFn_, AV_TX_FLOAT_RDFT, 0, 2 * nbFreq, &scale, AV_TX_UNALIGNED) <
            0) {
            // bits is never 0, so the next call tries again to create the transform.
            txBits_ = 0;
            return;
        }
        tx_.reset(tx);
        txBits_ = bits;
        txIn_.assign(static_cast<size_t>(4) * nbFreq, 0);
        // A real transform of 2 * nbFreq samples yields nbFreq + 1 complex bins per channel.
        txOut_.assign(static_cast<size_t>(2) * (nbFreq + 1), AVComplexFloat{0, 0});
    }
    for (int ch = 0; ch < channels; ++ch) {
        float* in = txIn_.data() + ch * 2 * nbFreq;
        int i = iStart + ch;
        for (int x = 0; x < 2 * nbFreq; ++x) {
            // A parabolic window: 0 at the first sample and 1 in the middle. It fades the ends so
            // that the cut does not smear the spectrum.
            double w = (x - nbFreq) * (1.0 / nbFreq);
            in[x] = static_cast<float>(s[i % kSampleArraySize] * (1 - w * w));
            // Steps by the real channel count, since the ring interleaves all channels even when
            // only two are drawn.
            i += audioChannels_;
            if (i >= kSampleArraySize) i -= kSampleArraySize;
        }
        txFn_(tx_.get(), txOut_.data() + ch * (nbFreq + 1), in, sizeof(float));
    }
    const double w = 1 / std::sqrt(double(nbFreq));
    for (int y = 0; y < sh; ++y) {
        const AVComplexFloat& c0 = txOut_[y];
        // Mono reads the same bins twice, so both values are equal and the column comes out grey.
        const AVComplexFloat& c1 = txOut_[(channels > 1 ? nbFreq + 1 : 0) + y];
        int a = static_cast<int>(std::sqrt(w * std::sqrt(c0.re * c0.re + c0.im * c0.im)));
        int b = static_cast<int>(std::sqrt(w * std::sqrt(c1.re * c1.re + c1.im * c1.im)));
        a = std::min(a, 255);
        b = std::min(b, 255);
        display->Fill({xPos_, yTop_ + sh - y, 1, 1}, Rgb(a, b, (a + b) / 2));
    }
    display->Update({xPos_, yTop_, 1, sh});
    // Moves one column to the right per call and starts again at the left edge.
    if (++xPos_ >= xLeft_ + sw) xPos_ = xLeft_;
}

}  // namespace zv
