/*
 * liboriel: the oriel H.264 encoder as an FFmpeg video encoder.
 */

#include <float.h>
#include <inttypes.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <oriel.h>

#include "libavutil/avstring.h"
#include "libavutil/dict.h"
#include "libavutil/fifo.h"
#include "libavutil/frame.h"
#include "libavutil/mem.h"
#include "libavutil/opt.h"
#include "libavutil/pixdesc.h"
#include "libavutil/rational.h"
#include "avcodec.h"
#include "codec_internal.h"
#include "encode.h"

/* The "profile" option when not given: the profile the encoder's tools code. */
#define PROFILE_AUTO 0

/* The rate settings that reconfiguration follows, in the record's units. */
typedef struct RateSettings {
    int32_t bitrate;     /* kbit/s */
    int32_t vbv_maxrate; /* kbit/s */
    int32_t vbv_bufsize; /* kbit */
    float crf;
} RateSettings;

/* The host's rate fields (bit/s, bits) and "crf" option. */
typedef struct HostRates {
    int64_t bit_rate;
    int64_t rc_max_rate;
    int64_t rc_buffer_size;
    float crf;
} HostRates;

/* The record holds rates in kbit/s and buffers in kbit, in 32 bits. */
#define MAX_RATE_BITS ((int64_t)INT32_MAX * 1000 + 999)

/* The maximum rate when the host gives none. */
#define DEFAULT_MAXRATE_KBIT 4000

/* The most pictures a second a camera gives (high-speed capture included):
 * a time base finer than that is a clock (RTP's 90 kHz, milliseconds), not
 * the length of a frame. */
#define MAX_CAMERA_FPS 240
/* The frame rate that stands in under such a clock where the stamps cannot
 * tell: for the level, the first picture and a picture without a stamp. */
#define CLOCK_STAND_IN_FPS 30

/* The tests read av_class, encoder and param by their place (the record
 * init filled, through the codec's private data) and check that they find
 * this codec's class and a record logging to their context: keep the three
 * first, in this order. */
typedef struct OrielContext {
    const AVClass *av_class;
    oriel_encoder *encoder;
    oriel_param *param;
    EncOutput *output;
    EncPicture picture;
    float crf;
    float crf_max;
    int qp;
    int preset;
    int reconfig;
    int forced_idr;
    char *tune;
    int aq_mode;
    float aq_strength;
    int qpmin;
    int qpmax;
    int profile;
    char *params;
    HostRates host_seen;    /* the host's context (and "crf") as the last picture found it */
    RateSettings taken;     /* the record's, as the encoder last took it */
    int default_maxrate;    /* the VBV's maximum rate is this wrapper's default */
    int default_crf_max;    /* crf-max is this wrapper's default */
    int forced_i_noted;     /* the note on forced pictures that are not IDR is given */
    int rate_change_noted;  /* the note on host rate changes not followed is given */
    AVFifo *unstamped;      /* per picture the encoder holds, oldest first: 1 when it came without a stamp */
    int64_t last_stamp;     /* the stamp last handed to the encoder */
    int64_t frame_ticks;    /* a frame's length in the host's time base */
    unsigned side_data_noted; /* per entry of unread_side_data: its warning is given */
    AVCodecContext *unset_context; /* during init: the caller's context before the caller set anything */
    int opened_width, opened_height; /* the frames' size at open: the encoder reads every frame so */
    enum AVPixelFormat opened_format;
} OrielContext;

/* FFmpeg gives every codec context a GOP of 12 unless the codec's defaults
 * say otherwise: without a GOP from the host the encoder's own key-frame
 * interval applies (see keyint in oriel_encode_init). */
static const FFCodecDefault oriel_defaults[] = {
    { "g", "-1" },
    /* Unset, so that a value the user gives can be reported as unused, or
     * taken as -qpmin and -qpmax are. */
    { "keyint_min", "-1" },
    { "qmin", "-1" },
    { "qmax", "-1" },
    { "refs", "-1" },
    { "trellis", "-1" },
    { "me_range", "-1" },
    { "qcomp", "-1" },
    { "qdiff", "-1" },
    { "i_qfactor", "-1" },
    { NULL, NULL },
};

/* The encoder's notes on a maximum rate below the bitrate and on a crf-max
 * not above the crf concern values a caller set. This wrapper's defaults
 * follow the bitrate (the info line at open says so) and the crf (none at
 * 42 and above) by design: where they are the values noted, the user set
 * nothing to be warned about. */
static const char note_maxrate_below_bitrate[] =
    "vbv-maxrate %d kbit/s is below the bitrate %d kbit/s: the buffer is refilled at the bitrate\n";
static const char note_crf_max_not_above_crf[] = "CRF max must be greater than CRF\n";

static int is_note_on_a_default(const OrielContext *ctx, const char *format)
{
    return (ctx->default_maxrate && !strcmp(format, note_maxrate_below_bitrate)) ||
           (ctx->default_crf_max && !strcmp(format, note_crf_max_not_above_crf));
}

static void oriel_log_callback(void *user, int32_t level, const char *format, va_list args)
{
    static const int av_levels[] = { AV_LOG_ERROR, AV_LOG_WARNING, AV_LOG_INFO, AV_LOG_DEBUG };
    const AVCodecContext *avctx = user;
    OrielContext *ctx = avctx->priv_data;

    if (is_note_on_a_default(ctx, format))
        return;
    if (level == ORIEL_LOG_ALWAYS)
        level = ORIEL_LOG_INFO;
    if (level < 0 || level > ORIEL_LOG_DEBUG)
        return;
    av_vlog(user, av_levels[level], format, args);
}

static int oriel_close(AVCodecContext *avctx)
{
    OrielContext *ctx = avctx->priv_data;

    avcodec_free_context(&ctx->unset_context);
    oriel_encoder_close(ctx->encoder);
    ctx->encoder = NULL;
    if (ctx->param)
        oriel_param_free(ctx->param);
    ctx->param = NULL;
    free(ctx->output);
    ctx->output = NULL;
    av_fifo_freep2(&ctx->unstamped);
    av_log(avctx, AV_LOG_INFO, "oriel_close\n");
    return 0;
}

static int at_codec_default(AVCodecContext *avctx, const FFCodecDefault *d)
{
    double value;
    return av_opt_get_double(avctx, d->key, 0, &value) >= 0 && value == strtod(d->value, NULL);
}

/* A context as the caller's was before the caller set anything, to tell the
 * fields the caller set from defaults. A context allocated for this codec
 * has this codec's defaults; one allocated without a codec has none of them
 * but FFmpeg's generic ones (a GOP of 12, QPs 2 to 31, 128 kbit/s), which
 * were no more set by the caller. It is told by its fields: none is at this
 * codec's default, which a caller of a context allocated for this codec
 * would have to set every one of to mimic. */
