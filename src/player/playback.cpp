// Opening, reading, seeking, pausing and closing a playback.
#include "player/playback.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <system_error>
#include <thread>

#include "player/player.h"
#include "player/wait.h"
#include "runtime/ffapi.h"
#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/media_utils.h"
#include "runtime/unicode_io.h"

namespace zv {
namespace {

// ReadLoop stops reading above this total over all queues, or earlier when each open stream has
// enough: more than 320 KiB of audio, more than 5 packets of video and of subtitles.
constexpr int kMaxQueueSize = 15 * 1024 * 1024;
constexpr int kMinAudioQueueSize = 320 * 1024;
constexpr int kMinFrames = 5;

// The library polls this during blocking input; a non-zero result makes the call give up, so Close
// does not wait for a stalled source.
int DecodeInterrupt(void* opaque) {
    return static_cast<TPlayback*>(opaque)->abortRequest_.load() ? 1 : 0;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 2047 characters is cut off.
std::string Printf(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

// Starting paused is set up here, before any thread of this playback exists, so the threads find
// it in place.
TPlayback::TPlayback(TCustomPlayer& player, const std::string& fileName, bool openPaused)
    : player_(player),
      fileName_(fileName),
      flushPkt_(player.flushPacket_.get()),
      openPaused_(openPaused) {
    syncType_ = player.SyncType;
    // FeedSampleArray needs a size above zero for its wrap-around to advance. At 48 kHz stereo
    // this holds about 1.4 seconds.
    sampleArray_.assign(131072, 0);
    if (openPaused) {
        paused_ = true;
        firstPictures_ = 1;
        showWhilePaused_ = true;
        player.StepMode = false;
    }
}

TPlayback::~TPlayback() { Close(); }

// Starts the read thread and waits for its verdict in openState_: 0 while opening, 1 when playing,
// -1 when it failed and is still releasing things, -2 when that is done. The refresh thread starts
// only after a success.
bool TPlayback::Open() {
    try {
        readThread_ = std::thread([this] { ReadThread(); });
    } catch (const std::system_error&) {
        player_.Report("SDL_CreateThread() failed.", true);
        return false;
    }
    while (openState_.load() == 0) PumpWait(10);
    if (openState_.load() > 0) {
        // Replaces the mode ChooseStreams set when no video was chosen at all. If video was chosen
        // but its decoder failed, the value 2 from there stays.
        if (!chosenVideo_ && !player_.DisableDisplay) showAudio_ = player_.AudioDisplayMode;
        try {
            refreshThread_ = std::thread([this] { RefreshThread(); });
        } catch (const std::system_error&) {
            player_.Report("SDL_CreateThread() failed.", true);
            Close();
            return false;
        }
        return true;
    }
    while (openState_.load() == -1) PumpWait(10);
    Close();
    return false;
}

// The flag goes first, since the loops of both threads end on it. The read thread closes the
// decoders and the device itself, so after the joins the pictures and subtitles can be freed. The
// joinable tests let Open and the destructor both call this.
void TPlayback::Close() {
    abortRequest_ = true;
    if (readThread_.joinable()) readThread_.join();
    if (refreshThread_.joinable()) refreshThread_.join();
    for (auto& vp : pictq_) vp.Overlay.reset();
    screen_.Overlay.reset();
    for (auto& sp : subpq_) FreeSubPicture(sp);
    tx_.reset();
}

// Owns the container from opening to release. Failure and normal end share the teardown below;
// openState_ tells Open which it was.
void TPlayback::ReadThread() {
    if (OpenInput()) {
        ChooseStreams();
        if (videoStream_ < 0 && audioStream_ < 0) {
            player_.LastErrMsg = fileName_ + ": could not open codecs, no stream to play.";
        } else {
            // What the main thread shows of the file is copied now, before the
            // demuxing starts: nothing outside this thread reads the live container.
            player_.CaptureOpenInfo(ic_.get());
            // Lets Open return on the other thread, so whatever that one reads has to be in place
            // by now.
            openState_ = 1;
            // When the loop ends the thread stays idle until Close, since decoders and device
            // still use the streams.
            ReadLoop();
            while (!abortRequest_) Sleep(10);
        }
    }
    if (openState_.load() != 1) openState_ = -1;
    // CloseComponent looks the stream up in ic_, so the container is released after all three.
    if (audioStream_ >= 0) CloseComponent(audioStream_);
    if (videoStream_ >= 0) CloseComponent(videoStream_);
    if (subtitleStream_ >= 0) CloseComponent(subtitleStream_);
    ic_.reset();
    // Tells Open that the teardown is over and Close can join without a long wait.
    if (openState_.load() == -1) openState_ = -2;
}

bool TPlayback::OpenInput() {
    TFormatContextHandle fresh(ff::avformat_alloc_context());
    if (!fresh) {
        player_.LastErrMsg = "avformat_alloc_context() failed.";
        return false;
    }
    // Set before opening, so that a slow open can be broken off as well.
    fresh->interrupt_callback.callback = DecodeInterrupt;
    fresh->interrupt_callback.opaque = this;
    {
        TDictionary opts;
        if (player_.FrameWidth > 0 && player_.FrameHeight > 0)
            ff::av_dict_set(opts.Ref(), "video_size",
                            Printf("%dx%d", player_.FrameWidth, player_.FrameHeight).c_str(), 0);
        if (player_.FramePixelFormat >= 0) {
            const char* name =
                ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(player_.FramePixelFormat));
            // A format number the library does not know has no name, and the option is left out.
            if (name) ff::av_dict_set(opts.Ref(), "pixel_format", name, 0);
        }
        const AVInputFormat* fmt = nullptr;
        if (!player_.ForcedFormat.empty())
            fmt = ff::av_find_input_format(player_.ForcedFormat.c_str());
        // The opener takes the context over and frees it when it fails.
        AVFormatContext* ic = fresh.release();
        int err = OpenInputFile(&ic, FileNameToURL(fileName_), fmt, opts.Ref());
        if (err < 0) {
            player_.LastErrMsg = ErrorText(fileName_, err);
            return false;
        }
        ic_.reset(ic);
    }
    AVFormatContext* ic = ic_.get();
    if (player_.GenPTS) ic->flags |= AVFMT_FLAG_GENPTS;
    {
        int err;
        {
            // Stream analysis may open codecs, so it takes the same lock as avcodec_open2 in
            // OpenDecoder.
            std::lock_guard<std::recursive_mutex> g(CodecLock());
            err = ff::avformat_find_stream_info(ic, nullptr);
        }
        if (err < 0) {
            player_.LastErrMsg = fileName_ + ": could not find codec parameters";
            return false;
        }
    }
    // The analysis may have read a short file to its end; the mark it leaves is cleared before the
    // real reading.
    if (ic->pb) ic->pb->eof_reached = 0;
    {
        const char* name = ic->iformat ? ic->iformat->name : "";
        isImage2_ = std::strcmp(name, "image2") == 0;
        isCapture_ = std::strcmp(name, "vfwcap") == 0 || std::strcmp(name, "vfwcapture") == 0 ||
                     std::strcmp(name, "video4linux2,v4l2") == 0;
    }
    if (ic->start_time != AV_NOPTS_VALUE) startTime_ = ic->start_time;
    duration_ = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;

    if (player_.StartPosition >= 0) {
        // Positions count from the start of the file, while the container counts from start_time:
        // 2000000 with a start of 500000 seeks to 2500000, and dropUntil_ becomes 2.5 s. If no
        // keyframe is found before that, the second try accepts a later one. A failure of both is
        // reported and the opening goes on.
        int64_t ts = player_.StartPosition;
        if (startTime_ != AV_NOPTS_VALUE) ts += startTime_;
        // The keyframe at or before the start, then the decoders drop up to it.
        if (ff::avformat_seek_file(ic, -1, INT64_MIN, ts, ts, 0) < 0 &&
            ff::avformat_seek_file(ic, -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
            player_.Report(
                Printf("%s: could not seek to position %0.3f", fileName_.c_str(), ts / 1000000.0),
                false);
        else
            dropUntil_ = ts / 1000000.0;
    }
    return true;
}

void TPlayback::ChooseStreams() {
    // Stream choice: the wanted number of a kind when given, otherwise the
    // stream the library ranks best (the frame count seen during analysis
    // is not public in this generation).
    AVFormatContext* ic = ic_.get();
    int chosen[AVMEDIA_TYPE_NB];
    int counter[AVMEDIA_TYPE_NB] = {};
    for (int& c : chosen) c = -1;
    // The demuxer skips discarded streams; the Start methods turn the chosen ones back on.
    for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        int kind = ic->streams[i]->codecpar->codec_type;
        // Unknown kinds are negative and would index outside the arrays.
        if (kind < 0 || kind >= 5) continue;
        int w = player_.WantedStream[kind];
        // Counts streams within their kind: a wanted number of 1 passes over the first audio
        // stream (counter 0) and takes the second. A number that does not exist leaves -1, and the
        // search for the best stream below is not tried for that kind.
        if (w >= 0 && counter[kind]++ == w) chosen[kind] = static_cast<int>(i);
    }
    bool noVideo = player_.DisableVideo || player_.DisableDisplay;
    if (chosen[AVMEDIA_TYPE_VIDEO] < 0 && player_.WantedStream[AVMEDIA_TYPE_VIDEO] < 0)
        chosen[AVMEDIA_TYPE_VIDEO] =
            ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (chosen[AVMEDIA_TYPE_AUDIO] < 0 && player_.WantedStream[AVMEDIA_TYPE_AUDIO] < 0)
        chosen[AVMEDIA_TYPE_AUDIO] = ff::av_find_best_stream(
            ic, AVMEDIA_TYPE_AUDIO, -1, chosen[AVMEDIA_TYPE_VIDEO], nullptr, 0);
    if (chosen[AVMEDIA_TYPE_SUBTITLE] < 0 && player_.WantedStream[AVMEDIA_TYPE_SUBTITLE] < 0)
        chosen[AVMEDIA_TYPE_SUBTITLE] = ff::av_find_best_stream(
            ic, AVMEDIA_TYPE_SUBTITLE, -1, chosen[AVMEDIA_TYPE_VIDEO], nullptr, 0);
    // A search that finds nothing returns a negative error code; all of these become -1.
    for (int& c : chosen)
        if (c < 0) c = -1;
    // Applied after the choice, so audio is still picked to go with the video even when that is
    // not shown.
    if (noVideo) chosen[AVMEDIA_TYPE_VIDEO] = chosen[AVMEDIA_TYPE_SUBTITLE] = -1;
    if (player_.DisableAudio) chosen[AVMEDIA_TYPE_AUDIO] = -1;
    // Still pictures and attached covers are not a stream to play.
    if (chosen[AVMEDIA_TYPE_VIDEO] >= 0 &&
        (ic->streams[chosen[AVMEDIA_TYPE_VIDEO]]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        chosen[AVMEDIA_TYPE_AUDIO] >= 0)
        chosen[AVMEDIA_TYPE_VIDEO] = -1;

    // Records the choice, not whether the decoder opens; Open tells the two cases apart by it.
    chosenVideo_ = chosen[AVMEDIA_TYPE_VIDEO] >= 0;
    if (chosen[AVMEDIA_TYPE_AUDIO] >= 0) OpenComponent(chosen[AVMEDIA_TYPE_AUDIO]);
    bool videoOk = chosen[AVMEDIA_TYPE_VIDEO] >= 0 && OpenComponent(chosen[AVMEDIA_TYPE_VIDEO]);
    if (!videoOk && !player_.DisableDisplay) showAudio_ = 2;
    if (chosen[AVMEDIA_TYPE_SUBTITLE] >= 0) OpenComponent(chosen[AVMEDIA_TYPE_SUBTITLE]);
}

// One pass handles a change of pause, then a waiting seek, then full queues, then the end of the
// file, and only then reads a packet. Pause and seek come first so that they still work with full
// queues or after the end.
void TPlayback::ReadLoop() {
    TPacketHandle pkt(ff::av_packet_alloc());
    int eofFlag = 0;
    while (!abortRequest_ && pkt) {
        bool p = paused_;
        // Tells the input once per change, not on each pass. TogglePause looks at the result
        // later.
        if (p != lastPaused_) {
            lastPaused_ = p;
            if (p)
                readPauseReturn_ = ff::av_read_pause(ic_.get());
            else
                ff::av_read_play(ic_.get());
        }
        if (seekReq_ == 2) {
            DoSeek();
            // A seek away from the end makes reading start again.
            eofFlag = 0;
        }
        int total = audioq_.Size() + videoq_.Size() + subtitleq_.Size();
        // A stream that is not open counts as full. With 400 KiB of audio, 6 video packets and no
        // subtitle stream the reader waits; an open subtitle stream with few packets keeps it
        // reading, up to the total limit.
        if (total > kMaxQueueSize || ((audioq_.Size() > kMinAudioQueueSize || audioStream_ < 0) &&
                                      (videoq_.Count() > kMinFrames || videoStream_ < 0) &&
                                      (subtitleq_.Count() > kMinFrames || subtitleStream_ < 0))) {
            Sleep(10);
            continue;
        }
        if (eofFlag) {
            if (videoStream_ >= 0) {
                // Empty packets make the decoder give out the pictures it still holds. One is
                // added per pass, so the decoder is prompted until it has no more.
                videoq_.PutEmpty(videoStream_);
                player_.pictureReady_.Set();
            }
            Sleep(10);
            // Reached once the consumers have taken everything, including the empty packet just
            // added, within the sleep above.
            if (audioq_.Size() + videoq_.Size() + subtitleq_.Size() == 0) endReached_ = true;
            continue;
        }
        if (!ReadPacket(pkt.get(), eofFlag)) break;
    }
}

// Returns false only on abort; a read error sets eofFlag and still returns true, so the loop can
// serve a later seek.
bool TPlayback::ReadPacket(AVPacket* pkt, int& eofFlag) {
    inRead_ = true;
    int ret = ff::av_read_frame(ic_.get(), pkt);
    inRead_ = false;
    if (abortRequest_) return false;
    if (ret < 0) {
        // No data yet, which is not the end: the loop just comes round again.
        if (ret == AVERROR(EAGAIN)) {
            Sleep(10);
            return true;
        }
        // No further picture may arrive, so whoever waits for one is let go.
        if (videoStream_ >= 0) player_.pictureReady_.Set();
        if (!isImage2_ && !eofReported_) {
            eofReported_ = true;
            if (ret == AVERROR_EOF)
                TFFLogger::Default().LogFmt(&player_, llInfo, "reach end of file: %s",
                                            fileName_.c_str());
            else
                player_.Report(Printf("error #%d while reading file: %s", ret, fileName_.c_str()),
                               false);
        }
        // A damaged input does not get better by reading it again:
        // any read error ends the input, so the end is still reached.
        eofFlag = 1;
        return true;
    }
    if (pkt->stream_index == audioStream_)
        audioq_.Put(pkt);
    else if (pkt->stream_index == videoStream_)
        videoq_.Put(pkt);
    else if (pkt->stream_index == subtitleStream_)
        subtitleq_.Put(pkt);
    // Put has emptied a packet it took; this releases those that belong to no chosen stream.
    ff::av_packet_unref(pkt);
    return true;
}

// Runs on the read thread. seekReq_ goes from 2 (requested) to 1 (running) to 0, or is back at 2
// when a newer request came in.
void TPlayback::DoSeek() {
    int64_t target, rel;
    int flags;
    uint64_t serial;
    {
        std::lock_guard<std::mutex> g(seekLock_);
        target = seekPos_;
        rel = seekRel_;
        flags = seekFlags_;
        serial = seekSerial_;
        seekReq_ = 1;  // running: a request from now on is queued for the next round
    }
    // The hint is the signed distance of the jump, and keeps the landing point on the right side
    // of the old position. A jump of +10 s to 30 s must land at 20000002 or later, one of -10 s to
    // 20 s at 29999998 or earlier.
    int64_t minTs = rel > 0 ? target - rel + 2 : INT64_MIN;
    int64_t maxTs = rel < 0 ? target - rel - 2 : INT64_MAX;
    // A byte position is not a time, so decoders cannot drop up to it.
    bool exact = !(flags & AVSEEK_FLAG_BYTE);
    int ret = -1;
    // An exact seek lands on the keyframe at or before the target and the
    // decoders drop what comes before it, so the picture shown is the one asked.
    if (exact) ret = ff::avformat_seek_file(ic_.get(), -1, INT64_MIN, target, target, flags);
    // Each further try runs only if the one before failed; the last one flips the search
    // direction.
    if (ret < 0) ret = ff::avformat_seek_file(ic_.get(), -1, minTs, target, maxTs, flags);
    if (ret < 0) ret = ff::av_seek_frame(ic_.get(), -1, target, flags | AVSEEK_FLAG_BACKWARD);
    if (ret < 0) ret = ff::av_seek_frame(ic_.get(), -1, target, flags);
    if (ret < 0) ret = ff::av_seek_frame(ic_.get(), -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    if (ret < 0) {
        // The queues are untouched here, so playback goes on from where it was.
        player_.Report(fileName_ + ": error while seeking", false);
        if (videoStream_ >= 0) player_.pictureReady_.Set();
    } else {
        // Set before the markers are queued, because the audio side reads it when it meets its
        // marker.
        dropUntil_ = exact ? target / 1000000.0 : -HUGE_VAL;
        if (videoStream_ >= 0) seekDoneSerial_ = serial;
        if (audioStream_ >= 0) {
            // Old packets go first, so the marker is the next thing the decoder gets. The video
            // marker also carries the serial, which ties it to the request.
            audioq_.Flush();
            audioq_.PutFlush();
        }
        if (subtitleStream_ >= 0) {
            subtitleq_.Flush();
            subtitleq_.PutFlush();
        }
        if (videoStream_ >= 0) {
            videoq_.Flush();
            videoq_.PutFlush(serial);
            // Reset before seekDone_ is set below: RequestSeek waits for that first and for the
            // picture next, and must not find a signal from before the seek.
            player_.pictureReady_.Reset();
        }
        if (ic_->pb) ic_->pb->eof_reached = 0;
    }
    endReached_ = false;
    endNotified_ = false;
    bool again;
    {
        std::lock_guard<std::mutex> g(seekLock_);
        // Tested and cleared under one lock, so a request arriving now is either seen here or sets
        // 2 after the 0.
        again = seekReq_ == 2;  // a newer request came meanwhile: it runs next
        if (!again) seekReq_ = 0;
    }
    // Those waiting for seekDone_ are kept until the newest request has run.
    if (again) return;
    player_.seekDone_.Set();
    if (videoStream_ < 0) player_.seeking_ = false;
}

// Hands a seek to the read thread and, with wait, returns after it is done and, for video, a
// picture is ready. The waits are cut into 100 ms pieces so that an abort is noticed.
void TPlayback::RequestSeek(int flags, bool wait, int64_t hint, int64_t target) {
    player_.seeking_ = true;
    const bool paused = paused_.load();
    {
        // The newest request wins: one not yet taken by the read thread is replaced.
        std::lock_guard<std::mutex> g(seekLock_);
        seekPos_ = target;
        seekRel_ = hint;
        seekFlags_ = flags & 0x0f;
        const uint64_t serial = ++seekSerial_;
        pausedSeek_ = paused ? serial : 0;
        // Done before the request becomes visible; otherwise a quick seek could finish first and
        // its signal would be wiped out.
        player_.seekDone_.Reset();
        seekReq_ = 2;
    }
    // Only once the request shows: the refresh must not take this for leave
    // to show a picture from before the seek.
    if (paused) showWhilePaused_ = true;
    if (wait) {
        while (!player_.seekDone_.WaitFor(100) && !abortRequest_) PumpWait(0);
        if (videoStream_ >= 0)
            while (!player_.pictureReady_.WaitFor(100) && !abortRequest_) PumpWait(0);
    }
}

void TPlayback::TogglePause() {
    // Gives a running seek 250 ms, then sets the signal so that nothing stays blocked on it.
    if (!player_.seekDone_.WaitFor(250)) player_.seekDone_.Set();
    // The player may have moved on to another playback during the wait; the same test follows the
    // second wait.
    if (player_.playback_.load() != this) return;
    double now = ff::av_gettime() / 1000000.0;
    if (paused_) {
        // The drift is the picture's time minus the clock when it was set, so the added term is
        // the time since then. With a picture time of 5, a drift of -95 and now at 103,
        // frameTimer_ moves on by 3 s and the pause does not count as delay.
        frameTimer_ = frameTimer_ + now + videoCurrentPtsDrift_ - videoCurrentPts_;
        // Inputs that cannot pause by themselves answer ENOSYS, and the picture time then stays
        // where it stopped.
        if (readPauseReturn_ != AVERROR(ENOSYS)) videoCurrentPts_ = videoCurrentPtsDrift_ + now;
        videoCurrentPtsDrift_ = videoCurrentPts_ - now;
        showWhilePaused_ = false;
        paused_ = false;
    } else {
        if (videoStream_ >= 0 && !player_.pictureReady_.WaitFor(250)) player_.pictureReady_.Set();
        if (player_.playback_.load() != this) return;
        paused_ = true;
    }
}

// Returns null after reporting when no decoder exists or it does not open. The thread count for
// video is the number of cores held between 1 and 4, which also covers a system that reports 0.
TCodecContextHandle TPlayback::OpenDecoder(AVStream* st) {
    AVCodecParameters* par = st->codecpar;
    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    TCodecContextHandle ctx(ff::avcodec_alloc_context3(codec));
    if (!ctx) {
        player_.Report("avcodec_open() failed.", false);
        return nullptr;
    }
    ff::avcodec_parameters_to_context(ctx.get(), par);
    ctx->pkt_timebase = st->time_base;
    ctx->debug = player_.Debug;
    ctx->workaround_bugs = player_.WorkaroundBugs;
    if (codec && player_.LowRes > 0) ctx->lowres = std::min(player_.LowRes, int(codec->max_lowres));
    ctx->idct_algo = player_.IdctAlgo;
    if (player_.Fast) ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    ctx->skip_frame = static_cast<AVDiscard>(player_.SkipFrame);
    ctx->skip_idct = static_cast<AVDiscard>(player_.SkipIdct);
    ctx->skip_loop_filter = static_cast<AVDiscard>(player_.SkipLoopFilter);
    ctx->err_recognition = player_.ErrorRecognition;
    ctx->error_concealment = player_.ErrorConcealment;
    // Pictures decode on a few threads: an exact seek decodes every picture
    // from the keyframe before the target, and 1080p needs it to keep up.
    ctx->thread_count =
        par->codec_type == AVMEDIA_TYPE_VIDEO
            ? static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u))
            : 1;
    // Stays negative when no decoder was found, so both failures leave by the same path.
    int err = -1;
    {
        std::lock_guard<std::recursive_mutex> g(CodecLock());
        if (codec) err = ff::avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (err < 0) {
        player_.Report("avcodec_open() failed.", false);
        return nullptr;
    }
    return ctx;
}

bool TPlayback::OpenComponent(int index) {
    if (index < 0 || index >= static_cast<int>(ic_->nb_streams)) return false;
    AVStream* st = ic_->streams[index];
    TCodecContextHandle ctx = OpenDecoder(st);
    if (!ctx) return false;
    switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            return StartAudio(index, st, std::move(ctx));
        case AVMEDIA_TYPE_VIDEO:
            return StartVideo(index, st, std::move(ctx));
        case AVMEDIA_TYPE_SUBTITLE:
            return StartSubtitle(index, st, std::move(ctx));
        default:
            return false;
    }
}

// The order matters: the device reads its format from audioCtx_, and it starts last because its
// callback uses the queue, the clock and the stream set up in between.
bool TPlayback::StartAudio(int index, AVStream* st, TCodecContextHandle ctx) {
    audioCtx_ = std::move(ctx);
    if (!OpenAudioDevice()) {
        audioCtx_.reset();
        return false;
    }
    st->discard = AVDISCARD_DEFAULT;
    audioStream_ = index;
    audioSt_ = st;
    // Converted to microseconds: 441000 ticks of 1/44100 s become 10000000. Unknown is -1.
    audioStreamDuration_ = st->duration != AV_NOPTS_VALUE
                               ? ff::av_rescale_q(st->duration, st->time_base, {1, 1000000})
                               : -1;
    // An empty block makes the first callback decode at once.
    audioBufSize_ = 0;
    audioBufIndex_ = 0;
    audioSync_.Reset(audioRate_);
    audioq_.Init(flushPkt_);
    // This opening marker makes the callback take over dropUntil_, so a start position set in
    // OpenInput applies to sound too.
    audioq_.PutFlush();
    audioOut_->Start();
    return true;
}

bool TPlayback::StartVideo(int index, AVStream* st, TCodecContextHandle ctx) {
    videoCtx_ = std::move(ctx);
    st->discard = AVDISCARD_DEFAULT;
    videoStream_ = index;
    videoSt_ = st;
    AVRational fr = ff::av_guess_frame_rate(ic_.get(), st, nullptr);
    // Seconds per picture: 30000/1001 gives 0.0334. Without a usable rate 25 pictures a second are
    // assumed.
    frameDelay_ = fr.num > 0 && fr.den > 0 ? double(fr.den) / fr.num : 0.04;
    // The queue is ready before the thread that reads it starts, and it holds the marker first.
    videoq_.Init(flushPkt_);
    videoq_.PutFlush();
    try {
        videoThread_ = std::thread([this] { VideoThread(); });
    } catch (const std::system_error&) {
        // Back to no stream, so the read loop does not queue for it and the teardown passes it by.
        videoStream_ = -1;
        videoSt_ = nullptr;
        videoCtx_.reset();
        return false;
    }
    return true;
}

bool TPlayback::StartSubtitle(int index, AVStream* st, TCodecContextHandle ctx) {
    subtitleCtx_ = std::move(ctx);
    st->discard = AVDISCARD_DEFAULT;
    subtitleStream_ = index;
    subtitleSt_ = st;
    subtitleq_.Init(flushPkt_);
    subtitleq_.PutFlush();
    try {
        subtitleThread_ = std::thread([this] { SubtitleThread(); });
    } catch (const std::system_error&) {
        subtitleStream_ = -1;
        subtitleSt_ = nullptr;
        subtitleCtx_.reset();
        return false;
    }
    return true;
}

// Each kind follows the same order: abort the queue, wake and end its consumer, and only then free
// what that consumer used.
void TPlayback::CloseComponent(int index) {
    AVStream* st = ic_->streams[index];
    TCodecContextHandle* ctx = nullptr;
    switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            // Aborting first lets a running callback leave early, since Close waits for it. After
            // Close the resampler and the frame are no longer in use.
            audioq_.Abort();
            if (audioOut_) audioOut_->Close();
            audioq_.Flush();
            swr_.reset();
            audioFrame_.reset();
            ctx = &audioCtx_;
            audioStream_ = -1;
            audioSt_ = nullptr;
            audioStreamDuration_ = -1;
            break;
        case AVMEDIA_TYPE_VIDEO:
            videoq_.Abort();
            {
                // The abort flag lies under another lock. Notifying with this one held means a
                // thread that tests the flag under it cannot miss the wake-up.
                std::lock_guard<std::mutex> g(pictqLock_);
                pictqCond_.notify_all();
            }
            if (videoThread_.joinable()) videoThread_.join();
            videoq_.Flush();
            ctx = &videoCtx_;
            videoStream_ = -1;
            videoSt_ = nullptr;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            subtitleq_.Abort();
            subtitleStreamChanged_ = true;
            {
                std::lock_guard<std::mutex> g(subpqLock_);
                subpqCond_.notify_all();
            }
            if (subtitleThread_.joinable()) subtitleThread_.join();
            subtitleq_.Flush();
            ctx = &subtitleCtx_;
            subtitleStream_ = -1;
            subtitleSt_ = nullptr;
            break;
        default:
            return;
    }
    st->discard = AVDISCARD_ALL;
    ctx->reset();
}

void TPlayback::RefreshThread() {
    while (!abortRequest_) {
        // At most one refresh waits at a time: while the flag is still set, no further event is
        // pushed, so a slow event loop does not pile them up.
        if (!refreshPending_.exchange(true)) player_.PushLoopEvent(evRefresh);
        bool audioDisplay = audioStream_ >= 0 && showAudio_ != 0;
        // Audio displays are redrawn at the player's SpectrumSpeed in milliseconds; otherwise the
        // check runs every 5 ms.
        Sleep(audioDisplay ? player_.SpectrumSpeed : 5);
    }
}

}  // namespace zv
