// The media probe: opens a file (or borrows a container another component
// opened), counts its streams, and describes it as a record and as the
// information text that the media item parses. TFFDecoder adds forward-only
// decoding of single video pictures for thumbnails.
//
// Used from one thread at a time: a probe opened off the main thread (files
// added in bulk) is handed over with its item, through a posted call, and not
// touched by the thread that made it afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/bitmap.h"
#include "runtime/component.h"
#include "runtime/handles.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVDictionary;
struct AVStream;
struct AVFrame;
struct AVPacket;

namespace zv {

// Raised for a missing library and for decoding from a borrowed container.
class DecoderException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// File-level facts of an open container; -1 / empty when none is open.
struct TFileStreamInfo {
    int64_t StartTime = -1;  // microseconds
    int64_t Duration = -1;   // microseconds
    int32_t BitRate = -1;    // bits per second, 0 when unknown
    int64_t Timestamp = -1;  // seconds since 1970-01-01 UTC
    int32_t Year = -1;
    int32_t Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

// Library log levels used by the reports.
inline constexpr int kReportError = 16;
inline constexpr int kReportWarning = 24;
inline constexpr int kReportInfo = 32;

class TCustomDecoder : public TFFBaseComponent {
  public:
    explicit TCustomDecoder(TObject* owner = nullptr);
    ~TCustomDecoder() override;
    TCustomDecoder(const TCustomDecoder&) = delete;
    TCustomDecoder& operator=(const TCustomDecoder&) = delete;

    // Opens fileName (UTF-8), forcing formatName when it is not empty. False
    // with LastErrMsg set when it cannot; the probe is closed then.
    // Throws DecoderException when a required library is not loaded.
    bool OpenMedia(const std::string& fileName, const std::string& formatName = {});
    // Borrows a container opened elsewhere (null detaches); it is never closed
    // here. Throws DecoderException when a required library is not loaded.
    virtual void AttachFormatContext(AVFormatContext* ctx);
    virtual void CloseMedia();
    // Recomputes sizes, counters and first-stream indices.
    virtual void UpdateInfo();

    TFileStreamInfo ReadStreamInfo();
    std::string MediaFileName();
    // Lines joined with CR LF after each line; empty without a container.
    std::string InfoText();

    AVFormatContext* FormatContext() const { return formatContext_; }
    bool OwnsContext() const { return ownsContext_; }
    const std::string& LastErrMsg() const { return lastErrMsg_; }
    const std::string& ForcedFormat() const { return forcedFormat_; }
    int64_t FileSize() const { return fileSize_; }
    int StreamCount() const { return streamCount_; }
    int ProgramCount() const { return programCount_; }
    int AudioStreamCount() const { return audioStreamCount_; }
    int VideoStreamCount() const { return videoStreamCount_; }
    int SubtitleStreamCount() const { return subtitleStreamCount_; }
    int FirstAudioStream() const { return firstAudioStream_; }
    int FirstVideoStream() const { return firstVideoStream_; }
    int FirstSubtitleStream() const { return firstSubtitleStream_; }

    // ID3 frame names shown as plain words in the metadata lines.
    static std::string MetadataKeyName(const std::string& key);
    // ", 25 fps" / ", 29.97 fps" / ", 90k tbn": the frame rate printing rule.
    static std::string RateText(double value, const char* unit);

  protected:
    // Logs text at the library level (16, 24, 32, ...) and keeps it in LastErrMsg.
    void Report(int libLevel, const std::string& text);
    void SetLastErrMsg(const std::string& text) { lastErrMsg_ = text; }
    // Throws when avcodec, avformat, avutil or swscale is missing.
    static void CheckLibraries();

  private:
    void AppendMetadata(std::vector<std::string>& lines, const AVDictionary* dict,
                        const std::string& prefix);
    void AppendStreamLines(std::vector<std::string>& lines, unsigned index);
    void CloseContainer();

    AVFormatContext* formatContext_ = nullptr;
    bool ownsContext_ = false;
    std::string lastErrMsg_;
    std::string forcedFormat_;
    int64_t fileSize_ = -1;
    int streamCount_ = -1;
    int programCount_ = -1;
    int audioStreamCount_ = -1, videoStreamCount_ = -1, subtitleStreamCount_ = -1;
    int firstAudioStream_ = -1, firstVideoStream_ = -1, firstSubtitleStream_ = -1;
};

// The probe the application creates: adds decoding of single video pictures
// from a container it opened itself. Decoding only moves forward.
class TFFDecoder : public TCustomDecoder {
  public:
    explicit TFFDecoder(TObject* owner = nullptr);
    ~TFFDecoder() override;

    void UpdateInfo() override;
    void CloseMedia() override;