static AVCodecContext *alloc_unset_context(AVCodecContext *avctx)
{
    for (const FFCodecDefault *d = oriel_defaults; d->key; d++)
        if (at_codec_default(avctx, d))
            return avcodec_alloc_context3(avctx->codec);
    return avcodec_alloc_context3(NULL);
}

/* The frame rate: the context's framerate, else the time base's, unless
 * the time base is a clock: then the pictures are timed by their stamps.
 * Returns 1 for a clock. */
static int map_frame_rate(const AVCodecContext *avctx, oriel_param *p)
{
    const AVRational tb = avctx->time_base;

    p->timebase_den = tb.den;
    p->timebase_num = tb.num;
    if (avctx->framerate.num >= 1 && avctx->framerate.den >= 1) {
        p->fps_num = avctx->framerate.num;
        p->fps_den = avctx->framerate.den;
        return 0;
    }
    if (tb.num >= 1 && tb.den > (int64_t)MAX_CAMERA_FPS * tb.num * avctx->ticks_per_frame) {
        p->vfr = 1;
        p->fps_num = CLOCK_STAND_IN_FPS;
        p->fps_den = 1;
        return 1;
    }
    p->fps_num = tb.den;
    p->fps_den = tb.num * avctx->ticks_per_frame;
    return 0;
}

static void map_color(AVCodecContext *avctx, oriel_param *p)
{
    if (avctx->pix_fmt == AV_PIX_FMT_YUVJ420P || avctx->color_range == AVCOL_RANGE_JPEG) {
        p->vui = 1;
        p->range = 1;
    }
    if (avctx->colorspace != AVCOL_SPC_UNSPECIFIED) {
        p->vui = 1;
        p->colormatrix = avctx->colorspace;
    }
    if (avctx->color_primaries != AVCOL_PRI_UNSPECIFIED) {
        p->vui = 1;
        p->colorprim = avctx->color_primaries;
    }
    if (avctx->color_trc != AVCOL_TRC_UNSPECIFIED) {
        p->vui = 1;
        p->transfer = avctx->color_trc;
    }
}

/* On 32-bit x86 the mapping's one division is done in SSE2, as the encoder
 * does its figures and as every 64-bit build does: x87 would round the
 * quotient twice and could start the VBV at another fill. */
#if defined(__i386__) && defined(__GNUC__)
#define SSE2_MATH __attribute__((target("sse2,fpmath=sse")))
#else
#define SSE2_MATH
#endif

/* The record's unit for a host rate (bit/s) or buffer size (bits), rounded
 * down; the caller checks the range first. */
static int32_t kbit(int64_t bits)
{
    return (int32_t)(bits / 1000);
}

/* A -qmin or -qmax the caller set: -1 is none. */
static int given_qp_bound(int value, int unset)
{
    return value >= 0 && value != unset;
}

/* crf-max when the host sets none: none for a crf it could never bound,
 * rather than a ceiling the encoder would have to refuse. */
static float default_crf_max(float crf)
{
    return crf < 42 ? 42 : 0;
}

/* unset: the caller's context before the caller set anything. */
static SSE2_MATH void map_rate_control(const AVCodecContext *avctx, const AVCodecContext *unset,
                                       OrielContext *ctx, oriel_param *p)
{
    if (ctx->crf >= 0) {
        p->crf = ctx->crf;
        p->rc_method = ORIEL_RC_CRF;
        p->crf_max = ctx->crf_max > 0 ? ctx->crf_max : default_crf_max(ctx->crf);
    } else if (ctx->qp >= 0) {
        p->qp = ctx->qp;
        p->rc_method = ORIEL_RC_CQP;
    } else if (avctx->bit_rate > 0) {
        p->bitrate = kbit(avctx->bit_rate);
        p->rc_method = ORIEL_RC_ABR;
    }

    p->keyint = avctx->gop_size > 0 && avctx->gop_size != unset->gop_size ? avctx->gop_size : 250;
    p->vbv_bufsize = avctx->rc_buffer_size > 0 ? kbit(avctx->rc_buffer_size) : 8000;
    p->vbv_maxrate = avctx->rc_max_rate > 0 ? kbit(avctx->rc_max_rate) : DEFAULT_MAXRATE_KBIT;
    if (avctx->rc_buffer_size > 0 && avctx->rc_initial_buffer_occupancy > 0 &&
        avctx->rc_initial_buffer_occupancy <= avctx->rc_buffer_size)
        p->vbv_init = (double)avctx->rc_initial_buffer_occupancy / avctx->rc_buffer_size;

    if (ctx->aq_mode >= 0)
        p->aq_mode = ctx->aq_mode;
    if (ctx->aq_strength >= 0)
        p->aq_strength = ctx->aq_strength;
    /* They bound every picture: the I pictures' own bounds would otherwise
     * let their macroblocks run from 0 to 69. FFmpeg's own -qmin and -qmax
     * mean the same, and give way to ours. */
    if (ctx->qpmin >= 0 || given_qp_bound(avctx->qmin, unset->qmin))
        p->qpmin = p->qpmin_i = ctx->qpmin >= 0 ? ctx->qpmin : avctx->qmin;
    if (ctx->qpmax >= 0 || given_qp_bound(avctx->qmax, unset->qmax))
        p->qpmax = p->qpmax_i = ctx->qpmax >= 0 ? ctx->qpmax : avctx->qmax;
}

static void apply_oriel_params(AVCodecContext *avctx, const char *text, oriel_param *p)
{
    AVDictionary *dict = NULL;
    const AVDictionaryEntry *en = NULL;

    /* A failed split may leave the pairs it read in the dictionary. */
    if (av_dict_parse_string(&dict, text, "=", ":", 0) >= 0) {
        while ((en = av_dict_get(dict, "", en, AV_DICT_IGNORE_SUFFIX))) {
            int32_t ret = oriel_param_parse(p, en->key, en->value);
            if (ret == -2)
                av_log(avctx, AV_LOG_WARNING, "Invalid value for %s: %s.\n", en->key, en->value);
            else if (ret == -1)
                av_log(avctx, AV_LOG_WARNING, "Unknown option: %s.\n", en->key);
        }
    } else {
        av_log(avctx, AV_LOG_WARNING,
               "oriel-params \"%s\" is not a ':'-separated list of key=value pairs; none of it is used.\n",
               text);
    }
    av_dict_free(&dict);
}

