#include "runtime/bitmap.h"

#include <cstring>
#include <stdexcept>

#include "runtime/ffapi.h"

namespace zv {

int TBitmap::BitsOf(TPixelBits format) {
    switch (format) {
        case TPixelBits::pf8bit:
            return 8;
        case TPixelBits::pf15bit:
        case TPixelBits::pf16bit:
            return 16;
        case TPixelBits::pf24bit:
            return 24;
        case TPixelBits::pf32bit:
            return 32;
    }
    return 24;
}

// Rounds the row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes. The product is 64-bit because width times bits can exceed an int before the
// division.
int TBitmap::StrideFor(int width, TPixelBits format) {
    return static_cast<int>((static_cast<int64_t>(width) * BitsOf(format) + 31) / 32 * 4);
}

TBitmap::TBitmap(int width, int height, TPixelBits format)
    : width_(width), height_(height), stride_(0), format_(format) {
    // Checked before the allocation, where a negative height would turn into a huge size_t. Zero
    // is accepted and gives a bitmap without pixels.
    if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
    stride_ = StrideFor(width, format);
    // Value-initialised: a new bitmap starts all zero.
    data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(stride_) * static_cast<size_t>(height));
}

namespace {

struct BitsEntry {
    int stored;
    AVPixelFormat pixFmt;
    TPixelBits bitmap;
};

BitsEntry LookUp(int bits) {
    switch (bits) {
        case 8:
            return {8, AV_PIX_FMT_BGR8, TPixelBits::pf8bit};
        case 15:
            return {16, AV_PIX_FMT_BGR555LE, TPixelBits::pf15bit};
        case 16:
            return {16, AV_PIX_FMT_BGR565LE, TPixelBits::pf16bit};
        case 32:
            return {32, AV_PIX_FMT_BGRA, TPixelBits::pf32bit};
        default:
            return {24, AV_PIX_FMT_BGR24, TPixelBits::pf24bit};
    }
}

}  // namespace

TFrameBitmapBridge::TFrameBitmapBridge(int bits) { Reset(bits); }

TFrameBitmapBridge::~TFrameBitmapBridge() { Reset(bits_); }

void TFrameBitmapBridge::Reset(int bits) {
    bitmap_.reset();
    buffer_.reset();
    bufferSize_ = 0;
    toBitmap_.reset();
    toFrame_.reset();

    const BitsEntry e = LookUp(bits);
    bits_ = e.stored;
    pixFmt_ = e.pixFmt;
    bmpFmt_ = e.bitmap;

    for (int i = 0; i < 4; ++i) {
        bufPic_[i] = pic_[i] = nullptr;
        bufLinesize_[i] = picLinesize_[i] = 0;
    }
    picWidth_ = picHeight_ = 0;
    info_ = TBitmapInfo{};
}

