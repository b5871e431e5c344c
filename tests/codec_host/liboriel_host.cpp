// A small host of FFmpeg's codec library, as the client's media modules use
// it: finds the encoder "liboriel" by name, opens it with the options of the
// command line, encodes the first frames of a .y4m clip, drains it and writes
// the Annex B stream to a file. The same source is built against the Windows
// DLLs and against the Linux build, so that both encode with one setting.
//
//   liboriel_host CLIP.y4m FRAMES OUT.h264 [KEY=VALUE ...]
//
// Each KEY=VALUE is an option of the codec context or of liboriel (threads=4,
// qp=26, tune=meetingCamera, oriel-params=keyint=30:...). Messages at warning
// level and above go to standard error; the exit status is 0 on success.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Y4mClip {
  FILE *file = nullptr;
  int width = 0, height = 0;
  int fps_num = 0, fps_den = 0;
};

// Reads the stream header; only 8-bit 4:2:0 clips are accepted.
bool y4m_open(const char *path, Y4mClip &clip) {
  clip.file = std::fopen(path, "rb");
  if (!clip.file) return false;
  char header[256];
  if (!std::fgets(header, sizeof header, clip.file) || std::strncmp(header, "YUV4MPEG2 ", 10) != 0) return false;
  for (char *token = std::strtok(header + 10, " \n"); token; token = std::strtok(nullptr, " \n")) {
    if (token[0] == 'W') clip.width = std::atoi(token + 1);
    if (token[0] == 'H') clip.height = std::atoi(token + 1);
    if (token[0] == 'F') std::sscanf(token + 1, "%d:%d", &clip.fps_num, &clip.fps_den);
    if (token[0] == 'C' && std::strncmp(token + 1, "420", 3) != 0) return false;
  }
  return clip.width > 0 && clip.height > 0 && clip.fps_num > 0 && clip.fps_den > 0;
}

bool y4m_read(Y4mClip &clip, AVFrame *frame) {
  char marker[64];
  if (!std::fgets(marker, sizeof marker, clip.file) || std::strncmp(marker, "FRAME", 5) != 0) return false;
  for (int plane = 0; plane < 3; plane++) {
    const int w = plane ? (clip.width + 1) / 2 : clip.width;
    const int h = plane ? (clip.height + 1) / 2 : clip.height;
    for (int y = 0; y < h; y++)
      if (std::fread(frame->data[plane] + y * frame->linesize[plane], 1, size_t(w), clip.file) != size_t(w))
        return false;
  }
  return true;
}

int fail(const std::string &what, int code = 0) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  if (code) av_strerror(code, text, sizeof text);
  std::fprintf(stderr, "liboriel_host: %s%s%s\n", what.c_str(), code ? ": " : "", text);
  return 1;
}

// Receives every packet that is ready and appends it to the output.
int write_packets(AVCodecContext *context, AVPacket *packet, FILE *out) {
  int ret;
  while ((ret = avcodec_receive_packet(context, packet)) >= 0) {
    const bool written = std::fwrite(packet->data, 1, size_t(packet->size), out) == size_t(packet->size);
    av_packet_unref(packet);
    if (!written) return AVERROR(EIO);
  }
  return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: liboriel_host CLIP.y4m FRAMES OUT.h264 [KEY=VALUE ...]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_WARNING);
  const int frames = std::atoi(argv[2]);

  Y4mClip clip;
  if (!y4m_open(argv[1], clip)) return fail(std::string("cannot read an 8-bit 4:2:0 .y4m clip from ") + argv[1]);
  const AVCodec *codec = avcodec_find_encoder_by_name("liboriel");
  if (!codec) return fail("no encoder named liboriel");

  AVCodecContext *context = avcodec_alloc_context3(codec);
  context->width = clip.width;
  context->height = clip.height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{clip.fps_den, clip.fps_num};
  context->framerate = AVRational{clip.fps_num, clip.fps_den};

  AVDictionary *options = nullptr;
  for (int i = 4; i < argc; i++) {
    const char *equals = std::strchr(argv[i], '=');
    if (!equals) return fail(std::string("not KEY=VALUE: ") + argv[i]);
    av_dict_set(&options, std::string(argv[i], size_t(equals - argv[i])).c_str(), equals + 1, 0);
  }
  int ret = avcodec_open2(context, codec, &options);
  if (ret < 0) return fail("cannot open liboriel", ret);
  const AVDictionaryEntry *unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (unused) return fail(std::string("no such option: ") + unused->key);
  av_dict_free(&options);

  FILE *out = std::fopen(argv[3], "wb");
  if (!out) return fail(std::string("cannot write ") + argv[3]);
  AVFrame *frame = av_frame_alloc();
  frame->width = clip.width;
  frame->height = clip.height;
  frame->format = AV_PIX_FMT_YUV420P;
  if ((ret = av_frame_get_buffer(frame, 0)) < 0) return fail("cannot allocate a frame", ret);
  AVPacket *packet = av_packet_alloc();

  for (int i = 0; i < frames; i++) {
    if ((ret = av_frame_make_writable(frame)) < 0) return fail("cannot write the frame", ret);
    if (!y4m_read(clip, frame)) return fail("the clip has fewer than " + std::to_string(frames) + " frames");
    frame->pts = i;
    if ((ret = avcodec_send_frame(context, frame)) < 0) return fail("encoding failed", ret);
    if ((ret = write_packets(context, packet, out)) < 0) return fail("encoding failed", ret);
  }
  if ((ret = avcodec_send_frame(context, nullptr)) < 0) return fail("draining failed", ret);
  if ((ret = write_packets(context, packet, out)) < 0) return fail("draining failed", ret);

  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  std::fclose(clip.file);
  return std::fclose(out) == 0 ? 0 : fail(std::string("cannot write ") + argv[3]);
}