static int store_headers(AVCodecContext *avctx, OrielContext *ctx)
{
    NalEntry *nals;
    int32_t nal_count;
    int size = 0;
    uint8_t *dst;

    oriel_encoder_headers(ctx->encoder, &nals, &nal_count);
    for (int i = 0; i < nal_count; i++)
        size += nals[i].size;
    if (size <= 0) {
        av_log(avctx, AV_LOG_ERROR, "Cannot encode headers.\n");
        return AVERROR_INVALIDDATA;
    }
    avctx->extradata = av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!avctx->extradata) {
        av_log(avctx, AV_LOG_ERROR, "Cannot allocate HEVC header of size %d.\n", size);
        return AVERROR(ENOMEM);
    }
    avctx->extradata_size = size;
    dst = avctx->extradata;
    for (int i = 0; i < nal_count; i++) {
        memcpy(dst, nals[i].payload, nals[i].size);
        dst += nals[i].size;
    }
    return 0;
}

static HostRates host_rates(const AVCodecContext *avctx, const OrielContext *ctx)
{
    HostRates r = { avctx->bit_rate, avctx->rc_max_rate, avctx->rc_buffer_size, ctx->crf };
    return r;
}

/* 1 when min <= value <= MAX_RATE_BITS; otherwise logs why not at level,
 * naming the host's field, and what follows. */
static int host_rate_in_range(AVCodecContext *avctx, int level, const char *field, int64_t value,
                              int64_t min, const char *unit, const char *outcome)
{
    if (value >= min && value <= MAX_RATE_BITS)
        return 1;
    av_log(avctx, level, "%s %"PRId64" %s is out of range: liboriel takes %"PRId64" to %"PRId64" %s%s\n",
           field, value, unit, min, MAX_RATE_BITS, unit, outcome);
    return 0;
}

/* The record holds kbit/s and kbit in 32 bits: a host rate beyond them would
 * wrap into another rate, and a negative one is no rate at all. */
static int check_host_rates(AVCodecContext *avctx)
{
    if (!host_rate_in_range(avctx, AV_LOG_ERROR, "bit_rate (-b)", avctx->bit_rate, 0, "bit/s", "") ||
        !host_rate_in_range(avctx, AV_LOG_ERROR, "rc_max_rate (-maxrate)", avctx->rc_max_rate, 0, "bit/s", "") ||
        !host_rate_in_range(avctx, AV_LOG_ERROR, "rc_buffer_size (-bufsize)", avctx->rc_buffer_size, 0, "bits", ""))
        return AVERROR(EINVAL);
    return 0;
}

static RateSettings record_rate_settings(const oriel_param *p)
{
    RateSettings r = { p->bitrate, p->vbv_maxrate, p->vbv_bufsize, p->crf };
    return r;
}

static void set_record_rate_settings(oriel_param *p, const RateSettings *r)
{
    p->bitrate = r->bitrate;
    p->vbv_maxrate = r->vbv_maxrate;
    p->vbv_bufsize = r->vbv_bufsize;
    p->crf = r->crf;
}

static int same_rate_settings(const RateSettings *a, const RateSettings *b)
{
    return a->bitrate == b->bitrate && a->vbv_maxrate == b->vbv_maxrate &&
           a->vbv_bufsize == b->vbv_bufsize && a->crf == b->crf;
}

/* The rate control as a user names it. */
static void describe_rate_control(const oriel_param *p, char *text, size_t size)
{
    if (p->rc_method == ORIEL_RC_CQP)
        snprintf(text, size, "constant QP %d", p->qp);
    else if (p->rc_method == ORIEL_RC_CRF)
        snprintf(text, size, "CRF %g", p->crf);
    else
        snprintf(text, size, "average bitrate %d kbit/s", p->bitrate);
}

/* A method without its target would code every picture at one extreme of
 * the QP range: refused before open, in the options a user types. The
 * record holds kbit/s, so a -b:v below 1000 is no bitrate either, and a
 * -maxrate or -bufsize below 1000 would turn the VBV off in silence (a unit
 * left out: -bufsize 500 for 500k). (A CRF without a crf, set through
 * "oriel-params", is left to open, which refuses it naming the crf.) */
static int check_rate_target(AVCodecContext *avctx, const oriel_param *p)
{
    const int vbv_read = oriel_rc_reads_vbv(p->rc_method);

    if (vbv_read && avctx->rc_max_rate > 0 && avctx->rc_max_rate < 1000 && p->vbv_maxrate == 0)
        av_log(avctx, AV_LOG_ERROR, "-maxrate %"PRId64" is no rate: -maxrate takes bit/s, 1k at least (%"PRId64
               "k is %"PRId64" kbit/s).\n", avctx->rc_max_rate, avctx->rc_max_rate, avctx->rc_max_rate);
    else if (vbv_read && avctx->rc_buffer_size > 0 && avctx->rc_buffer_size < 1000 && p->vbv_bufsize == 0)
        av_log(avctx, AV_LOG_ERROR, "-bufsize %d is no buffer: -bufsize takes bits, 1k at least (%dk is %d "
               "kbit).\n", avctx->rc_buffer_size, avctx->rc_buffer_size, avctx->rc_buffer_size);
    else if (oriel_rc_is_average_bitrate(p->rc_method) && p->bitrate <= 0)
        av_log(avctx, AV_LOG_ERROR,
               "No rate to aim at: average bitrate %d kbit/s (-b:v takes bit/s, 1k at least). Give -b:v, "
               "-crf for constant quality or -qp for constant QP.\n", p->bitrate);
    else if (p->rc_method == ORIEL_RC_CQP && p->qp < 0)
        av_log(avctx, AV_LOG_ERROR, "Constant QP without a QP: give -qp (0 to 69), or qp in -oriel-params.\n");
    else
        return 0;
    return AVERROR(EINVAL);
}

/* The profile_idc of the stream's SPS. */
static int coded_profile(oriel_encoder *encoder)
{
    NalEntry *nals;
    int32_t count;

    oriel_encoder_headers(encoder, &nals, &count);
    for (int i = 0; i < count; i++)
        if (nals[i].nal_unit_type == 7)
            return nals[i].payload[(nals[i].long_start_code ? 4 : 3) + 1];
    return FF_PROFILE_UNKNOWN;
}

/* The profile the user named, by the private option or FFmpeg's own. */
static int named_profile(const AVCodecContext *avctx, const OrielContext *ctx)
{
    return ctx->profile != PROFILE_AUTO ? ctx->profile : avctx->profile;
}

static void profile_text(int profile, char *text, size_t size)
{
    const char *name = avcodec_profile_name(AV_CODEC_ID_H264, profile);
    if (name)
        snprintf(text, size, "%s", name);
    else
        snprintf(text, size, "%d", profile);
}

/* -flags as the user gave the interlaced ones. */
static const char *interlaced_flags(int flags)
{
    const int dct = flags & AV_CODEC_FLAG_INTERLACED_DCT, me = flags & AV_CODEC_FLAG_INTERLACED_ME;
    return dct && me ? "flags +ildct+ilme" : dct ? "flags +ildct" : "flags +ilme";
}

