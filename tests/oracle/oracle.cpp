/*
 * Decodes an Annex B H.264 stream with libavcodec and turns the decoder's warning and error log
 * lines, plus failed library calls, into counts and messages on a Decoded record. decode_annexb
 * runs one decode at a time: it installs the log callback once, points the shared capture_target
 * at its result while a DecodeSession runs, and clears it afterwards. DecodeSession feeds the
 * parser's access units to the decoder, drains it with a null packet, and copies each 4:2:0 frame
 * into a tightly packed Picture. parse_recon_dump cuts a raw dump into pictures of a given size,
 * and compare describes the first difference between two picture lists.
 */
#include "oracle.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace oracle {

namespace {

// av_log has one process-wide callback: it reports into the decode that runs.
std::mutex capture_lock;
// Non-null only while decode_annexb is running; when null the callback drops every line. It is
// read and written under capture_lock.
Decoded *capture_target = nullptr;

// Higher av_log levels are more verbose, so this keeps only warning level and the more severe
// levels. The line is formatted before the lock is taken, so only the counting runs under it.
void log_callback(void *avcl, int level, const char *fmt, va_list args) {
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  int print_prefix = 1;
  av_log_format_line(avcl, level, fmt, args, line, sizeof line, &print_prefix);
  std::lock_guard<std::mutex> hold(capture_lock);
  if (!capture_target) return;
  // Warning lines count as warnings; error, fatal and panic levels, all numerically lower, count
  // as errors.
  if (level == AV_LOG_WARNING)
    capture_target->warnings++;
  else
    capture_target->errors++;
  capture_target->messages.push_back(line);
}

// Records a failed library call as an error, with av_strerror's text for the returned code
// appended to the call's name.
void fail(Decoded &d, const std::string &what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  d.errors++;
  d.messages.push_back(what + ": " + text);
}

// Copies only w bytes of each row, which drops the decoder's line padding so the planes come out
// tight. Chroma sizes come from Picture's halving; for example, a 176x144 frame gives 88x72 U and
// V planes.
Picture copy_picture(const AVFrame *f) {
  Picture p;
  p.width = f->width;
  p.height = f->height;
  for (int i = 0; i < 3; i++) {
    int w = p.plane_width(i), h = p.plane_height(i);
    p.plane[i].resize(size_t(w) * h);
    for (int y = 0; y < h; y++)
      std::copy(f->data[i] + ptrdiff_t(y) * f->linesize[i], f->data[i] + ptrdiff_t(y) * f->linesize[i] + w,
                p.plane[i].begin() + ptrdiff_t(y) * w);
  }
  return p;
}

// Owns the parser, codec context, packet and frame for one decode, and releases all four in the
// destructor.
class DecodeSession {
 public:
  explicit DecodeSession(Decoded &out) : out_(out) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    parser_ = av_parser_init(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    ctx_->thread_count = 1;
    // With these flags, including AV_EF_EXPLODE, the decoder reports the faults it detects instead
    // of quietly concealing them, so they reach the counts.
    ctx_->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL | AV_EF_EXPLODE;
    int r = avcodec_open2(ctx_, codec, nullptr);
    if (r < 0) fail(out_, "avcodec_open2", r);
    // When setup fails, run does nothing and the Decoded holds no pictures; only a failed
    // avcodec_open2 is recorded as an error.
    ready_ = r >= 0 && parser_ && packet_ && frame_;
  }
  ~DecodeSession() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
    av_parser_close(parser_);
  }

  void run(const uint8_t *data, size_t size) {
    if (!ready_) return;
    // The parser cuts the stream into access units; a null input flushes it.
    while (true) {
      uint8_t *unit = nullptr;
      int unit_size = 0;
      // The parser takes an int length, so input longer than INT32_MAX bytes is fed to it over
      // several passes of the loop.
      int chunk = size > size_t(INT32_MAX) ? INT32_MAX : int(size);
      int used =
          av_parser_parse2(parser_, ctx_, &unit, &unit_size, data, chunk, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) {
        fail(out_, "av_parser_parse2", used);
        return;
      }
      data += used;
      size -= size_t(used);
      if (unit_size > 0) send(unit, unit_size);
      // Once the input is used up and a call returns no unit, one more call with null data makes
      // the parser release the unit it still buffers. When that call also returns nothing, the
      // loop ends.
      if (size == 0 && unit_size == 0) {
        if (data == nullptr) break;
        data = nullptr;  // flush the parser's last unit
      }
    }
    // A null packet switches the decoder to draining, so receive can collect the frames it still
    // holds back.
    int r = avcodec_send_packet(ctx_, nullptr);
    if (r < 0) fail(out_, "avcodec_send_packet (drain)", r);
    receive();
  }

