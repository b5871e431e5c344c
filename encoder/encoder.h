// The encoder object behind the public handle, and its open and close.
#ifndef ORIEL_ENCODER_H
#define ORIEL_ENCODER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "memory.h"
#include "oriel.h"
#include "stats.h"

namespace oriel_ns {

class EncFrame;
class EncLookahead;
struct BitWriter;
struct EncMb;
struct ComFdec;
struct EncSizeAndPos;
struct EncToolConfig;
struct MvCostTable;
struct PartitionTree;
struct PicParamSet;
struct RateControl;
struct RefListManager;
struct SeqParamSet;
struct ThreadPool;

struct PayloadBuffer {
  uint8_t *data;
  int32_t capacity;
};

// What open read of the caller's record and wrote back into it: in a record
// offered for reconfiguration, a field that still holds it was left alone.
struct CallerRecordAtOpen {
  oriel_param record{};      // the whole record as open left it, time base written back (its tool block is not read)
  oriel_param used{};        // the working record as open settled it: what it used of each field
  bool vbv_maxrate_raised;   // open raised the caller's maximum rate to the bitrate, which it stood for
  int32_t stamp_clock_num;   // the caller's own time base, the clock of its
  int32_t stamp_clock_den;   // stamps; 0 when it gave none
};

struct Encoder {
  static constexpr int kNalTypes = 13;
  static constexpr int32_t kHeaderCapacity = 10240;
  static constexpr int kToolFileNames = 3;

  EncMemory arena;
  oriel_param *current_params = nullptr;  // the working copy of the caller's record
  EncToolConfig *tool_config = nullptr;   // the encoder's own copy of the caller's block, tuned at open; the
                                          // cfg of the working and the pending record
  oriel_param *pending_params = nullptr;
  PartitionTree *partition_tree = nullptr;
  EncSizeAndPos *geometry = nullptr;
  EncMb *mb_contexts = nullptr;  // one per frame encoder
  std::vector<EncFrame *> frame_encoders;
  RateControl *rate_control = nullptr;
  int32_t next_frame_encoder = 0;
  EncLookahead *lookahead = nullptr;
  ThreadPool *pool = nullptr;
  std::vector<ComFdec *> recon_frames;
  SeqParamSet *sps = nullptr;
  PicParamSet *pps = nullptr;
  BitWriter *header_writers[kNalTypes] = {};
  NalEntry header_nals[kNalTypes] = {};
  PayloadBuffer payload_buffers[kNalTypes] = {};
  FILE *recon_file = nullptr;
  MvCostTable *mv_costs = nullptr;
  EncStats stats;
  bool reconfig_noop_seen = false;
  bool reconfig_pending = false;
  bool last_encode_refused = false;  // what oriel_encoder_last_refused answers
  RefListManager *ref_lists = nullptr;
  CallerRecordAtOpen caller_at_open{};
  std::string tool_file_names[kToolFileNames];  // the texts the tool block's file names point at
};

// Settles the CPU flags, validates and completes the parameters and creates
// every object of the encoder; false (everything released) on failure.
bool encoder_init(Encoder *encoder, oriel_param *param);
// Stops the threads and releases everything, in the reverse order of use.
void encoder_teardown(Encoder *encoder);

// Divides both by their greatest common divisor when both are non-zero.
void gcd_reduce(int32_t &a, int32_t &b);

// A reconstruction frame that is neither being coded, referenced nor in use,
// created when none is free.
ComFdec *recon_pool_acquire(Encoder *encoder);

// False, with an error logged, when a plane of the picture cannot be read: a
// null plane pointer, or a stride (either sign) narrower than the plane.
bool picture_is_readable(const Encoder *encoder, const EncPicture &picture);

// One encode call: submits picture (null drains) and collects at most one
// access unit into output; 1 when output holds one.
int32_t encoder_encode_frame(Encoder *encoder, const EncPicture *picture, EncOutput *output);

// 0 when the new record was taken, 1 when it was refused.
int32_t encoder_reconfig(Encoder *encoder, const oriel_param *param);

}  // namespace oriel_ns

#endif