/* One warning for each option the user gave that the encoder does not use.
 * unset: the caller's context before the caller set anything. */
static void report_unused_options(AVCodecContext *avctx, const AVCodecContext *unset, const OrielContext *ctx,
                                  const oriel_param *p)
{
    const int given_bit_rate = avctx->bit_rate > 0 && avctx->bit_rate != unset->bit_rate;
    const int method = oriel_rc_is_average_bitrate(p->rc_method) ? ORIEL_RC_ABR : p->rc_method;
    const int profile = named_profile(avctx, ctx);
    const int coded = profile != FF_PROFILE_UNKNOWN ? coded_profile(ctx->encoder) : FF_PROFILE_UNKNOWN;
    char mode[64], runs[80], named_text[48], coded_text[96];
    const struct {
        const char *option;
        int unused;
        const char *range;
        const char *why;
    } options[] = {
        { "crf", ctx->crf != -1 && (ctx->crf < 0 || method != ORIEL_RC_CRF), ctx->crf < 0 ? " (below 0)" : "", runs },
        { "crf-max", ctx->crf_max != -1 && (ctx->crf_max <= 0 || method != ORIEL_RC_CRF),
          ctx->crf_max <= 0 ? " (not above 0)" : "", runs },
        { "qp", ctx->qp >= 0 && method != ORIEL_RC_CQP, "", runs },
        { "b:v", given_bit_rate && method != ORIEL_RC_ABR, "", runs },
        /* FFmpeg's program sets both for -q:v. */
        { "q:v (-qscale:v)", (avctx->flags & AV_CODEC_FLAG_QSCALE) || avctx->global_quality != unset->global_quality,
          "", "the encoder has no quantiser scale to hold; -crf sets constant quality, -qp constant QP" },
        { "maxrate", avctx->rc_max_rate > 0 && !oriel_rc_reads_vbv(method), "", runs },
        { "bufsize", avctx->rc_buffer_size > 0 && !oriel_rc_reads_vbv(method), "", runs },
        { "aq-strength", ctx->aq_strength != -1 && ctx->aq_strength < 0, " (below 0)",
          "the encoder's strength applies" },
        { "qmin", given_qp_bound(avctx->qmin, unset->qmin) && ctx->qpmin >= 0, "", "-qpmin is taken" },
        { "qmax", given_qp_bound(avctx->qmax, unset->qmax) && ctx->qpmax >= 0, "", "-qpmax is taken" },
        { "minrate", avctx->rc_min_rate > 0, "",
          "the encoder has no minimum rate; the VBV bounds the rate from above only" },
        { "bf", avctx->max_b_frames > 0, "", "the encoder codes I and P pictures only" },
        { "slices", avctx->slices > 0, "", "the encoder codes every picture as one slice" },
        { interlaced_flags(avctx->flags),
          (avctx->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) != 0, "",
          "the encoder codes progressive frames only" },
        { "profile", profile != coded, named_text, coded_text },
        { "level", avctx->level != FF_LEVEL_UNKNOWN, "",
          "the encoder writes the lowest level that the picture size, frame rate and VBV fit" },
        { "keyint_min", avctx->keyint_min != unset->keyint_min, "",
          "the encoder has no minimum key-frame interval to set" },
        { "refs", avctx->refs != unset->refs, "",
          "the tune sets the reference count; -oriel-params ref sets it under -tune default" },
        { "trellis", avctx->trellis != unset->trellis, "",
          "-oriel-params trellis (0 to 2) sets trellis quantisation under meetingCamera, zerolatency and default" },
        { "me_range", avctx->me_range != unset->me_range, "",
          "the encoder has no setting for its motion search range" },
        { "qcomp", avctx->qcompress != unset->qcompress, "", "the encoder's rate control has no setting for it" },
        { "qdiff", avctx->max_qdiff != unset->max_qdiff, "", "the encoder's rate control has no setting for it" },
        { "i_qfactor", avctx->i_quant_factor != unset->i_quant_factor, "",
          "-oriel-params ipratio sets the I pictures' quantiser scale against the P pictures' (ipratio is 1 / "
          "i_qfactor)" },
        { "pass 1", (avctx->flags & AV_CODEC_FLAG_PASS1) != 0, "",
          "the encoder has no two-pass mode, so this codes the one-pass stream and writes no statistics" },
    };

    describe_rate_control(p, mode, sizeof(mode));
    snprintf(runs, sizeof(runs), "%s runs", mode);
    if (profile != coded) {
        char text[32];
        profile_text(profile, text, sizeof(text));
        snprintf(named_text, sizeof(named_text), " (%s)", text);
        profile_text(coded, text, sizeof(text));
        snprintf(coded_text, sizeof(coded_text), "the stream is %s; the encoder's tools choose the profile", text);
    }
    for (size_t i = 0; i < FF_ARRAY_ELEMS(options); i++)
        if (options[i].unused)
            av_log(avctx, AV_LOG_WARNING, "-%s is not used%s: %s.\n", options[i].option, options[i].range,
                   options[i].why);
}

/* What runs where the user gave no rate, or only half of a VBV: the
 * defaults of FFmpeg and of this wrapper that then apply. mapped holds the
 * record as the context mapped it, before "oriel-params". */
static void report_rate_defaults(AVCodecContext *avctx, const AVCodecContext *unset, const OrielContext *ctx,
                                 const oriel_param *p, const RateSettings *mapped)
{
    const int given_rate = avctx->rc_max_rate > 0, given_size = avctx->rc_buffer_size > 0;
    const int default_rate = !given_rate && p->vbv_maxrate == mapped->vbv_maxrate;
    const int default_size = !given_size && p->vbv_bufsize == mapped->vbv_bufsize;
    const int average_bitrate = oriel_rc_is_average_bitrate(p->rc_method);
    char maxrate[80];

    if (!oriel_rc_reads_vbv(p->rc_method))
        return;
    /* The encoder lifts a maximum rate below the average bitrate to it. */
    if (average_bitrate && p->bitrate > p->vbv_maxrate)
        snprintf(maxrate, sizeof(maxrate), "%d kbit/s (the bitrate; the default %d is below it)", p->bitrate,
                 p->vbv_maxrate);
    else
        snprintf(maxrate, sizeof(maxrate), "%d kbit/s", p->vbv_maxrate);

    if (average_bitrate && ctx->crf == -1 && ctx->qp < 0 && p->bitrate == mapped->bitrate &&
        avctx->bit_rate == unset->bit_rate)
        av_log(avctx, AV_LOG_INFO,
               "Average bitrate %d kbit/s, FFmpeg's default when no rate is given: set -b:v for another "
               "bitrate, or -crf for constant quality.\n", p->bitrate);
    if (default_rate && default_size)
        av_log(avctx, AV_LOG_INFO,
               "The default VBV applies: at most %s, with a buffer of %d kbit. Set -maxrate and -bufsize to "
               "change it, or -oriel-params vbv-maxrate=0:vbv-bufsize=0 for none.\n", maxrate, p->vbv_bufsize);
    else if (default_size && given_rate)
        av_log(avctx, AV_LOG_WARNING, "-maxrate without -bufsize: the default buffer of %d kbit is used.\n",
               p->vbv_bufsize);
    else if (default_rate && given_size)
        av_log(avctx, AV_LOG_WARNING, "-bufsize without -maxrate: the default maximum rate is used, at most %s.\n",
               maxrate);
}

