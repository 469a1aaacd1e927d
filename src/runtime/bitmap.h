// Platform-neutral bitmap and the bridge between decoded pictures and bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "runtime/handles.h"

namespace zv {

// Pixel layouts, matching library formats BGR8, BGR555LE, BGR565LE, BGR24, BGRA.
enum class TPixelBits { pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// Top-down rows, stride aligned to 4 bytes.
class TBitmap {
  public:
    TBitmap(int width, int height, TPixelBits format);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    TPixelBits Format() const { return format_; }
    int BitsPerPixel() const { return BitsOf(format_); }
    // Storage bits of a layout (15-bit pixels take 16) and the padded row size.
    static int BitsOf(TPixelBits format);
    static int StrideFor(int width, TPixelBits format);
    uint8_t* Data() { return data_.get(); }
    const uint8_t* Data() const { return data_.get(); }
    uint8_t* ScanLine(int y) { return data_.get() + static_cast<size_t>(y) * stride_; }
    // Held while drawing on the bitmap from another thread.
    std::mutex& CanvasLock() { return canvas_; }

  private:
    int width_, height_, stride_;
    TPixelBits format_;
    std::unique_ptr<uint8_t[]> data_;
    std::mutex canvas_;
};

// Description of the current picture, the way the hooks hand it on.
struct TBitmapInfo {
    int type = 0;
    int width = 0;
    int height = 0;
    int widthBytes = 0;
    int planes = 1;
    int bitsPixel = 0;
    uint8_t* bits = nullptr;
};

// One per decoder, player or hook user; used from one thread.
class TFrameBitmapBridge {
  public:
    explicit TFrameBitmapBridge(int bits = 24);
    ~TFrameBitmapBridge();
    TFrameBitmapBridge(const TFrameBitmapBridge&) = delete;
    TFrameBitmapBridge& operator=(const TFrameBitmapBridge&) = delete;

    // Frees bitmap, buffer and scalers; bits from the table (8, 15, 16, 24, 32;
    // anything else counts as 24).
    void Reset(int bits);
    int Bits() const { return bits_; }  // stored bits: 15 is stored as 16
    AVPixelFormat PixelFormat() const { return pixFmt_; }
    TPixelBits BitmapFormat() const { return bmpFmt_; }

    // Converts a picture into the bridge format (when the format differs, the
    // width or height is odd, or the rows are not 4-byte padded) and, unless
    // withoutBitmap, copies it into the bitmap. False when no scaler is had.
    bool FrameToBitmap(const uint8_t* const data[4], const int linesize[4], AVPixelFormat srcFmt,
                       int width, int height, bool withoutBitmap = false);
    // Converts the current picture back into dst (bicubic).
    bool BitmapToFrame(uint8_t* const dst[4], const int dstLinesize[4], AVPixelFormat dstFmt,
                       int width, int height);
    // Copies the bitmap's rows back into the current picture (after drawing on it).
    // False (nothing copied) without a picture or a bitmap of the picture's size.
    bool CopyBitmapToPicture();

    TBitmap* GetBitmap() { return bitmap_.get(); }
    const TBitmapInfo& Info() const { return info_; }
    uint8_t* const* PictureData() { return pic_; }
    const int* PictureLinesize() const { return picLinesize_; }
    int PictureWidth() const { return picWidth_; }
    int PictureHeight() const { return picHeight_; }

  private:
    int bits_ = 24;
    AVPixelFormat pixFmt_ = AV_PIX_FMT_BGR24;
    TPixelBits bmpFmt_ = TPixelBits::pf24bit;
    std::unique_ptr<TBitmap> bitmap_;
    TMemoryHandle<uint8_t> buffer_;
    int bufferSize_ = 0;
    uint8_t* bufPic_[4] = {};
    int bufLinesize_[4] = {};
    TScalerHandle toBitmap_;
    TScalerHandle toFrame_;
    uint8_t* pic_[4] = {};  // the current picture
    int picLinesize_[4] = {};
    int picWidth_ = 0, picHeight_ = 0;
    TBitmapInfo info_;
};

}  // namespace zv
