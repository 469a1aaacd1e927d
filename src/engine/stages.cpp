// The transcoding loop as three overlapped stages, each on its own thread:
//   read     reading, timestamps, decoding, the audio path with its encoders,
//            subtitles; hands on pictures, packets and copies;
//   picture  the video path: deinterlacing, input hooks and modules, filters,
//            frame-rate sync, crop and scale, output hook and preview;
//   encode   the video encoders, the writing of every packet (bitstream
//            filters, muxers) and the progress reports; the task's worker.
// Each stage takes its items in the order the one before made them, and the
// picture stage passes on what is not its own, so every encoder gets the
// same pictures and samples as in the serial loop and the packets reach the
// muxers in the serial loop's order. The slowest stage sets the pace.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "engine/control.h"
#include "engine/transcode.h"
#include "runtime/ffapi.h"

namespace zv {

namespace {

// Pictures a hand-over holds at most: enough to carry a stage over the jitter
// of the one before it; the encoders keep their own look-ahead.
constexpr int kPicturesAhead = 3;
// Items in all (packets of audio and copies between the pictures).
constexpr int kItemsAhead = 64;

// Unwinds a stage whose queue was cancelled because another stage failed.
struct CancelledException {};

bool SerialByEnvironment() {
    const char* v = std::getenv("ZENTRAVA_SERIAL_LOOP");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Joins the stage threads on every way out of RunStages.
class TStageThreads {
  public:
    explicit TStageThreads(TStageQueue& a, TStageQueue& b) : a_(a), b_(b) {}
    ~TStageThreads() {
        if (std::uncaught_exceptions()) {
            a_.Cancel();
            b_.Cancel();
        }
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    void Start(std::function<void()> body) { threads_.emplace_back(std::move(body)); }
    void JoinAll() {
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

  private:
    TStageQueue& a_;
    TStageQueue& b_;
    std::vector<std::thread> threads_;
};

}  // namespace

bool TTranscoder::CanOverlapStages() const {
    if (t_.SerialLoop || SerialByEnvironment()) return false;
    // Where what is read next depends on what was written (the choice among
    // several inputs or join segments by output time, frame and size limits),
    // the read stage could not run ahead of the writing: those runs are serial.
    if (files_.size() != 1 || t_.Join || t_.LimitFileSize != 0) return false;
    if (t_.MaxVideoFrames != INT32_MAX || t_.MaxAudioFrames != INT32_MAX ||
        t_.MaxDataFrames != INT32_MAX)
        return false;
    bool video = false;
    // Pictures turned upright or tone-mapped go through filters too.
    bool graphs = t_.HasFilters;
    for (const auto& p : osts_) graphs = graphs || p->video.graph;
    for (const auto& p : osts_) {
        const TOutputStream& ost = *p;
        const TInputStream& src = *ists_[ost.sourceIndex];
        // A sync stream of its own would be read at another stage's time.
        if (ost.syncIst != &src) return false;
        const bool picturePath = src.decodingNeeded &&
                                 src.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                                 (t_.Deinterlace || graphs);
        // A copy of a stream whose time the deinterlacer or the filters move.
        if (!ost.encodingNeeded && picturePath) return false;
        if (ost.encodingNeeded && ost.enc && ost.enc->codec_type == AVMEDIA_TYPE_VIDEO)
            video = true;
    }
    // Without pictures there is nothing to overlap the reading with.
    return video;
}

void TTranscoder::HandOver(TStageItem&& item) {
    // Pictures for the encoders go to the encode stage; everything else the
    // read stage makes goes through the picture stage, which keeps the order.
    TStageQueue& q = item.kind == TStageItem::kEncodePicture ? *toEncoder_ : *toPictures_;
    if (!q.Push(std::move(item))) throw CancelledException{};
}

std::unique_lock<std::mutex> TTranscoder::CallbackTurn() {
    if (!Overlapped()) return {};
    return std::unique_lock(callbackLock_);
}

void TTranscoder::LetGoOfHandedPictures(TVideoOut& v) {
    for (AVFrame* f : {v.pictTmp.get(), v.hookFrame.get()})
        if (f && f->buf[0] && !ff::av_frame_is_writable(f)) ff::av_frame_unref(f);
}

void TTranscoder::RunStages() {
    // The picture stage's own records of the decoded video streams; the
    // output streams synchronise on them (each on its own source).
    for (auto& p : ists_) {
        TInputStream& ist = *p;
        if (!ist.decodingNeeded || ist.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        auto side = std::make_unique<TInputStream>();
        static_cast<TInputStreamBase&>(*side) = ist;
        ist.pictureSide = side.get();
        pictureSides_.push_back(std::move(side));
    }
    for (auto& p : osts_)
        if (p->syncIst && p->syncIst->pictureSide) p->syncIst = p->syncIst->pictureSide;
    toPictures_ = std::make_unique<TStageQueue>(kPicturesAhead, kItemsAhead);
    toEncoder_ = std::make_unique<TStageQueue>(kPicturesAhead, kItemsAhead);
    encodeThread_ = std::this_thread::get_id();
    loopStart_ = lastReport_ = Now();

    // The first failure ends every stage; the others unwind without a word.
    auto guarded = [this](auto&& body) {
        try {
            body();
        } catch (const CancelledException&) {
        } catch (...) {
            {
                std::lock_guard lk(errorLock_);
                if (!stageError_) stageError_ = std::current_exception();
            }
            toPictures_->Cancel();
            toEncoder_->Cancel();
        }
    };
    {
        TStageThreads threads(*toPictures_, *toEncoder_);
        threads.Start([&] {
            guarded([&] {
                MainLoop();
                FlushDecoders();
                CheckInputsGaveMedia();
                HandOver(TStageItem(TStageItem::kEnd));
            });
        });
        threads.Start([&] { guarded([&] { PictureStage(); }); });
        guarded([&] { EncodeStage(); });
        threads.JoinAll();
    }

    for (auto& p : osts_)
        if (p->syncIst && p->syncIst == ists_[p->sourceIndex]->pictureSide)
            p->syncIst = ists_[p->sourceIndex].get();
    for (auto& p : ists_) p->pictureSide = nullptr;
    toPictures_.reset();
    toEncoder_.reset();
    pictureSides_.clear();
    if (stageError_) std::rethrow_exception(stageError_);
    FinishOutputs();
}

void TTranscoder::PictureStage() {
    TStageItem item;
    while (toPictures_->Pop(item)) {
        t_.PauseGate();
        switch (item.kind) {
            case TStageItem::kPicture: {
                TInputStream& ist = *item.ist;
                ist.pts = item.pts;
                ist.quality = item.quality;
                pictureFileIndex_ = item.fileIndex;
                VideoDecoded(ist, item.frame.get());
                // A hook picture that went on is not drawn over again.
                if (ist.hookFrame && ist.hookFrame->buf[0] &&
                    !ff::av_frame_is_writable(ist.hookFrame.get()))
                    ff::av_frame_unref(ist.hookFrame.get());
                break;
            }
            case TStageItem::kFlushPictures:
                pictureFileIndex_ = -1;
                FlushDeinterlacer(*item.ist);
                DrainEncoders(*item.ist);
                break;
            case TStageItem::kEnd:
                if (!toEncoder_->Push(std::move(item))) throw CancelledException{};
                return;
            default:
                if (!toEncoder_->Push(std::move(item))) throw CancelledException{};
                break;
        }
        item = TStageItem();
    }
}

void TTranscoder::EncodeStage() {
    TStageItem item;
    while (toEncoder_->Pop(item)) {
        t_.PauseGate();
        switch (item.kind) {
            case TStageItem::kEncodePicture:
                EncodePictureNow(*item.ost, item.frame.get(), item.frameNumber, item.syncOpts);
                break;
            case TStageItem::kPacket:
                (item.audio ? t_.AudioSize : t_.VideoSize) += item.bytes;
                WritePacket(*item.ost, item.packet.get());
                break;
            case TStageItem::kCopy:
                CopyPacket(*item.ost, *item.ist, item.packet.get(), item.pts);
                break;
            case TStageItem::kEnd:
                return;
            default:
                break;
        }
        const int fileIndex = item.fileIndex;
        item = TStageItem();
        if (fileIndex < 0) continue;
        const int64_t now = Now();
        if (now - lastReport_ > t_.ProgressInterval) {
            lastReport_ = now;
            PrintReport(false, fileIndex);
        }
    }
}

}  // namespace zv