/* A frame's length in the host's time base, a tick at least. */
static int64_t frame_length(const AVCodecContext *avctx, const oriel_param *p)
{
    if (p->fps_num < 1 || p->fps_den < 1)
        return 1;
    return FFMAX(1, av_rescale_q(1, (AVRational){ p->fps_den, p->fps_num }, avctx->time_base));
}

static av_cold int oriel_encode_init(AVCodecContext *avctx)
{
    OrielContext *ctx = avctx->priv_data;
    oriel_param *p;
    RateSettings mapped;
    int clock, ret;

    av_log(avctx, AV_LOG_INFO, "Halvorn Fathom Encoder(oriel) Version: [%s]\n", oriel_version());

    if (avctx->flags & AV_CODEC_FLAG_PASS2) {
        av_log(avctx, AV_LOG_ERROR, "-pass 2 is refused: the encoder has no two-pass mode, so no first pass's "
               "statistics can steer this one. Code in one pass, without -pass.\n");
        return AVERROR(EINVAL);
    }
    ret = check_host_rates(avctx);
    if (ret < 0)
        return ret;

    p = ctx->param = oriel_param_alloc();
    if (!p) {
        av_log(avctx, AV_LOG_ERROR, "Could not allocate oriel param structure.\n");
        return AVERROR(ENOMEM);
    }
    ctx->unset_context = alloc_unset_context(avctx);
    if (!ctx->unset_context) {
        oriel_close(avctx);
        return AVERROR(ENOMEM);
    }
    oriel_param_default(p);
    if (ctx->preset >= 0) {
        p->preset = ctx->preset;
        oriel_param_apply_preset(p);
    }
    p->log_callback = oriel_log_callback;
    p->log_user = avctx;
    p->log_level = ORIEL_LOG_INFO;

    p->frame_threads = avctx->thread_count;
    p->width = avctx->width;
    p->height = avctx->height;
    clock = map_frame_rate(avctx, p);

    map_color(avctx, p);

    if (avctx->sample_aspect_ratio.num > 0 && avctx->sample_aspect_ratio.den > 0) {
        char sar[32];
        int num, den;
        av_reduce(&num, &den, avctx->sample_aspect_ratio.num, avctx->sample_aspect_ratio.den, 65535);
        snprintf(sar, sizeof(sar), "%d:%d", num, den);
        /* The encoder has no aspect-ratio key; the answer is ignored. */
        oriel_param_parse(p, "sar", sar);
    }

    if (ctx->tune)
        av_strlcpy(p->tune, ctx->tune, sizeof(p->tune));

    map_rate_control(avctx, ctx->unset_context, ctx, p);
    mapped = record_rate_settings(p);

    if (!(avctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER))
        p->repeat_headers = 1;

    if (ctx->params)
        apply_oriel_params(avctx, ctx->params, p);
    /* The encoder reads the host's frames with the record's size: "wdt" or
     * "hgt" beyond the frames would read past their planes. */
    if (p->width > avctx->width || p->height > avctx->height) {
        av_log(avctx, AV_LOG_ERROR,
               "oriel-params asks for %dx%d pictures, larger than the %dx%d frames given.\n",
               p->width, p->height, avctx->width, avctx->height);
        oriel_close(avctx);
        return AVERROR(EINVAL);
    }
    ret = check_rate_target(avctx, p);
    if (ret < 0) {
        oriel_close(avctx);
        return ret;
    }
    ctx->default_maxrate = avctx->rc_max_rate <= 0 && p->vbv_maxrate == mapped.vbv_maxrate;
    ctx->default_crf_max = ctx->crf >= 0 && ctx->crf_max <= 0 && p->crf_max == default_crf_max(ctx->crf);

    ctx->output = calloc(1, sizeof(*ctx->output));
    ctx->unstamped = av_fifo_alloc2(16, 1, 0);
    if (!ctx->output || !ctx->unstamped) {
        oriel_close(avctx);
        return AVERROR(ENOMEM);
    }

    ctx->encoder = oriel_encoder_open(p);
    if (!ctx->encoder) {
        av_log(avctx, AV_LOG_ERROR, "Cannot open liboriel encoder.\n");
        oriel_close(avctx);
        return AVERROR_INVALIDDATA;
    }

    if (avctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER) {
        ret = store_headers(avctx, ctx);
        if (ret < 0) {
            oriel_close(avctx);
            return ret;
        }
    }

    /* Only once open has taken the record: a refusal is the one answer. */
    report_unused_options(avctx, ctx->unset_context, ctx, p);
    report_rate_defaults(avctx, ctx->unset_context, ctx, p, &mapped);
    if (clock && p->vfr)
        av_log(avctx, AV_LOG_INFO,
               "Time base %d/%d is a clock, not a frame rate, and the context sets no framerate: the pictures are "
               "timed by their stamps (vfr), and %g fps stands in where they cannot tell (the level, the first "
               "picture, a picture without a stamp). Set framerate (-r) to code at a fixed rate.\n",
               avctx->time_base.num, avctx->time_base.den, (double)p->fps_num / p->fps_den);
    avcodec_free_context(&ctx->unset_context);

    ctx->opened_width = avctx->width;
    ctx->opened_height = avctx->height;
    ctx->opened_format = avctx->pix_fmt;
    ctx->host_seen = host_rates(avctx, ctx);
    ctx->taken = record_rate_settings(p);
    ctx->frame_ticks = frame_length(avctx, p);
    /* The first picture without a stamp is stamped 0. */
    ctx->last_stamp = -ctx->frame_ticks;

    av_log(NULL, AV_LOG_DEBUG, "oriel_encode_init success\n");
    return 0;
}

/* "field before -> after", appended to text after a comma when it holds
 * one already. */
static void append_change(char *text, size_t size, const char *field, const char *before, const char *after)
{
    const size_t used = strlen(text);
    snprintf(text + used, size - used, "%s%s %s -> %s", used ? ", " : "", field, before, after);
}

static void append_rate_change(char *text, size_t size, const char *field, int64_t before, int64_t after)
{
    char b[24], a[24];
    if (before == after)
        return;
    snprintf(b, sizeof(b), "%"PRId64, before);
    snprintf(a, sizeof(a), "%"PRId64, after);
    append_change(text, size, field, b, a);
}