bool TFrameBitmapBridge::FrameToBitmap(const uint8_t* const data[4], const int linesize[4],
                                       AVPixelFormat srcFmt, int width, int height,
                                       bool withoutBitmap) {
    // No current picture until this one is in place: the buffer may move below.
    for (int i = 0; i < 4; ++i) {
        pic_[i] = nullptr;
        picLinesize_[i] = 0;
    }
    picWidth_ = picHeight_ = 0;
    info_ = TBitmapInfo{};
    if (!data || !linesize || !data[0] || width <= 0 || height <= 0) return false;

    if (!withoutBitmap && (!bitmap_ || bitmap_->Width() != width || bitmap_->Height() != height ||
                           bitmap_->Format() != bmpFmt_)) {
        bitmap_ = std::make_unique<TBitmap>(width, height, bmpFmt_);
    }

    const bool convert = srcFmt != pixFmt_ || (width & 1) || (height & 1) ||
                         linesize[0] != TBitmap::StrideFor(width, bmpFmt_);
    if (convert) {
        int size = ff::av_image_get_buffer_size(pixFmt_, width, height, 1);
        if (size < 0) return false;
        // The scaler's fast packed-RGB writers store whole vectors: the last
        // row runs past its end (by 16 bytes at 360 pixels of BGR24).
        size += size / height + 64;
        if (!buffer_ || bufferSize_ < size) {
            buffer_.reset();  // before the larger one is taken
            buffer_.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size))));
            bufferSize_ = buffer_ ? size : 0;
            if (!buffer_) return false;
        }
        ff::av_image_fill_arrays(bufPic_, bufLinesize_, buffer_.get(), pixFmt_, width, height, 1);
        // The scaler asserts on formats it does not know; refuse those here.
        if (!ff::sws_isSupportedInput(srcFmt)) return false;
        // Those writers also go in steps of 8 pixels and, in rows as long as
        // the picture, leave the pixels after the last whole step unwritten (a
        // 180-pixel row lost 4): such widths take the exact path.
        const int flags = SWS_BICUBIC | (width % 8 ? SWS_ACCURATE_RND : 0);
        // The cached call frees the context it does not keep.
        toBitmap_.reset(ff::sws_getCachedContext(toBitmap_.release(), width, height, srcFmt, width,
                                                 height, pixFmt_, flags, nullptr, nullptr,
                                                 nullptr));
        if (!toBitmap_) return false;
        ff::sws_scale(toBitmap_.get(), data, linesize, 0, height, bufPic_, bufLinesize_);
        for (int i = 0; i < 4; ++i) {
            pic_[i] = bufPic_[i];
            picLinesize_[i] = bufLinesize_[i];
        }
    } else {
        // Already in the bitmap's layout: the caller's picture itself becomes current.
        for (int i = 0; i < 4; ++i) {
            pic_[i] = const_cast<uint8_t*>(data[i]);
            picLinesize_[i] = linesize[i];
        }
    }
    picWidth_ = width;
    picHeight_ = height;

    info_.type = 0;
    info_.width = width;
    info_.height = height;
    info_.widthBytes = picLinesize_[0];
    info_.planes = 1;
    info_.bitsPixel = bits_;
    info_.bits = pic_[0];

    if (!withoutBitmap) {
        std::lock_guard<std::mutex> lock(bitmap_->CanvasLock());
        for (int y = 0; y < height; ++y) {
            std::memcpy(bitmap_->ScanLine(y), pic_[0] + static_cast<ptrdiff_t>(y) * picLinesize_[0],
                        static_cast<size_t>(picLinesize_[0]));
        }
    }
    return true;
}

bool TFrameBitmapBridge::BitmapToFrame(uint8_t* const dst[4], const int dstLinesize[4],
                                       AVPixelFormat dstFmt, int width, int height) {
    if (!pic_[0] || !dst || !dstLinesize || width <= 0 || height <= 0) return false;
    if (!ff::sws_isSupportedOutput(dstFmt)) return false;
    toFrame_.reset(ff::sws_getCachedContext(toFrame_.release(), picWidth_, picHeight_, pixFmt_,
                                            width, height, dstFmt, SWS_BICUBIC, nullptr, nullptr,
                                            nullptr));
    if (!toFrame_) return false;
    ff::sws_scale(toFrame_.get(), pic_, picLinesize_, 0, picHeight_, dst, dstLinesize);
    return true;
}

bool TFrameBitmapBridge::CopyBitmapToPicture() {
    // A bitmap of another size (left from an earlier picture) would overrun the rows.
    if (!pic_[0] || !bitmap_ || bitmap_->Width() != picWidth_ || bitmap_->Height() != picHeight_ ||
        bitmap_->Format() != bmpFmt_)
        return false;
    std::lock_guard<std::mutex> lock(bitmap_->CanvasLock());
    for (int y = 0; y < picHeight_; ++y) {
        // Uses the picture's row length, as FrameToBitmap did, so bitmap padding that the picture
        // lacks is not written over its next row.
        std::memcpy(pic_[0] + static_cast<ptrdiff_t>(y) * picLinesize_[0], bitmap_->ScanLine(y),
                    static_cast<size_t>(picLinesize_[0]));
    }
    return true;
}

}  // namespace zv
