/* oriel: real-time H.264 encoder, public C interface.
 *
 * Order of use: oriel_param_alloc, oriel_param_default, then presets,
 * oriel_param_parse and direct field writes; oriel_encoder_open; optionally
 * oriel_encoder_headers; oriel_encoder_encode once per picture (reconfig
 * allowed between calls); oriel_encoder_encode with a null picture until it
 * returns 0; oriel_encoder_close. oriel_param_free once the record is no
 * longer needed, which may be right after open. One thread per handle. */
#ifndef ORIEL_H
#define ORIEL_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
namespace oriel_ns {
struct EncToolConfig;
struct Encoder;
}  // namespace oriel_ns
typedef oriel_ns::EncToolConfig oriel_tool_config;
typedef oriel_ns::Encoder oriel_encoder;
extern "C" {
#else
/* Opaque to C callers. */
typedef struct oriel_tool_config oriel_tool_config;
typedef struct oriel_encoder oriel_encoder;
#endif

/* Log levels; -1 passes every filter (the one-line configuration summary). */
#define ORIEL_LOG_ALWAYS (-1)
#define ORIEL_LOG_ERROR 0
#define ORIEL_LOG_WARNING 1
#define ORIEL_LOG_INFO 2
#define ORIEL_LOG_DEBUG 3

/* Picture type requests of EncPicture.type_request. */
#define ORIEL_TYPE_AUTO 0
#define ORIEL_TYPE_IDR 1
#define ORIEL_TYPE_I 2
#define ORIEL_TYPE_P 3

/* Rate-control methods of oriel_param.rc_method. */
#define ORIEL_RC_CQP 0  /* constant QP */
#define ORIEL_RC_ABR 1  /* average bitrate */
#define ORIEL_RC_ABR2 2 /* a second average-bitrate mode, run exactly as ORIEL_RC_ABR */
#define ORIEL_RC_CRF 3  /* constant rate factor */

/* 1 for both average-bitrate methods, which run alike. */
static inline int oriel_rc_is_average_bitrate(int32_t rc_method)
{
  return rc_method == ORIEL_RC_ABR || rc_method == ORIEL_RC_ABR2;
}

/* Slice types of EncOutput.slice_type. */
#define ORIEL_SLICE_P 0
#define ORIEL_SLICE_B 1
#define ORIEL_SLICE_I 2

#define ORIEL_MAX_NALS 34
#define ORIEL_TUNE_SIZE 20

typedef void (*oriel_log_fn)(void *user, int32_t level, const char *format, va_list args);

typedef struct oriel_param {
  int32_t width;
  int32_t height;
  int32_t chroma_format; /* 1 = 4:2:0, the only format open takes */
  int32_t fps_num;
  int32_t fps_den;
  int32_t timebase_num; /* pts ticks per second = timebase_den / timebase_num */
  int32_t timebase_den;
  int32_t preset; /* 0 slowest .. 10 fastest; kept as set, clamped where used */
  int32_t keyint;
  int32_t keyint_min; /* 0 = automatic */
  int32_t qp;         /* constant-QP mode; -1 until given */
  int32_t qpmin;
  int32_t qpmax;
  int32_t qpmin_i;
  int32_t qpmax_i;
  /* QP floors of flat and detailed macroblocks, read where the screen tools
   * run ("meetingScreen" outside constant QP, "meetingRecord" below preset
   * 10, not with fine_tune 1); both given and within qpmin..qpmax, the
   * tools switch importarea_on on. */
  int32_t qpmin_flat;
  int32_t qpmin_cplx;
  int32_t importarea_on; /* derived by open from the tune and the floors; the caller's value is not read */
  int32_t aqcost_thres;
  int32_t rc_method;   /* ORIEL_RC_*; open refuses one without its target: a bitrate, qp or crf */
  /* Rates and the buffer size are 0 or more: open and reconfig refuse a
   * negative one. A vbv_maxrate below the bitrate is raised to it at open
   * (with a warning); given at reconfig, it caps the bitrate. */
  int32_t bitrate;     /* kbit/s */
  int32_t vbv_maxrate; /* kbit/s; 0 with a vbv_bufsize: the bitrate */
  int32_t vbv_bufsize; /* kbit; one below a frame at the VBV's rate is raised to it, with a warning */
  float crf; /* -1 until given */
  float crf_min;
  float crf_max;
  float rate_tolerance;
  int32_t aq_mode; /* 0 off */
  float aq_strength; /* 0 to 10: open uses 10 for more, with a warning */
  double vbv_init; /* initial fullness, fraction of the buffer */
  float ipratio;
  int32_t vfr;        /* frame durations from time stamps */
  uint32_t cpu_flags; /* 0 asks open to detect them */
  int32_t repeat_headers;
  int32_t svc_gop8;
  int32_t crop_left;
  int32_t crop_top;
  int32_t crop_right;
  int32_t crop_bottom;
  int32_t vui;
  int32_t range;
  int32_t colorprim;
  int32_t transfer;
  int32_t colormatrix;
  int32_t log_level; /* highest level passed to log_callback */
  oriel_log_fn log_callback;
  void *log_user;
  int32_t log_psnr;
  char tune[ORIEL_TUNE_SIZE]; /* zero-terminated */
  int32_t sub_layer;          /* 0 none, 1 two layers, 2 three layers */
  int32_t fine_tune;
  int32_t frame_threads; /* 0 automatic */
  oriel_tool_config *cfg;
} oriel_param;

/* The rate (kbit/s) the VBV buffer is refilled at: vbv_maxrate, or the
 * bitrate where that is higher (CRF aims at no bitrate). */
static inline int32_t oriel_vbv_fill_rate(const oriel_param *p)
{
  const int32_t average = p->rc_method == ORIEL_RC_CRF ? 0 : p->bitrate;
  return p->vbv_maxrate > average ? p->vbv_maxrate : average;
}

/* 1 when the method reads the VBV fields: constant QP reads neither, runs
 * no VBV whatever they hold, and its level does not count them. */
static inline int oriel_rc_reads_vbv(int32_t rc_method)
{
  return rc_method != ORIEL_RC_CQP;
}

/* 1 when the record runs a VBV: a method that reads one, a buffer and a
 * rate to refill it at, both at least 1. A buffer given alone under CRF
 * runs none. */
static inline int oriel_vbv_runs(const oriel_param *p)
{
  return oriel_rc_reads_vbv(p->rc_method) && oriel_vbv_fill_rate(p) >= 1 && p->vbv_bufsize >= 1;
}

/* 8-bit planar 4:2:0; chroma planes half the luma size, rounded down.
 * Row y of plane i begins at plane[i] + y * stride[i]: a negative stride
 * gives a bottom-up plane (plane[i] at row 0, the last row in memory, as in
 * Windows bitmaps), coded as the picture it holds. Either sign, a stride is
 * at least its plane's width, and the |stride| x (height - 1) + width bytes
 * that a plane spans are below 2 GiB. The encoder reads nothing outside
 * them, so a plane may end or begin at the edge of its memory. */
typedef struct EncPicture {
  int32_t type_request; /* ORIEL_TYPE_* */
  /* Increasing, from any value (below zero too), given out as they are. One
   * not above the last given out is repaired: a frame on from it when it
   * repeats or goes back from the caller's previous stamp, a tick on while
   * the caller's stamps climb back, so that they are given out as they are
   * again once they pass the last given out. The first repaired stamp is
   * named in a warning; how many more were repaired is said in one warning
   * at most once a minute of the stamps given out, and at the end of input
   * or at close. */
  int64_t pts;
  int32_t stride[3];
  uint8_t *plane[3];
} EncPicture;

/* One Annex B NAL unit, start code included. */
typedef struct NalEntry {
  int32_t nal_ref_idc;
  int32_t nal_unit_type; /* 1 slice, 5 IDR slice, 7 SPS, 8 PPS */
  int32_t size;
  int32_t long_start_code; /* begins with 00 00 00 01 */
  uint8_t *payload;
} NalEntry;

/* One access unit; payloads stay valid until the next encode call or close. */
typedef struct EncOutput {
  int32_t slice_type; /* ORIEL_SLICE_* */
  int64_t pts;
  int64_t dts;
  int32_t nal_count;
  NalEntry nals[ORIEL_MAX_NALS];
  int32_t qp;
  int32_t reported_qp;
  int32_t temporal_layer;
  double flat_fraction;
} EncOutput;

const char *oriel_version(void);

/* The tunes oriel_param.tune names, by index from 0: the one
 * oriel_param_default sets first, "default" (the preset's tools alone,
 * which any other name runs too) last; null past the last. */
const char *oriel_tune_name(int32_t index);

/* Never null: out of memory ends the process. */
oriel_param *oriel_param_alloc(void);
void oriel_param_free(oriel_param *param);
/* The calls below work on a record from oriel_param_alloc. A record without
 * its tool block (one the caller built), or none, they leave as it is, with
 * an error naming the call: oriel_param_default on standard error (it sets
 * up the record's log), the others in the record's log. */
void oriel_param_default(oriel_param *param);
/* 0; -1 for a record without its tool block. */
int32_t oriel_param_apply_preset(oriel_param *param);
/* 0 accepted, -1 unknown key, -2 bad or missing value (every key needs one)
 * or a record without its tool block; after -1 or -2 the record and its
 * tool block are as they were. "rc-peakratetol" is no key, answered -1 with
 * a warning: the rate control reads no peak rate tolerance. */
int32_t oriel_param_parse(oriel_param *param, const char *name, const char *value);

void oriel_log_default(void *user, int32_t level, const char *format, va_list args);

/* Open copies the record and its tool block; it writes back into the record
 * only cpu_flags (the detected flags when 0) and the validated time base.
 * Once it returns, the caller may change, reuse or free the record
 * (oriel_param_free): the encoder reads nothing of it any more, and a change
 * reaches it only through oriel_encoder_reconfig. One record may open
 * several encoders (a second tune, another size), each coding what it codes
 * alone. */
oriel_encoder *oriel_encoder_open(oriel_param *param);
/* Writes SPS and PPS afresh; returns their total size in bytes. */
int32_t oriel_encoder_headers(oriel_encoder *encoder, NalEntry **nals, int32_t *nal_count);
/* 1 when output holds an access unit; a null picture drains delayed frames.
 * A picture with a null plane pointer, a stride narrower than its plane's
 * width (0 among them) or a plane spanning 2 GiB or more is refused: an
 * error naming the plane is logged, the picture is neither queued nor
 * counted, output is left as it was and 0 is returned (the answer only says
 * whether an access unit is ready, so a refusal reads as "none"; the frames
 * in flight come out on later calls). A call with a null output is refused
 * the same way, picture or drain, with an error saying so.
 * oriel_encoder_last_refused tells a refusal from "none yet". */
int32_t oriel_encoder_encode(oriel_encoder *encoder, const EncPicture *picture, EncOutput *output);
/* 1 when the last oriel_encoder_encode call refused what it was given (a
 * picture it cannot read, or a call without output), 0 when it took it;
 * 1 for a null handle, whose calls are all refused. */
int32_t oriel_encoder_last_refused(const oriel_encoder *encoder);
/* 0 accepted, 1 refused (also for a null handle or record). Give it the
 * record open was given: what open wrote back or raised there keeps the
 * meaning it had at open (with vfr switched on, a time base left as open
 * wrote it back stands for the one the record had before open, the clock
 * of the stamps).
 * Taken: fps_num/fps_den, vfr, the time base (with vfr), the targets of the
 * running method (bitrate; crf, crf_max, crf_min; qp), vbv_maxrate and
 * vbv_bufsize (with a VBV), rate_tolerance, the QP bounds (qpmin, qpmax,
 * qpmin_i, qpmax_i, aqcost_thres, and qpmin_flat and qpmin_cplx where the
 * screen tools run, which switch importarea_on as open does), aq_mode and
 * aq_strength, and under "meetingScreen" outside constant QP fine_tune and
 * preset, which re-tune its tools. The other methods' targets are not read,
 * as at open, nor are importarea_on, cpu_flags, the log fields and the tool
 * block. Refused whole, with a warning naming each field: any other field
 * changed since open (width, height, keyint, tune, sub_layer...), a VBV
 * field without a VBV, fine_tune or preset outside that tune, qpmin_flat or
 * qpmin_cplx where no screen tools run, a change of the method or switching
 * the VBV on or off, a negative rate, a lowest QP above the highest, a float
 * that is not finite, given anew a frame rate of 0 or less or a value open
 * would bring into its range (a QP outside 0 to 69, a crf outside 0 to 51,
 * an unknown aq_mode, an aq_strength outside 0 to 10...) where it is read,
 * and a rate, buffer or frame rate beyond the limits of the level the
 * stream's SPS carries (without a VBV, twice the bitrate counts as its
 * rate, as at open). A value that open brought into its range, or a VBV
 * buffer it raised to one frame, given back as open was given it, stands
 * for what open used. A refused record changes nothing of what it carries,
 * the fields that alone would be taken included.
 * The level stays as open chose it from the picture size, frame rate, VBV
 * and bitrate: a host that may raise its frame rate or rate opens with the
 * highest frame rate and VBV (without a VBV, the highest bitrate) it may
 * rise to and lowers them at once, before its first picture, by
 * reconfiguration; it may raise them again up to those. A new picture size
 * needs a new encoder.
 * A record that changes nothing the encoder follows is answered 0 the first
 * time the encoder sees one and 1 every time after, after changes taken in
 * between too: to a host that re-sends its target, 1 then means nothing to
 * change, not a failure. */
int32_t oriel_encoder_reconfig(oriel_encoder *encoder, oriel_param *param);
/* 1 while an accepted reconfiguration has not reached a picture yet: until
 * then a changed record is refused, and may be offered again after the next
 * encode call. A refusal while this is 0 stands: the same record would be
 * refused again. */
int32_t oriel_encoder_reconfig_pending(const oriel_encoder *encoder);
int32_t oriel_encoder_close(oriel_encoder *encoder);

#ifdef __cplusplus
}
#endif

#endif