/* With "reconfig" 0 the encoder keeps the rates it opened with. A host
 * written for an encoder that follows its changes (a bandwidth estimator
 * lowering the rate) is told once, naming the changes -reconfig 1 would
 * follow: the VBV where one runs, the bitrate under average bitrate, "crf"
 * under CRF. */
static void note_unfollowed_rate_changes(AVCodecContext *avctx, OrielContext *ctx)
{
    const int32_t method = ctx->param->rc_method;
    const HostRates *seen = &ctx->host_seen;
    HostRates host;
    char changes[320] = "";

    if (ctx->rate_change_noted)
        return;
    host = host_rates(avctx, ctx);
    if (oriel_rc_is_average_bitrate(method))
        append_rate_change(changes, sizeof(changes), "bit_rate", seen->bit_rate, host.bit_rate);
    if (oriel_vbv_runs(ctx->param)) {
        append_rate_change(changes, sizeof(changes), "rc_max_rate", seen->rc_max_rate, host.rc_max_rate);
        append_rate_change(changes, sizeof(changes), "rc_buffer_size", seen->rc_buffer_size, host.rc_buffer_size);
    }
    if (method == ORIEL_RC_CRF && host.crf >= 0 && host.crf != seen->crf) {
        char b[24], a[24];
        snprintf(b, sizeof(b), "%g", seen->crf);
        snprintf(a, sizeof(a), "%g", host.crf);
        append_change(changes, sizeof(changes), "crf", b, a);
    }
    if (!changes[0])
        return;
    av_log(avctx, AV_LOG_WARNING, "The host changed %s mid-stream: not followed, the encoder keeps the rates it "
           "opened with. -reconfig 1 (reconfig=1 in the options dictionary) follows such changes.\n", changes);
    ctx->rate_change_noted = 1;
}

/* Follows what the host changes in its context between pictures, never a
 * difference between the context and the record: init gives the record
 * values the context does not hold (its VBV defaults, "oriel-params").
 * A buffer or maximum rate set to 0 is passed on, so that the encoder's
 * answer to dropping the VBV reaches the log. A change the encoder refuses
 * only because an earlier one has not reached a picture stays in the record
 * and is offered again before each picture; any other refusal stands, so
 * the record goes back to what the encoder holds. */
static void oriel_reconfig_check(AVCodecContext *avctx, OrielContext *ctx)
{
    static const char keep[] = "; the encoder keeps its setting";
    oriel_param *p = ctx->param;
    int32_t method = p->rc_method;
    HostRates host;
    RateSettings record;

    if (!ctx->reconfig) {
        note_unfollowed_rate_changes(avctx, ctx);
        return;
    }
    host = host_rates(avctx, ctx);
    /* Each rate only under a method that reads it. */
    if (oriel_rc_reads_vbv(method) && host.rc_buffer_size != ctx->host_seen.rc_buffer_size &&
        host_rate_in_range(avctx, AV_LOG_WARNING, "rc_buffer_size", host.rc_buffer_size, 0, "bits", keep))
        p->vbv_bufsize = kbit(host.rc_buffer_size);
    if (oriel_rc_reads_vbv(method) && host.rc_max_rate != ctx->host_seen.rc_max_rate &&
        host_rate_in_range(avctx, AV_LOG_WARNING, "rc_max_rate", host.rc_max_rate, 0, "bit/s", keep)) {
        p->vbv_maxrate = kbit(host.rc_max_rate);
        ctx->default_maxrate = 0;
    }
    /* Below 1 kbit/s, no average bitrate at all: no target to aim at. */
    if (oriel_rc_is_average_bitrate(method) && host.bit_rate != ctx->host_seen.bit_rate &&
        host_rate_in_range(avctx, AV_LOG_WARNING, "bit_rate", host.bit_rate, 1000, "bit/s", keep))
        p->bitrate = kbit(host.bit_rate);
    if (method == ORIEL_RC_CRF && host.crf >= 0 && host.crf != ctx->host_seen.crf)
        p->crf = host.crf;
    ctx->host_seen = host;

    record = record_rate_settings(p);
    if (same_rate_settings(&record, &ctx->taken))
        return;
    if (oriel_encoder_reconfig(ctx->encoder, p) == 0) {
        ctx->taken = record;
        /* The encoder logs what it took in a line of its own. */
        av_log(avctx, AV_LOG_DEBUG, "reconfig oriel params\n");
    } else if (!oriel_encoder_reconfig_pending(ctx->encoder)) {
        av_log(avctx, AV_LOG_WARNING,
               "reconfig oriel params refused; the encoder keeps its rate settings until the host "
               "changes them again\n");
        set_record_rate_settings(p, &ctx->taken);
    }
}

static int picture_type_request(const OrielContext *ctx, enum AVPictureType type)
{
    switch (type) {
    case AV_PICTURE_TYPE_I: return ctx->forced_idr ? ORIEL_TYPE_IDR : ORIEL_TYPE_I;
    case AV_PICTURE_TYPE_P: return ORIEL_TYPE_P;
    default:                return ORIEL_TYPE_AUTO;
    }
}

/* A picture without a stamp is timed as the next at the frame rate: a frame
 * after the stamp last handed over. Its packet carries no stamp, as it came.
 * (Under a clock, a tick after it would never overtake the caller's next
 * stamp, but durations of a tick and of the rest of the gap by turns starve
 * the VBV's plan.) */
static int64_t picture_stamp(const OrielContext *ctx, const AVFrame *frame)
{
    if (frame->pts != AV_NOPTS_VALUE)
        return frame->pts;
    return ctx->last_stamp > INT64_MAX - ctx->frame_ticks ? INT64_MAX : ctx->last_stamp + ctx->frame_ticks;
}

/* What a frame may carry that the stream has no place for, or that the
 * encoder does not read: said once each, at the first picture carrying it. */
static const struct {
    enum AVFrameSideDataType type;
    const char *note;
} unread_side_data[] = {
    { AV_FRAME_DATA_A53_CC, "The input's closed captions (A53) are not carried: the encoder writes no caption SEI, "
      "so the stream goes without them.\n" },
    { AV_FRAME_DATA_REGIONS_OF_INTEREST, "Regions of interest (AV_FRAME_DATA_REGIONS_OF_INTEREST) are not "
      "read: the encoder's own adaptive quantisation sets the macroblocks' QPs.\n" },
};

static void note_unread_side_data(AVCodecContext *avctx, OrielContext *ctx, const AVFrame *frame)
{
    for (size_t i = 0; i < FF_ARRAY_ELEMS(unread_side_data); i++) {
        if (ctx->side_data_noted & (1u << i) || !av_frame_get_side_data(frame, unread_side_data[i].type))
            continue;
        av_log(avctx, AV_LOG_WARNING, "%s", unread_side_data[i].note);
        ctx->side_data_noted |= 1u << i;
    }
}