 private:
  // The packet borrows the parser's buffer. Frames are pulled right after each send rather than at
  // the end.
  void send(uint8_t *unit, int unit_size) {
    packet_->data = unit;
    packet_->size = unit_size;
    int r = avcodec_send_packet(ctx_, packet_);
    if (r < 0) fail(out_, "avcodec_send_packet", r);
    receive();
  }
  // Pulls frames until the decoder wants more input (EAGAIN) or is fully drained (EOF); any other
  // failure is recorded and ends this pull.
  void receive() {
    while (true) {
      int r = avcodec_receive_frame(ctx_, frame_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) {
        fail(out_, "avcodec_receive_frame", r);
        return;
      }
      // A flagged picture counts as an error but is still kept when its format fits, so compare
      // can still run. The index in the message is the position the picture will take in the list.
      if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
        out_.errors++;
        out_.messages.push_back("picture " + std::to_string(out_.pictures.size()) + " marked corrupt");
      }
      // YUVJ420P differs from YUV420P only in the signalled range and has the same plane layout,
      // so both can be copied.
      if (frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P) {
        out_.errors++;
        out_.messages.push_back("unexpected pixel format");
      } else {
        out_.pictures.push_back(copy_picture(frame_));
      }
      // The frame is unreferenced so it is empty before the next avcodec_receive_frame reuses it.
      av_frame_unref(frame_);
    }
  }

  Decoded &out_;
  AVCodecParserContext *parser_ = nullptr;
  AVCodecContext *ctx_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  bool ready_ = false;
};

// One decode at a time owns the log capture.
std::mutex decode_lock;

}  // namespace

std::string Decoded::report() const {
  std::ostringstream s;
  s << pictures.size() << " pictures, " << warnings << " warnings, " << errors << " errors";
  for (const auto &m : messages) s << "\n  " << m;
  return s.str();
}

// decode_lock makes whole decodes serial, so capture_target belongs to one Decoded at a time. The
// callback is installed once per process and stays installed.
Decoded decode_annexb(const uint8_t *data, size_t size) {
  std::lock_guard<std::mutex> one_at_a_time(decode_lock);
  Decoded out;
  static std::once_flag install;
  std::call_once(install, [] { av_log_set_callback(log_callback); });
  {
    std::lock_guard<std::mutex> hold(capture_lock);
    capture_target = &out;
  }
  {
    // The inner scope destroys the session before capture_target is cleared, so any line logged
    // while the decoder is torn down still lands in out.
    DecodeSession session(out);
    session.run(data, size);
  }
  // Cleared before returning, so later log lines from other code are ignored instead of being
  // written into a record that no longer exists.
  std::lock_guard<std::mutex> hold(capture_lock);
  capture_target = nullptr;
  return out;
}

// The frame size is the sum of the three tight plane sizes; for example, 176x144 gives 25344 +
// 6336 + 6336 = 38016 bytes. Trailing bytes that do not make a whole frame are ignored.
std::vector<Picture> parse_recon_dump(const std::vector<uint8_t> &bytes, int width, int height) {
  std::vector<Picture> pictures;
  Picture shape;
  shape.width = width;
  shape.height = height;
  size_t sizes[3], frame_size = 0;
  for (int i = 0; i < 3; i++) frame_size += sizes[i] = size_t(shape.plane_width(i)) * shape.plane_height(i);
  // A zero frame size would never advance at, so it returns an empty list instead.
  if (frame_size == 0) return pictures;
  for (size_t at = 0; at + frame_size <= bytes.size(); at += frame_size) {
    Picture p = shape;
    size_t offset = at;
    for (int i = 0; i < 3; i++) {
      p.plane[i].assign(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + sizes[i]));
      offset += sizes[i];
    }
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// A file that cannot be opened reads as an empty buffer and so yields no pictures, with no error
// reported.
std::vector<Picture> read_recon_dump(const std::string &path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_recon_dump(bytes, width, height);
}

// Checks the count first, then for each picture its size, then each sample in Y, U, V order, and
// returns at the first mismatch. A sample index k maps to (k % w, k / w); for example, k = 180 in
// a 176-wide Y plane is (4, 1).
std::string compare(const std::vector<Picture> &decoded, const std::vector<Picture> &expected) {
  std::ostringstream s;
  if (decoded.size() != expected.size()) {
    s << decoded.size() << " pictures decoded, " << expected.size() << " expected";
    return s.str();
  }
  static const char *plane_names[3] = {"Y", "U", "V"};
  for (size_t n = 0; n < decoded.size(); n++) {
    const Picture &a = decoded[n], &b = expected[n];
    if (a.width != b.width || a.height != b.height) {
      s << "picture " << n << ": decoded " << a.width << "x" << a.height << ", expected " << b.width << "x"
        << b.height;
      return s.str();
    }
    for (int i = 0; i < 3; i++) {
      for (size_t k = 0; k < a.plane[i].size(); k++) {
        if (a.plane[i][k] == b.plane[i][k]) continue;
        int w = a.plane_width(i);
        s << "picture " << n << " plane " << plane_names[i] << " differs at (" << k % size_t(w) << ", "
          << k / size_t(w) << "): decoded " << int(a.plane[i][k]) << ", expected " << int(b.plane[i][k]);
        return s.str();
      }
    }
  }
  return "";
}

}  // namespace oracle
