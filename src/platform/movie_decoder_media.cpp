// Movies through the media libraries: the container is read and written
// through the platform file system with the libraries' custom I/O, the first
// video stream is decoded and scaled to the asked size, and small MPEG
// program streams are encoded for the sample data and the tests.
#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/file_system.h"
#include "platform/movie_decoder.h"

namespace platform {

namespace {

// Decodes a movie's video stream into timed pixel frames, and encodes pixel frames into an MPEG
// file. Both directions give the libraries a File through the callbacks below, so the File must
// outlive the I/O context that points at it. Decoding runs from Open through repeated NextFrame
// calls, which pull packets until the decoder yields a picture and Convert scales and times it.
// Encoding runs in one call of WriteMovieFile, where an Encoder owns the library objects and its
// Drain moves finished packets to the file.
constexpr int kIoBufferBytes = 32768;

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* file = static_cast<File*>(opaque);
  int64_t n = file->Read(buffer, size);
  if (n < 0) return AVERROR(EIO);
  // The library wants the end of the file as an explicit code, not as a count of 0.
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int WritePacket(void* opaque, uint8_t* buffer, int size) {
  auto* file = static_cast<File*>(opaque);
  // A short write counts as an error, so a full disk ends the encoding instead of leaving a gap.
  return file->Write(buffer, size) == size ? size : AVERROR(EIO);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<File*>(opaque);
  // This is a question for the size, not a seek: the file position must not move.
  if (whence & AVSEEK_SIZE) return file->Size();
  int64_t target = offset;
  // AVSEEK_FORCE is a hint that may be combined with the origin, so it is masked off before the
  // comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: target = file->Tell() + offset; break;
    case SEEK_END: target = file->Size() + offset; break;
    default: return -1;
  }
  if (target < 0 || !file->Seek(target)) return -1;
  return target;
}

// The libraries' own messages would go to stderr; our callers log why a
// movie failed.
void QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class MediaMovieDecoder final : public MovieDecoder {
 public:
  ~MediaMovieDecoder() override { Close(); }

  bool Open(const std::string& path) override {
    // Makes the decoder reusable: whatever an earlier movie left is released first.
    Close();
    QuietLibraries();
    file_ = GetFileSystem().OpenRead(path);
    if (!file_) return Fail("cannot open " + path);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return Fail("out of memory");
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, file_.get(), &ReadPacket, nullptr, &SeekFile);
    if (!io_) {
      // The buffer belongs to the context only once that exists; until then it must be freed by
      // hand.
      av_free(buffer);
      return Fail("out of memory");
    }
    format_ = avformat_alloc_context();
    if (!format_) return Fail("out of memory");
    format_->pb = io_;
    // Tells the library that the I/O context is ours, so closing the format leaves io_ for Close
    // to free.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = avformat_open_input(&format_, nullptr, nullptr, nullptr);
    if (r < 0) {
      format_ = nullptr;  // freed by the failed open
      return Fail("not a movie: " + ErrorText(r));
    }
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) return Fail("no stream information: " + ErrorText(r));
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return Fail("no video stream");
    codecContext_ = avcodec_alloc_context3(codec);
    if (!codecContext_) return Fail("out of memory");
    // The container, not the decoder, knows the size and setup data of the stream, so they are
    // copied before the decoder is opened.
    r = avcodec_parameters_to_context(codecContext_, format_->streams[stream_]->codecpar);
    if (r < 0) return Fail("bad codec parameters: " + ErrorText(r));
    r = avcodec_open2(codecContext_, codec, nullptr);
    if (r < 0) return Fail("cannot open the decoder: " + ErrorText(r));
    if (codecContext_->width <= 0 || codecContext_->height <= 0) return Fail("video without a size");
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return Fail("out of memory");
    timeBase_ = format_->streams[stream_]->time_base;
    {
      AVRational rate = format_->streams[stream_]->avg_frame_rate;
      // Length of one frame, used when a time is missing: 25/1 gives 40 ms, 30000/1001 gives 33
      // (rounded down). The minimum of 1 keeps times rising at very high rates; an unknown rate
      // counts as 40 ms.
      frameMs_ = (rate.num > 0 && rate.den > 0) ? std::max<int64_t>(1, 1000LL * rate.den / rate.num) : 40;
    }
    lastMs_ = 0;
    frames_ = 0;
    error_.clear();
    return true;
  }

  bool NextFrame(uint32_t* out, int width, int height, uint32_t* timeMs) override {
    if (!codecContext_ || width <= 0 || height <= 0) return false;
    for (;;) {
      // Output is asked for before input, since one packet may yield several frames or none.
      // EAGAIN means the decoder needs another packet first.
      int r = avcodec_receive_frame(codecContext_, frame_);
      if (r == 0) return Convert(out, width, height, timeMs);
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) {
        error_ = "decoding failed: " + ErrorText(r);
        return false;
      }
      if (draining_) return false;
      r = av_read_frame(format_, packet_);
      if (r < 0) {
        // End of the data (or a cut file): drain what the decoder holds.
        draining_ = true;
        // The null packet switches the decoder to draining: the next receives give the frames it
        // held back for reordering, then AVERROR_EOF.
        avcodec_send_packet(codecContext_, nullptr);
        continue;
      }
      // Packets of other streams, such as sound, are read past and released below.
      if (packet_->stream_index == stream_) {
        r = avcodec_send_packet(codecContext_, packet_);
        if (r < 0 && r != AVERROR(EAGAIN)) {
          av_packet_unref(packet_);
          error_ = "bad packet: " + ErrorText(r);
          // One broken packet does not end a movie; the decoder goes on.
          continue;
        }
      }
      av_packet_unref(packet_);
    }
  }

  // Safe to repeat, as each pointer is null after its release. The order matters: the format uses
  // io_, and io_ uses the file, so the file goes last. The error text is left alone so that Fail
  // can call this.
  void Close() override {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codecContext_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
      // Freed through the context because the library may have replaced the buffer that Open
      // allocated.
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    file_.reset();
    stream_ = -1;
    draining_ = false;
  }

  std::string LastError() const override { return error_; }
  void GetSize(int* width, int* height) const override {
    *width = codecContext_ ? codecContext_->width : 0;
    *height = codecContext_ ? codecContext_->height : 0;
  }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    Close();
    return false;
  }

  bool Convert(uint32_t* out, int width, int height, uint32_t* timeMs) {
    // Returns the same scaler while sizes and format stay the same and builds a new one when they
    // change, so a caller may ask for another size in mid-movie.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                   width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
      error_ = "cannot scale the frame";
      av_frame_unref(frame_);
      return false;
    }
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr, nullptr};
    int pitches[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, pitches);
    // BGRA in memory is 0xAARRGGBB as a little-endian word; the alpha byte
    // is cleared to give 0x00RRGGBB.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) out[i] &= 0x00FFFFFFu;
    // A frame without a usable time (the last ones drained from the decoder
    // may have none) follows its predecessor by one frame's duration.
    int64_t pts = frame_->best_effort_timestamp;
    int64_t ms = -1;
    if (pts != AV_NOPTS_VALUE) {
      int64_t startPts = format_->streams[stream_]->start_time;
      // Times count from the stream's own start. With a time base of 1/90000, a start of 90000 and
      // a stamp of 93600 leave 3600, which is 40 ms.
      if (startPts != AV_NOPTS_VALUE) pts -= startPts;
      ms = av_rescale_q(pts, timeBase_, AVRational{1, 1000});
    }
    // Also catches stamps that repeat or run backwards: after 80 ms, a frame stamped 80 at 40 ms
    // per frame becomes 120. The first frame is exempt, as it has no predecessor; without a stamp
    // its -1 is clamped to 0.
    if (frames_ > 0 && ms <= lastMs_) ms = lastMs_ + frameMs_;
    ms = std::clamp<int64_t>(ms, 0, INT32_MAX);
    lastMs_ = ms;
    ++frames_;
    *timeMs = static_cast<uint32_t>(ms);
    av_frame_unref(frame_);
    return true;
  }

  std::unique_ptr<File> file_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codecContext_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVRational timeBase_{1, 1000};
  int stream_ = -1;
  bool draining_ = false;
  int64_t lastMs_ = 0;
  int64_t frameMs_ = 40;
  int64_t frames_ = 0;
  std::string error_;
};