static const char *format_name(int format)
{
    const char *name = av_get_pix_fmt_name(format);
    return name ? name : "none";
}

/* The encoder reads every frame with the size and layout it opened with,
 * whatever the host's context says since: a smaller frame would be read
 * past its planes. Logs why a frame is refused. */
static int frame_as_opened(AVCodecContext *avctx, const OrielContext *ctx, const AVFrame *frame)
{
    char changed[160] = "";

    if (frame->format == ctx->opened_format && frame->width == ctx->opened_width &&
        frame->height == ctx->opened_height)
        return 1;
    if (avctx->pix_fmt != ctx->opened_format || avctx->width != ctx->opened_width ||
        avctx->height != ctx->opened_height)
        snprintf(changed, sizeof(changed), " The context was set to %dx%d %s after open: a new picture size or "
                 "format needs a new encoder.", avctx->width, avctx->height, format_name(avctx->pix_fmt));
    av_log(avctx, AV_LOG_ERROR,
           "Frame %dx%d %s does not match the %dx%d %s the encoder opened with; scale or convert it first.%s\n",
           frame->width, frame->height, format_name(frame->format), ctx->opened_width, ctx->opened_height,
           format_name(ctx->opened_format), changed);
    return 0;
}

static int oriel_encode_frame(AVCodecContext *avctx, AVPacket *pkt, const AVFrame *frame,
                              int *got_packet)
{
    OrielContext *ctx = avctx->priv_data;
    EncOutput *out = ctx->output;
    int64_t size = 0;
    uint8_t *dst, came_unstamped;
    int ret;

    av_log(avctx, AV_LOG_DEBUG, "oriel_encode_frame.\n");

    if (frame) {
        if (!frame_as_opened(avctx, ctx, frame))
            return AVERROR(EINVAL);
        for (int i = 0; i < 3; i++) {
            ctx->picture.plane[i] = frame->data[i];
            ctx->picture.stride[i] = frame->linesize[i];
        }
        ctx->picture.type_request = picture_type_request(ctx, frame->pict_type);
        if (ctx->picture.type_request == ORIEL_TYPE_I && !ctx->forced_i_noted) {
            /* Hosts force pictures to cut streams there (HLS and DASH
             * segments), which only key frames allow. */
            av_log(avctx, AV_LOG_WARNING, "Forced key frames are coded as I pictures that are not IDR: containers "
                   "do not mark them as key frames, and segmenters do not cut there. Each restarts the key-frame "
                   "interval: the next IDR comes %d pictures (-g) after the last forced one. -forced-idr 1 codes "
                   "them as IDR key frames.\n", ctx->param->keyint);
            ctx->forced_i_noted = 1;
        }
        note_unread_side_data(avctx, ctx, frame);
        ctx->picture.pts = picture_stamp(ctx, frame);
        oriel_reconfig_check(avctx, ctx);
        /* Room for this picture's entry before the encoder takes it. */
        if (!av_fifo_can_write(ctx->unstamped) && av_fifo_grow2(ctx->unstamped, av_fifo_can_read(ctx->unstamped)) < 0)
            return AVERROR(ENOMEM);
    }

    ret = oriel_encoder_encode(ctx->encoder, frame ? &ctx->picture : NULL, out);
    av_log(avctx, AV_LOG_DEBUG, "oriel_encode_encode_after ret;%d.\n", ret);
    /* A refused picture is not queued (the error says why): the caller is
     * told, and the pictures in flight come out later. */
    if (oriel_encoder_last_refused(ctx->encoder))
        return AVERROR(EINVAL);
    if (frame) {
        const uint8_t unstamped = frame->pts == AV_NOPTS_VALUE;
        ctx->last_stamp = ctx->picture.pts;
        av_fifo_write(ctx->unstamped, &unstamped, 1);
    }
    if (ret == 0 || out->nal_count == 0)
        return 0;

    for (int i = 0; i < out->nal_count; i++)
        size += out->nals[i].size;
    ret = ff_alloc_packet(avctx, pkt, size);
    if (ret < 0) {
        av_log(avctx, AV_LOG_ERROR, "Error getting output packet.\n");
        return ret;
    }
    dst = pkt->data;
    for (int i = 0; i < out->nal_count; i++) {
        memcpy(dst, out->nals[i].payload, out->nals[i].size);
        dst += out->nals[i].size;
        if (out->nals[i].nal_unit_type == 5)
            pkt->flags |= AV_PKT_FLAG_KEY;
    }

    pkt->pts = out->pts;
    pkt->dts = out->dts;
    /* Pictures come out in the order they went in, one per packet. */
    if (av_fifo_read(ctx->unstamped, &came_unstamped, 1) >= 0 && came_unstamped)
        pkt->pts = pkt->dts = AV_NOPTS_VALUE;
    else if (pkt->dts > pkt->pts)
        av_log(avctx, AV_LOG_ERROR, "ERROR dts > pts: pts:%" PRId64 ", dts:%" PRId64 "\n",
               pkt->pts, pkt->dts);
    *got_packet = 1;
    return 0;
}

/* The tune option's help, naming the encoder's tunes: written once, before
 * FFmpeg hands out the codec (oriel_init_static_data). */
static char tune_help[256];