    // The stream to decode (negative = the current or first video stream);
    // -1 on failure. Throws DecoderException on a borrowed container.
    int SelectVideoStream(int index);
    // Opens the decoder of video stream index; null (with a report) on failure.
    AVCodecContext* OpenVideoDecoder(int index);
    // Decodes forward until one picture is kept. Throws DecoderException on a
    // borrowed container.
    bool DecodeNextPicture(int index = -1);
    // Copies the kept picture, as it is meant to be seen (upright by the
    // stream's display matrix, HDR tone-mapped to standard range), into
    // bitmap (made or replaced to fit). With a positive maxWidth and
    // maxHeight a larger picture is fitted into that box, keeping its shape.
    // On a failure bitmap becomes a black picture of the upright size.
    bool PictureToBitmap(std::unique_ptr<TBitmap>& bitmap, int maxWidth = 0, int maxHeight = 0);
    void ResetPicture();
    // Lets go of the decoder, the kept picture and the bitmap converter's
    // buffers, keeping the container open: an idle probe holds no threads
    // and no pictures. A later DecodeNextPicture opens a new decoder and
    // goes on reading from the next key frame.
    void ReleaseDecoder();

    AVCodecContext* VideoCodecContext() const { return videoCodecContext_.get(); }
    TFrameBitmapBridge& PictureConverter() { return converter_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    void SetBitsPerPixel(int bits) { bitsPerPixel_ = bits; }
    int DefaultStream() const { return defaultStream_; }
    int64_t DefaultStartTime() const { return defaultStartTime_; }
    int VideoStreamIndex() const { return videoStreamIndex_; }
    bool EndOfStream() const { return endOfStream_; }
    int PicturePixelFormat() const { return picturePixelFormat_; }
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    bool PictureKeyFrame() const { return pictureKeyFrame_; }
    uint8_t PictureType() const { return pictureType_; }
    int64_t FramePTS() const { return framePTS_; }  // microseconds, AV_NOPTS_VALUE unknown
    int64_t PacketDTS() const { return packetDTS_; }
    int64_t PacketPTS() const { return packetPTS_; }
    int PacketStreamIndex() const { return packetStreamIndex_; }
    int64_t PacketPosition() const { return packetPosition_; }
    bool PictureReady() const { return pictureReady_; }
    uint8_t* const* PictureData() const { return pictureData_; }
    const int* PictureLinesize() const { return pictureLinesize_; }
    int PictureBufferSize() const { return pictureBufferSize_; }
    int64_t PreviousFramePTS() const { return previousFramePTS_; }
    int64_t PreviousPacketPosition() const { return previousPacketPosition_; }
    // The kept picture's colour tags (AVColorTransferCharacteristic, ...),
    // the stream's where the picture has none.
    int PictureColorTrc() const { return pictureTrc_; }
    int PictureColorPrimaries() const { return picturePrimaries_; }
    int PictureColorSpace() const { return pictureSpace_; }
    int PictureColorRange() const { return pictureRange_; }

  private:
    void CloseVideoDecoder();
    void ResetConverter();  // for BitsPerPixel; frees its bitmap and scalers
    // False when no buffer can be had for the picture.
    bool KeepPicture(const AVFrame* frame, int64_t position);
    // Receives one picture of the open decoder; 1 got one, 0 needs input,
    // AVERROR_EOF drained, other negative codes are decoding errors.
    int ReceivePicture(int64_t position);

    TCodecContextHandle videoCodecContext_;
    int videoCodecStream_ = -1;  // stream whose decoder is open
    bool decoderDraining_ = false;
    bool packetPending_ = false;  // packet_ waits for room in the decoder
    TFrameHandle frame_;
    TPacketHandle packet_;
    TFrameBitmapBridge converter_;
    int bitsPerPixel_ = 24;
    int converterBits_ = 24;  // the depth the converter was last reset for
    int defaultStream_ = -1;
    int64_t defaultStartTime_ = -1;
    int videoStreamIndex_ = -1;
    bool endOfStream_ = false;
    int picturePixelFormat_ = -1, pictureWidth_ = -1, pictureHeight_ = -1;
    bool pictureKeyFrame_ = false;
    uint8_t pictureType_ = 0;
    int64_t framePTS_;
    int64_t packetDTS_, packetPTS_;
    int packetStreamIndex_ = -1;
    int64_t packetPosition_ = -1;
    int64_t lastSentPTS_;  // of the packet last sent to the decoder
    int lastSentFlags_ = 0;
    bool pictureReady_ = false;
    uint8_t* pictureData_[4] = {};
    int pictureLinesize_[4] = {};
    TMemoryHandle<uint8_t> pictureBuffer_;
    int pictureBufferSize_ = 0;
    int64_t previousFramePTS_;
    int64_t previousPacketPosition_ = -1;
    int pictureTrc_ = AVCOL_TRC_UNSPECIFIED, picturePrimaries_ = AVCOL_PRI_UNSPECIFIED;
    int pictureSpace_ = AVCOL_SPC_UNSPECIFIED, pictureRange_ = AVCOL_RANGE_UNSPECIFIED;
    bool needKeyFrame_ = false;  // a new decoder after ReleaseDecoder starts at a key frame
};

}  // namespace zv
