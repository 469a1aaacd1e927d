// The progress report line and the final statistics.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/control.h"
#include "engine/encoder_close.h"
#include "engine/engine_util.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/text.h"

namespace zv {

// Length of one picture in microseconds, from the first video output with a usable rate, or -1
// when none has one. The rate is looked up in turn as the stream's average, its r_frame_rate, then
// the encoder's: 30000/1001 gives 33367.
int64_t TTranscoder::PictureTime() const {
    for (const auto& p : osts_) {
        const TOutputStream& ost = *p;
        if (ost.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        AVRational rate = ost.st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = ost.st->r_frame_rate;
        if ((rate.num <= 0 || rate.den <= 0) && ost.encodingNeeded && ost.primary->enc)
            rate = ost.primary->enc->framerate;
        if (rate.num > 0 && rate.den > 0) return ff::av_rescale(1000000, rate.den, rate.num);
    }
    return -1;
}

// Length of one audio frame in microseconds: 1024 samples at 48000 Hz give 21333. The first audio
// output alone decides, so an unknown frame size or sample rate there gives -1 without trying
// later streams.
int64_t TTranscoder::SoundFrameTime() const {
    for (const auto& p : osts_) {
        const TOutputStream& ost = *p;
        const AVCodecParameters* par = ost.st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        int samples = par->frame_size;
        int rate = par->sample_rate;
        // When the sound is encoded here, the open encoder's values replace those of the stream's
        // parameters.
        if (ost.encodingNeeded && ost.primary->enc) {
            samples = ost.primary->enc->frame_size;
            rate = ost.primary->enc->sample_rate;
        }
        return samples > 0 && rate > 0 ? ff::av_rescale(1000000, samples, rate) : -1;
    }
    return -1;
}

// Builds one line from the streams marked for reporting, then hands the figures to the progress
// callback or the log. The last call also stores the end times in Control and logs the size
// totals. Needs at least one output file.
void TTranscoder::PrintReport(bool isLast, int fileIndex) {
    AVFormatContext* oc = t_.OutputFiles[0]->Context;
    int64_t totalSize = 0;
    if (oc->pb) {
        // An output that cannot tell its size gives zero or an error here, so the write position
        // stands in; with neither, the size counts as 0.
        totalSize = ff::avio_size(oc->pb);
        if (totalSize <= 0) totalSize = AvioPosition(oc->pb);
        if (totalSize < 0) totalSize = 0;
    }
    std::string buf;
    buf.reserve(1024);
    bool vid = false;
    int frameNumber = 0, fps = 0;
    float q = 0;
    double t = 1e10;
    const double elapsed = (Now() - loopStart_) / 1000000.0;
    for (auto& p : osts_) {
        TOutputStream& ost = *p;
        if (!ost.report) continue;
        // The kind is taken from the source stream that feeds this output.
        const AVMediaType type = ists_[ost.sourceIndex]->st->codecpar->codec_type;
        // Only video qualities are read: other encoders are on another stage.
        const float oq = type != AVMEDIA_TYPE_VIDEO ? 0.0f
                         : ost.encodingNeeded       ? ost.primary->lastQuality / 118.0f
                                                    : -1.0f;
        // The first reported video stream supplies the frame count, fps and q that the callback
        // gets; further ones add only their q to the line.
        if (!vid && type == AVMEDIA_TYPE_VIDEO) {
            frameNumber = static_cast<int>(ost.reportFrames);
            // Until that stream has a picture the whole report is dropped, callback and final
            // figures included.
            if (frameNumber == 0) return;
            q = oq;
            // Stays 0 through the first second, where the average would jump about; after that it
            // is rounded, so 299 pictures in 10 s show as 30.
            fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
            buf += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
            if (isLast) buf += "L";
            if (t_.QpHistogram) {
                int qp = static_cast<int>(std::lround(q));
                if (qp >= 0 && qp < 52) qpHistogram_[qp]++;
                // One hex digit per value, the rounded log2 of its count plus one: 7 hits print 3,
                // none print 0.
                for (int j = 0; j < 32; ++j)
                    buf +=
                        Format("%X", static_cast<int>(std::lround(std::log2(qpHistogram_[j] + 1))));
            }
            if (ost.encodingNeeded && (ost.primary->enc->flags & AV_CODEC_FLAG_PSNR) &&
                ost.primary->hasError) {
                const AVCodecContext* enc = ost.primary->enc;
                const char types[3] = {'Y', 'U', 'V'};
                double errSum = 0, scaleSum = 0;
                buf += "PSNR=";
                for (int j = 0; j < 3; ++j) {
                    // The largest possible squared error of an 8-bit plane. An error of a
                    // thousandth of it comes out as 30 dB.
                    double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
                    // The chroma planes are counted at a quarter of the luma samples, as in 4:2:0.
                    if (j) scale /= 4;
                    const double err = static_cast<double>(ost.primary->lastError[j]);
                    errSum += err;
                    scaleSum += scale;
                    buf += Format("%c:%2.2f ", types[j], -10.0 * std::log10(err / scale));
                }
                buf += Format("*:%2.2f ", -10.0 * std::log10(errSum / scaleSum));
            }
            vid = true;
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            buf += Format("q=%2.1f ", oq);
        }
        // The reported time is that of the stream furthest behind; streams still at 0 are passed
        // over.
        if (ost.outTime > 0 && ost.outTime < t) t = ost.outTime;
    }
    // Pictures encoded but none written yet (an encoder's delay): no time
    // reached, rather than the search's start value.
    if (t == 1e10) t = 0;
    // Keeps the bitrate's divisor above zero.
    if (t < 0.01) t = 0.01;

    if (t_.OnProgress || t_.Verbose > 0 || isLast) {
        // Bytes to kbit/s: 1,000,000 bytes over 8 s are 1000.
        const double bitrate = totalSize * 8 / t / 1000.0;
        buf +=
            Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, t, bitrate);
        const int dups = t_.FrameDups.load(std::memory_order_relaxed);
        const int drops = t_.FrameDrops.load(std::memory_order_relaxed);
        if (dups || drops) buf += Format(" dup=%d drop=%d", dups, drops);
        if (buf.size() > 1023) buf.resize(1023);
        // With a callback set the line is not normally logged; a changed dup or drop count lets it
        // through once, and clearing the flag stops repeats.
        if (dupDropChanged_ && t_.Verbose >= 0 && t_.OnProgress) {
            dupDropChanged_ = false;
            Log(llVerbose, buf);
        }
        if (isLast) {
            // outputTime is the shortest reported stream's time, at least 10000 µs, while
            // outputEnd below takes the longest of all streams, reported or not.
            t_.Control->outputTime = static_cast<int64_t>(t * 1000000);
            t_.Control->pictureTime = PictureTime();
            t_.Control->soundFrameTime = SoundFrameTime();
            double longest = 0;
            for (const auto& p : osts_) longest = std::max(longest, p->outTime);
            t_.Control->outputEnd = static_cast<int64_t>(longest * 1000000);
        }
        if (t_.OnProgress) {
            // Held until the block ends, so it spans the whole callback.
            auto turn = CallbackTurn();
            t_.OnProgress(&t_, fileIndex, frameNumber, fps, q, static_cast<float>(bitrate),
                          totalSize, static_cast<int64_t>(t * 1000000), t_.TotalDuration);
        } else if (t_.Verbose >= 0) {
            Log(llVerbose, buf);
        }
    }
    if (isLast && t_.Verbose >= 0) {
        // Overhead is what the file holds beyond the streams' own bytes: 1000 kB of streams in a
        // 1020 kB file is 2 %. With no stream bytes it is reported as 0 to avoid dividing by zero.
        const double raw = static_cast<double>(t_.VideoSize + t_.AudioSize + t_.ExtraSize);
        Log(llVerbose,
            Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                   t_.VideoSize / 1024.0, t_.AudioSize / 1024.0, t_.ExtraSize / 1024.0,
                   raw > 0 ? (totalSize - raw) * 100.0 / raw : 0.0));
    }
}

}  // namespace zv