#define OFFSET(x) offsetof(OrielContext, x)
#define VE AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM
/* -1 is unset: the encoder's own setting stays. */
static const AVOption options[] = {
    { "oriel-params", "set the oriel configuration using a :-separated list of key=value parameters", OFFSET(params), AV_OPT_TYPE_STRING, { .str = NULL }, 0, 0, VE },
    { "forced-idr", "if forcing keyframes, force them as IDR frames (otherwise they are I frames that are not IDR)", OFFSET(forced_idr), AV_OPT_TYPE_BOOL, { .i64 = 0 }, 0, 1, VE },
    { "preset", "speed preset, 0 (slowest) to 10 (fastest), 12 under meetingRecord; 0 when not set", OFFSET(preset), AV_OPT_TYPE_INT, { .i64 = -1 }, -1, 12, VE },
    { "reconfig", "follow the host's changes of bitrate, VBV and crf between frames", OFFSET(reconfig), AV_OPT_TYPE_INT, { .i64 = 0 }, 0, 1, VE },
    { "crf", "constant rate factor; taken over qp and the bitrate", OFFSET(crf), AV_OPT_TYPE_FLOAT, { .dbl = -1 }, -1, 51, VE },
    { "crf-max", "in CRF mode, the rate factor beyond which the VBV may not lower quality; 42 when not set (none for a crf of 42 and above)", OFFSET(crf_max), AV_OPT_TYPE_FLOAT, { .dbl = -1 }, -1, 51, VE },
    { "qp", "constant QP (coded at most 51); taken over the bitrate", OFFSET(qp), AV_OPT_TYPE_INT, { .i64 = -1 }, -1, 69, VE },
    { "tune", tune_help, OFFSET(tune), AV_OPT_TYPE_STRING, { .str = NULL }, 0, 0, VE },
    { "aq-mode", "adaptive quantization mode; energy when not set", OFFSET(aq_mode), AV_OPT_TYPE_INT, { .i64 = -1 }, -1, 5, VE, "aq_mode" },
    { "off", "no adaptive quantization", 0, AV_OPT_TYPE_CONST, { .i64 = 0 }, 0, 0, VE, "aq_mode" },
    { "energy", "by block energy", 0, AV_OPT_TYPE_CONST, { .i64 = 1 }, 0, 0, VE, "aq_mode" },
    { "mean", "by block energy against the frame's mean", 0, AV_OPT_TYPE_CONST, { .i64 = 2 }, 0, 0, VE, "aq_mode" },
    { "mean-flat", "as mean, with lower QPs for flat blocks", 0, AV_OPT_TYPE_CONST, { .i64 = 3 }, 0, 0, VE, "aq_mode" },
    { "lower", "as energy, but only lowering QPs", 0, AV_OPT_TYPE_CONST, { .i64 = 5 }, 0, 0, VE, "aq_mode" },
    /* The name callers of the API have set all along. */
    { "aq", "the same as aq-mode, for callers of the API (the ffmpeg program reads -aq as audio quality)", OFFSET(aq_mode), AV_OPT_TYPE_INT, { .i64 = -1 }, -1, 5, VE },
    { "aq-strength", "adaptive quantization strength; 1 when not set", OFFSET(aq_strength), AV_OPT_TYPE_FLOAT, { .dbl = -1 }, -1, 10, VE },
    { "qpmin", "lowest QP of every frame and macroblock; 0 when not set (-qmin is read the same)", OFFSET(qpmin), AV_OPT_TYPE_INT, { .i64 = -1 }, -1, 69, VE },
    { "qpmax", "highest QP of every frame and macroblock (coded at most 51); 69 when not set (-qmax is read the same)", OFFSET(qpmax), AV_OPT_TYPE_INT, { .i64 = -1 }, -1, 69, VE },
    /* Names as users type them; the encoder chooses the profile. */
    { "profile", "H.264 profile; the encoder's tools choose it (High), and one they do not code is warned of", OFFSET(profile), AV_OPT_TYPE_INT, { .i64 = PROFILE_AUTO }, PROFILE_AUTO, INT_MAX, VE, "profile" },
    { "auto", "the profile the encoder's tools code", 0, AV_OPT_TYPE_CONST, { .i64 = PROFILE_AUTO }, 0, 0, VE, "profile" },
    { "baseline", NULL, 0, AV_OPT_TYPE_CONST, { .i64 = FF_PROFILE_H264_BASELINE }, 0, 0, VE, "profile" },
    { "main", NULL, 0, AV_OPT_TYPE_CONST, { .i64 = FF_PROFILE_H264_MAIN }, 0, 0, VE, "profile" },
    { "high", NULL, 0, AV_OPT_TYPE_CONST, { .i64 = FF_PROFILE_H264_HIGH }, 0, 0, VE, "profile" },
    { NULL },
};

/* The values each option takes, as -h prints them: the AQ modes are 0 to 3
 * and 5, which one range from -1 to 5 would print with a mode 4 that open
 * refuses. */
static int oriel_query_ranges(AVOptionRanges **ranges, void *obj, const char *key, int flags)
{
    static const double aq_modes[][2] = { { -1, 3 }, { 5, 5 } };
    const int count = FF_ARRAY_ELEMS(aq_modes);
    AVOptionRanges *r;

    if (strcmp(key, "aq-mode") && strcmp(key, "aq"))
        return av_opt_query_ranges_default(ranges, obj, key, flags);
    *ranges = NULL;
    r = av_mallocz(sizeof(*r));
    if (!r || !(r->range = av_calloc(count, sizeof(*r->range)))) {
        av_free(r);
        return AVERROR(ENOMEM);
    }
    r->nb_components = 1;
    for (; r->nb_ranges < count; r->nb_ranges++) {
        AVOptionRange *one = r->range[r->nb_ranges] = av_mallocz(sizeof(*one));
        if (!one) {
            av_opt_freep_ranges(&r);
            return AVERROR(ENOMEM);
        }
        one->value_min = one->component_min = aq_modes[r->nb_ranges][0];
        one->value_max = one->component_max = aq_modes[r->nb_ranges][1];
        one->is_range = one->value_min < one->value_max;
    }
    *ranges = r;
    return 1;
}

static av_cold void oriel_init_static_data(FFCodec *codec)
{
    for (int32_t i = 0; oriel_tune_name(i); i++)
        av_strlcatf(tune_help, sizeof(tune_help), "%s%s%s", i ? ", " : "", oriel_tune_name(i + 1) ? "" : "or ",
                    oriel_tune_name(i));
    av_strlcatf(tune_help, sizeof(tune_help), " for the preset's tools alone (case-sensitive); %s when not set",
                oriel_tune_name(0));
}

static const AVClass oriel_class = {
    .class_name   = "liboriel",
    .item_name    = av_default_item_name,
    .option       = options,
    .version      = LIBAVUTIL_VERSION_INT,
    .query_ranges = oriel_query_ranges,
};

/* The encoder reads planar 8-bit 4:2:0 only; any other layout would be read
 * out of its planes' bounds. Listed, FFmpeg converts other input to them,
 * and refuses at open a context set to another. */
static const enum AVPixelFormat pix_fmts[] = { AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NONE };

const FFCodec ff_liboriel_encoder = {
    .p.name           = "liboriel",
    .p.long_name      = "liboriel H.264 / AVC",
    .p.type           = AVMEDIA_TYPE_VIDEO,
    .p.id             = AV_CODEC_ID_H264,
    .p.capabilities   = AV_CODEC_CAP_OTHER_THREADS | AV_CODEC_CAP_DELAY,
    .p.priv_class     = &oriel_class,
    .p.pix_fmts       = pix_fmts,
    /* FFmpeg turns a thread count of 0 into 1 unless the codec says it
     * handles automatic threads itself. */
    .caps_internal    = FF_CODEC_CAP_AUTO_THREADS,
    .priv_data_size   = sizeof(OrielContext),
    .defaults         = oriel_defaults,
    .init_static_data = oriel_init_static_data,
    .init             = oriel_encode_init,
    FF_CODEC_ENCODE_CB(oriel_encode_frame),
    .close            = oriel_close,
};