// Owns everything one encoding needs, so an early return from WriteMovieFile releases it all. The
// stream is not freed separately because it belongs to the format. The file is a member and so is
// destroyed after the destructor's body, when the I/O context is already gone.
struct Encoder {
  std::unique_ptr<File> file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  AVStream* stream = nullptr;
  ~Encoder() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
  // Writes the packets that are ready and returns 0 or a negative error code. EAGAIN means the
  // encoder wants another frame, EOF that it has been flushed; neither is a failure.
  int Drain() {
    for (;;) {
      int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // The encoder counts in frames, the stream in the base the container chose: at 25 frames per
      // second, time 1 becomes 3600 in a base of 1/90000.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data, so the packet can be reused without an unref.
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) return r;
    }
  }
};

}  // namespace

std::unique_ptr<MovieDecoder> CreateMediaMovieDecoder() { return std::make_unique<MediaMovieDecoder>(); }

bool WriteMovieFile(const std::string& path, const std::vector<std::vector<uint32_t>>& frames, int width,
                    int height, int framesPerSecond, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // The sides must be even because YUV420P stores one colour sample for each 2 x 2 block of
  // pixels.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || (framesPerSecond != 25 && framesPerSecond != 30)) {
    return fail("bad movie size or rate");
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (const auto& f : frames) {
    // Checked for the whole list before the file is created, since the conversion below reads n
    // pixels from each frame.
    if (f.size() != n) return fail("frame of the wrong size");
  }
  QuietLibraries();
  Encoder e;
  e.file = GetFileSystem().OpenWrite(path);
  if (!e.file) return fail("cannot create " + path);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  const AVOutputFormat* container = av_guess_format("mpeg", nullptr, nullptr);
  if (!codec || !container) return fail("no MPEG-1 encoder or program-stream writer");
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return fail("out of memory");
  // The 1 makes this a writing context; SeekFile lets the container go back in the file.
  e.io = avio_alloc_context(buffer, kIoBufferBytes, 1, e.file.get(), nullptr, &WritePacket, &SeekFile);
  if (!e.io) {
    av_free(buffer);
    return fail("out of memory");
  }
  if (avformat_alloc_output_context2(&e.format, container, nullptr, nullptr) < 0) return fail("no output context");
  e.format->pb = e.io;
  e.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  e.stream = avformat_new_stream(e.format, nullptr);
  e.codec = avcodec_alloc_context3(codec);
  if (!e.stream || !e.codec) return fail("out of memory");
  e.codec->width = width;
  e.codec->height = height;
  e.codec->time_base = AVRational{1, framesPerSecond};
  e.codec->framerate = AVRational{framesPerSecond, 1};
  e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  e.codec->gop_size = 12;
  e.codec->bit_rate = 400000;
  // Deterministic output: one thread, no timestamps of the wall clock.
  e.codec->thread_count = 1;
  e.codec->flags |= AV_CODEC_FLAG_BITEXACT;
  e.format->flags |= AVFMT_FLAG_BITEXACT;
  int r = avcodec_open2(e.codec, codec, nullptr);
  if (r < 0) return fail("cannot open the encoder: " + ErrorText(r));
  // Must follow the opening of the encoder, which fills in some of the parameters copied here.
  r = avcodec_parameters_from_context(e.stream->codecpar, e.codec);
  if (r < 0) return fail("bad stream parameters");
  // Only a wish: writing the header may replace it, which is why Drain rescales with the stream's
  // value.
  e.stream->time_base = e.codec->time_base;
  r = avformat_write_header(e.format, nullptr);
  if (r < 0) return fail("cannot write the header: " + ErrorText(r));
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.frame || !e.packet) return fail("out of memory");
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = width;
  e.frame->height = height;
  if (av_frame_get_buffer(e.frame, 0) < 0) return fail("out of memory");
  // Source and target have the same size, so this converts only the pixel format.
  e.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
  if (!e.scaler) return fail("cannot convert the frames");
  std::vector<uint32_t> bgra(n);
  for (size_t i = 0; i < frames.size(); ++i) {
    // The encoder may still hold the previous picture; in that case this gives the frame a new
    // buffer, so the held one is not overwritten.
    if (av_frame_make_writable(e.frame) < 0) return fail("out of memory");
    // 0x00RRGGBB words are B, G, R, 0 in memory: BGRA with alpha 0.
    for (size_t k = 0; k < n; ++k) bgra[k] = frames[i][k] | 0xFF000000u;
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(bgra.data()), nullptr, nullptr, nullptr};
    int srcPitch[4] = {width * 4, 0, 0, 0};
    sws_scale(e.scaler, src, srcPitch, 0, height, e.frame->data, e.frame->linesize);
    // Time is the frame's index in units of the encoder's time base: at 25 frames per second,
    // frame 50 is shown at 2 s.
    e.frame->pts = static_cast<int64_t>(i);
    r = avcodec_send_frame(e.codec, e.frame);
    if (r < 0 || (r = e.Drain()) < 0) return fail("encoding failed: " + ErrorText(r));
  }
  // A null frame ends the input, so the Drain that follows also gets the packets the encoder was
  // holding back. This must come before the trailer.
  avcodec_send_frame(e.codec, nullptr);
  r = e.Drain();
  if (r < 0) return fail("encoding failed: " + ErrorText(r));
  r = av_write_trailer(e.format);
  if (r < 0) return fail("cannot finish the file: " + ErrorText(r));
  // Passes on what is still in the I/O buffer; the destructor frees that buffer without writing
  // it.
  avio_flush(e.io);
  return true;
}

}  // namespace platform
