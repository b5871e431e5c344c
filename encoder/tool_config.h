// Private tool block of the parameter record: the switches, thresholds and
// tables behind the public settings. Open copies the caller's block into the
// encoder, whose working and pending records share that copy; the tunes and
// the validation rewrite the copy, never the caller's block.
//
// A switch is off at 0. "The threshold" of the motion search is the
// picture's cross-skip threshold (by slice QP, 0 without CrossSkip);
// "activity" is a block's mean absolute deviation from its mean. A
// macroblock's activity is measured only with IntraRdoShortcut and counts 0
// without it, so that every "below this activity" bound then holds.
#ifndef ORIEL_TOOL_CONFIG_H
#define ORIEL_TOOL_CONFIG_H

#include <cstdint>

namespace oriel_ns {

struct EncToolConfig {
  int32_t QpStep;               // rate control: largest QP change from frame to frame, and of a row from its frame's
  int32_t TotalFrames;          // frames announced by the caller; only the configuration print reads it
  float QCompress;              // qCompress of the rate control; clamped 0..1
  int32_t SyncEncode;           // 1: with one frame thread, an encode call with a picture returns only with a frame out
  int32_t LevelIdc;             // H.264 level_idc; below 0 = the lowest level whose limits fit
  int32_t SpsMinRef;            // lower bound of the SPS reference-frame count
  int32_t RcFrameStats;         // rate control keeps per-frame average statistics
  int32_t BitstreamRestriction; // VUI bitstream_restriction is written
  const char* InputYuvFile;     // input file name; only printed
  const char* BitstreamFile;    // output file name; only printed
  const char* ReconFile;        // reconstruction dump file, opened at encoder open
  int32_t Ref;                  // reference-frame count
  int32_t CabacInitIdc;         // cabac_init_idc of P slices under CABAC
  int32_t Transform8x8;         // 8x8 transform allowed (PPS transform_8x8_mode_flag)
  int32_t MvRange;              // vertical motion-vector range in pixels; 0 or less takes the level's
  int32_t MeRange;              // range of the integer pattern searches in samples
  int32_t MeMethod;             // motion search method: 1 hexagon, 2 uneven multi-hexagon, 3 the fast presets' pattern
  int32_t Deblock;              // deblocking filter on
  int32_t DeblockAlpha;         // slice alpha offset
  int32_t DeblockBeta;          // slice beta offset
  int32_t EarlyTerminate;       // early exits throughout the analysis: searches and candidates that cannot win stop
  int32_t FastPskip;            // with Me16x16Shortcut: a 16x16 result on reference 0 near the skip vector or amid
                                // skipped neighbours is tested for P skip at once
  int32_t FastPskip2;           // P macroblocks try the fast P-skip test before any motion search
  int32_t Asm;                  // set by the key "asm"; has no effect on the encoding (cpu_flags chooses the kernels)
  int32_t MvDiffThresh;         // early P-skip test: most quarter samples between a 16x16 result and the skip vector
  int32_t DecimateThresh;       // P-skip probes: luma decimation score at which P skip fails
  int32_t RefMask;              // 8x8 blocks search only up to the 16x16 result's reference (not under constant QP),
                                // masked by the neighbours'
  int32_t RefMaskCostTh1;       // 8x8 reference mask: blocks keep to the neighbours' references only with two of them
                                // or more counted, the 16x16 cost below both cost bounds and the macroblock's activity
                                // below both activity bounds
  int32_t RefMaskCostTh2;       // the second cost bound, needed with the first; above it, a 16x16 result on reference
                                // 0 keeps blocks to references 0..2
  int32_t RefMaskCntTh1;        // the first activity bound of the 8x8 reference mask
  int32_t RefMaskCntTh2;        // the second activity bound, needed with the first
  int32_t SkipLookaheadFrac;    // lookahead in whole samples: no half-sample lowres planes, no sub-sample search
  int32_t FastQpel;             // the fast sub-pel refinement (one half-pel step, SADQpel, QpelRound), not the full one
  int32_t ChromaMe;             // 0: fast-refined and re-measured costs of partitions of 8x8 and up include chroma
                                // (full refinement: always)
  int32_t SkipHpelThresh;       // a pattern search that stayed put skips sub-pel refinement when its last four costs
                                // deviate less than this per 4x4 block
  int32_t LookaheadCostSAD;     // lookahead zero-vector shortcut measured by SAD instead of SATD
  int32_t RefSkip;              // layer-0 pictures leave distant layer-2 pictures out; kept only with HB, whose own
                                // reference rules come first; no key sets it: never on after open
  int32_t SvcMultiRef;          // multi-reference temporal layering; kept only with sub_layer 2 or more
  int32_t AdaptQCompress;       // rate control: qCompress raised by 0.05 for P pictures the lookahead found still
                                // (moving fraction below 0.2)
  int32_t RandomIdrInsert;      // set by the key "random-IDRInsert"; has no effect on the encoding
  int32_t RefMaskP16x16;        // 16x16 reference mask on; more than two neighbours all on reference 0 confine it there
                                // below this many lambdas of lookahead cost
  int32_t SkipSub8x8;           // EarlyTerminate: no sub-8x8 search; the 8x8-transform re-evaluation keeps coded chroma
  int32_t Sub8x8Thr;            // sub-8x8 search gate from the neighbours (Sub8x8ThrScreen); 0: P8x8 cheaper than 16x16
  int32_t LambdaQpStep2;        // hundredths of a QP step per doubling of LambdaTable2
  int32_t LambdaQpStep;         // hundredths of a QP step per doubling of LambdaTable
  int32_t LambdaTable[52];      // lambda per QP
  uint16_t LambdaTable2[52];    // second lambda per QP; the analysis does not read it
  uint16_t LambdaTableQ7[52];   // LambdaTable in units of 128
  uint16_t LambdaTable2Q7[52];  // LambdaTable2 in units of 128; the analysis does not read it
  int32_t SkipIntraInterFrames; // P macroblocks try intra only as the lookahead's costs suggest (SkipIntraInterLambda)
  int32_t Mbtree;               // macroblock-tree propagation of the lookahead
  int32_t MbtreeLength;         // window of the macroblock tree
  int32_t LHThreads;            // lookahead worker threads; 0 = LHOutput; the thread pool exists only when above 0
  int32_t LHLength;             // frames the lookahead gathers per decision
  int32_t LHDelay;              // extra frames of delay before the lookahead starts deciding
  int32_t LHOutput;             // frames handed out per lookahead decision
  int32_t LHCostScaleQPTh;      // lookahead cost damping: estimated QP above which it applies in full; 0: no damping
  int32_t LHCostScaleCostTh1;   // lookahead cost damping: inter costs under this damped most (intra: under twice it)
  int32_t LHCostScaleCostTh2;   // lookahead cost damping: width of the milder band above CostTh1
  int32_t CopyInput;            // set at validation: input pictures are copied into encoder planes, not read in place
  int32_t SingleP8x8Ref;        // macroblocks of activity up to 30 (all without IntraRdoShortcut): one reference for
                                // the 8x8 blocks, block 0's (1) or the 16x16 result's (2)
  int32_t IntraChromaP16x16Sad; // intra 16x16 and chroma searches measured by SAD instead of SATD
  int32_t SkipPIntra4x4;        // under EarlyTerminate, P macroblocks also try intra 4x4 when the 16x16 inter cost
                                // passes 200 lambdas (3000..8000)
  int32_t SkipPIntra8x8Th;      // without intra neighbours, P macroblocks try intra 8x8 only above this intra 16x16
                                // cost (or SkipPIntra8x8Scale's; 8000 at most); 0: always
  float SkipPIntra8x8Th2;       // with SkipPIntra8x8Th: also only when the 16x16 inter cost times this exceeds the
                                // intra 16x16 cost; 0: no such test
  int32_t SkipPIntra8x8Scale;   // with SkipPIntra8x8Th: that bound is at least this many lambdas
  int32_t FastLookaheadIntra;   // lookahead intra cost without the six diagonal 8x8 predictions
  int32_t P16x16FastFMERef;     // 16x16 search: one (fast) sub-pel refinement, of the best reference's result
  int32_t P16x16FastRefMask;    // 16x16 reference mask also from neighbours moving over 5 quarter samples on average
  int32_t PrecFastRdo;          // 16x8 and 8x16: no sub-pel refinement; only the cheaper by search cost is priced
  int32_t LookaheadMeMethod;    // lookahead whole-sample search: 1 hexagon, else the diamond with MeMethod 3, else none
  int32_t SADQpel;              // fast sub-pel refinement (and results it skips) by SAD; 0: SATD, chroma per ChromaMe
  int32_t QpelRound;            // fast sub-pel refinement: most quarter-pel steps after a half-pel move (below 0 as 0)
  int32_t SkipQpelCorner;       // fast sub-pel refinement by SATD: the quadrant test leaves out its diagonal point
  int32_t CloseIntra4x4;        // P intra 4x4: 0 also after an intra 8x8 win on an active macroblock, 1 not so, 2 never
  int32_t SkipP8x8Mad;          // 8x8 analysis skipped below this activity (which counts 0 without IntraRdoShortcut)
  int32_t FastPskip3;           // pictures the lookahead found still: the fast P-skip test runs with any skipped
                                // neighbour and probes by background SAD
  int32_t Close8x16;            // no 16x8 and 8x16 search
  int32_t EnableTwoRef;         // HB: pictures above layer 0 from frame 4 drop the oldest (not with EnableTwoRef2)
  int32_t EnableTwoRef2;        // HB: two pictures kept, not three; a layer-0 picture serves 5 times at most, not 9
  int32_t Close8x8Fme;          // 8x8 blocks of macroblocks with activity below 40 (all without IntraRdoShortcut): no
                                // sub-pel refinement
  int32_t SimpleRdo;            // candidates chosen by their analysis costs, only the chosen kind coded and priced
  int32_t RdoNoCoeffBits;       // the rate of inter candidates counts the header bits, not the residual's
  int32_t NoBitsRdo;            // with SimpleRdo: no bits counted, distortion alone prices the candidates
  int32_t Direct8x8RDO;         // P8x8 priced as four 8x8 blocks, without the sub-shape choice per block
  int32_t NoFme;                // no sub-pel refinement but the 16x16 one deferred by P16x16FastFMERef (2: that one
                                // only above LambdaTable / 2)
  int32_t Intra8x8SAD;          // intra 8x8 search measured by SAD instead of SA8D
  int32_t AdaptiveRDO;          // 720 lines and more: SimpleRdo and NoBitsRdo on where LambdaTableQ7 is at most this
  int32_t BgdSkipThr;           // background P-skip bound: eighths of the predicted (or the reference's) skip SAD
  int32_t FastLHIntraMode;      // lookahead intra cost from the horizontal and vertical predictions only
  int32_t LHInterlaced;         // lookahead estimates every second macroblock row, each copied into the row above
  int32_t Trellis;              // trellis quantisation
  int32_t ChromaWeight;         // PPS chroma_qp_index_offset -1; up to ChromaWeightQpThres the chroma distortion is
                                // weighted by the QP difference
  int32_t DeciSkipQpThres;      // P-skip probes: from this QP the luma decimation limit is DecimateThresh - 1
  int32_t ChromaWeightQpThres;  // highest QP at which ChromaWeight weights the chroma distortion
  int32_t MeEarlyStop;          // cross search after the integer pattern, with the statistics the later searches read
  int32_t CostScaleNormal;      // cross search range in samples for costs that are not small
  int32_t CrossSkip;            // cross-search skip threshold; the lookahead cost pass changes it at run time
  int32_t CrossSearchRange16x16; // cross search range of 16x16 partitions in samples; 0: as for the others
  int32_t EnableSadx8;          // cross search rows of 8x8 blocks measured eight columns per call (needs SSE4.1)
  int32_t EnableSadx16;         // the same 32 columns per pair of calls (needs AVX2)
  int32_t SimpleMV;             // a cross-search group of four positions takes one vector cost, a middle position's
  int32_t CheckDeltaMv;         // cross search below 16x16: half ranges when x or y moved up to DeltaMvForSetRange
  int32_t DeltaMvForSetRange;   // the move in samples for CheckDeltaMv
  int32_t SkipP8x8ByLookahead;  // 8x8 analysis skipped without P8x8 neighbours when the lookahead's intra cost is below
                                // its inter cost >> SkipP8x8Offset
  int32_t EnableLookaheadCross; // the lookahead's whole-sample search ends with a cross search (LHMvRange, LHMvStep)
  int32_t LHMvRange;            // lookahead cross search range in lowres samples
  int32_t LHMvStep;             // lookahead cross search step in lowres samples (below 1 as 1)
  int32_t SkipIntraInterLambda; // SkipIntraInterFrames tries intra whenever the lookahead's inter cost is nonzero, not
                                // by the lambda factor
  int32_t SkipIntraInterScreen2; // SkipIntraInterFrames: no intra when the lookahead's inter cost is below its intra
                                 // cost >> SkipIntraScreen2
  int32_t EnableCrossStep2;     // cross lines scored at every second position, the rest where those reach the best cost
  int32_t Mad8x8SkipThres;      // 8x8 blocks below this activity are flat: no cross search for them or their sub-shapes
  int32_t CheckSub8x8Range;     // cross search of sub-8x8 shapes: half row range below the threshold plus this cost, or
                                // up to Skip8x8MadThresHori activity
  int32_t CrossSub8x8Offset;    // column range shift: flat blocks (Skip8x8MadThres), sub-8x8 shapes (CheckSub8x8Range)
  int32_t SkipCrossSub8x8Thres; // sub-8x8 cross search cancelled while the 8x8 block costs below this many thresholds
                                // and half the 16x16 cost
  int32_t SkipCrossSub8x8Thres2; // an 8x8 block at the zero vector below this cost cancels its sub-shapes' cross search
                                 // (on reference 0 its own)
  int32_t Skip8x8MadThres;      // cross search of 8x8 and smaller: flat blocks (activity up to this) get half the row
                                // range, the column range >> CrossSub8x8Offset
  int32_t Skip8x8MadThresHori;  // activity up to which CheckSub8x8Range halves the row range
  int32_t SkipCross8x16Thres;   // 8x16 cross search cancelled, 16x8 halved, up to this many thresholds of 8x8 cost
  int32_t SkipCross8x16Thres2;  // 16x8 and 8x16 cross search: column range halved, again while the 8x8 blocks cost at
                                // most this many thresholds
  int32_t SkipCross16x8Thres;   // SkipCross8x16Thres cancels the 16x8 cross search too
  int32_t SkipCross8x16Range;   // SkipCross8x16Thres2's second halving also halves rows and caps columns at 16
  int32_t SkipCross16x16Th1;    // 16x16 cross search with half ranges below this many lambdas plus SkipCross16x16Th2
  int32_t SkipCross16x16Th2;    // the offset of that bound
  int32_t SkipCross8x8Thres;    // 8x8 cross search: half column range below this cost
  int32_t SkipCross8x8range;    // CheckSub8x8Range's halving also for 8x8 blocks
  int32_t OptPskip2Screen;      // P-skip probe: zero-motion shortcut below this mean lookahead inter cost
  int32_t OptPskip2RefCheck;    // that shortcut's chroma test cancels it only with fewer than four skipped neighbours
  int32_t OptRefMaskScreen;     // 8x8 reference mask: only reference 0 where the lookahead's inter cost is 0 or the
                                // macroblock is still (RefMaskMotionCheck)
  int32_t OptRefMaskScreen2;    // 8x8 reference mask by OptRefMaskThresh and OptRefMaskScreen3/4 instead of
                                // RefMaskCostTh and RefMaskCntTh
  int32_t OptRefMaskScreen3;    // with OptRefMaskScreen2: blocks below this activity keep to the neighbours' references
  int32_t OptRefMaskScreen4;    // the same for a 16x16 result on reference 0
  int32_t OptRefMaskThresh;     // with OptRefMaskScreen2: a 16x16 cost below 200 lambdas plus this keeps the blocks to
                                // the neighbours' references
  int32_t RefMaskMotionCheck;   // 8x8 reference mask: only reference 0 for a still macroblock (a cheap 16x16 result,
                                // lookahead vector near zero)
  int32_t Skip8x8MeanMad1;      // 8x8 analysis skipped when the spread of the 8x8 means is below this and the activity
                                // below Skip8x8MeanMad2
  int32_t Skip8x8MeanMad2;      // the activity bound of that test
  int32_t Sub8x8ThrScreen;      // sub-8x8 gate: P8x8 below 7/8 of 16x16, or below it with a P8x8 neighbour; 0: 15/16
                                // with a P8x8 neighbour
  int32_t SkipConditionBaseQP;  // early P-skip test: lambdas of its cost bound by slice QP (300..500) instead of 300
  int32_t CrossSkip16x16;       // 16x16 cross search above reference 0 cancelled from the threshold earlier ones left
  int32_t CrossSkip16x16ByMv;   // 16x16 cross search above reference 0 cancelled when earlier cross moves stay below
                                // this (the lookahead's below 16)
  int32_t CrossSkip16x16Thres;  // CrossSkip16x16's threshold: each reference's 16x16 cost (or the threshold so far, if
                                // higher) plus this
  int32_t CrossSkip16x16Thres2; // when nonzero: each reference's cost minus this (or the threshold so far, if higher)
  int32_t HalfpelThreshScreen;  // 8x8 blocks: fast refinement stops on a reference whose half-pel cost passes the best
  int32_t OptFastPskip2Screen;  // fast P-skip test: zero-motion shortcut, given a skipped neighbour, below this mean
                                // lookahead inter cost
  int32_t CrossSkip8x8;         // 8x8 cross search cancelled at the cost of the block's costliest earlier reference
  int32_t SkipcsByIntra;        // cross search cancelled with four intra neighbours
  int32_t SkipcsByIntra2;       // cross search below 16x16 cancelled with more than two intra neighbours and an 8x8
                                // mean spread below 30
  int32_t SkipcsByIntra3;       // cross search cancelled when the left and top neighbours are intra
  int32_t MeSkipByRef;          // where the lookahead's inter cost passes twice its intra cost, intra neighbours
                                // shorten or cancel the pattern search
  int32_t LHCrossSkip;          // with CrossSkip, no lookahead cross search below its threshold
  int32_t CrossDeltaMV;         // cross search of 16x8, 8x16 and sub-8x8 shapes: a range component halved where the 8x8
                                // cross searches moved at most this
  int32_t SkipSub8x8MadThres;   // CrossDeltaMV: an unmoved 8x8 cross search marks the block flat up to this activity
  int32_t CrossDeltaMv16x8;     // 16x8, 8x16 cross search cancelled on the 16x16 vector if its cross moved up to this
  int32_t CrossSkipLocalNon16x16; // partitions below 16x16 costlier than the 16x16 result: the threshold of their cross
                                  // search raised by half
  int32_t Sub8x8Thr2;           // flat 8x8 blocks below this cost get no sub-8x8 search
  int32_t ChromaMeSAD;          // chroma costs of the motion search by SAD instead of SATD (not by the portable
                                // kernels); read when the DSP table is built
  int32_t Skip8x8Thres;         // 8x8 cross search above reference 0 cancelled when the earlier cross moves stay below
                                // this and the block did better
  int32_t Skip8x8ThresMad;      // 8x8 analysis skipped below this activity and a 16x16 cost below Skip8x8ThresCost
  int32_t Skip8x8ThresCost;     // the 16x16 cost bound of that test
  int32_t CostScaleLittle;      // cross search range in samples for small costs (LittleCostScale)
  int32_t LittleCostScale;      // costs below the threshold << this count as small for the cross search range; 0: none
  int32_t HalfpelThreshScreen2; // sub-pel refinement skipped when the cost passes the best of the earlier references
  int32_t ScaleBcost;           // EnableCrossStep2: the rest follow only where the first reach 63/64 of the best cost
  int32_t CheckSkiphme;         // an 8x8 block whose cross search CrossSkip8x8 cancels also skips sub-pel refinement
  int32_t CrossLowresDeltaMV;   // 8x8 cross search up to 9/4 thresholds: half a range component where lookahead and
                                // 16x16 cross moved at most this
  int32_t CheckMvxMvy;          // cross search: half column range for a mostly horizontal vector (2 |y| < |x|)
  int32_t FracSkip168;          // 16x8 and 8x16: no sub-pel refinement above four thresholds or below one
  int32_t TrellisSkipZeroBlock; // no final trellis pass for a decision without coded luma 4x4 or chroma AC blocks
  int32_t DeltaCostThr;         // cross search below 16x16: ranges cut by a quarter when the pattern gained over this
  int32_t DoDiaFlag;            // the diamond, not the hexagon, for partitions other than 8x8 up to four thresholds
  int32_t DoDiaFlag2;           // the diamond for non-8x8 partitions, and for 8x8 above reference 0 below this cost
  int32_t SkipIntra8x8;         // with intra neighbours, intra 8x8 tried only between the bounds of SkipIntra8x8_2
  int32_t SkipIntra8x8_2;       // bounds: over twice the threshold, under 17/16 of inter cost; 0: over 256, under 9/8
  int32_t SkipIntra4x4Screen;   // intra 4x4 after an intra 8x8 win needs a spread of the 8x8 means above this
  int32_t SkipP8x8Offset;       // the shift of SkipP8x8ByLookahead
  int32_t CheckLatestMe;        // cross search cancelled within this many samples of the previous search's result
                                // (costs within CheckLatestMe2)
  int32_t CheckLatestMe2;       // the cost difference of that test
  int32_t CheckSkipMe;          // no pattern search from the zero vector (8x8 blocks with CheckSkipMe2)
  int32_t SkipIntra8x8_3;       // SkipPIntra8x8Th2's test always fails: with it, no intra 8x8 without intra neighbours
  int32_t CrossSkipMark;        // cross searches cancelled by CrossSkip16x16 or intra neighbours skip sub-pel steps too
  int32_t OptThresh8x4Screen;   // 8x4, 4x8 searched under this many 8ths of the 8x8 cost; 0: under it + 2 vector costs
  int32_t OptThresh8x4SccMad;   // and only above this block activity
  int32_t OptThresh8x4MadCheck; // SkipHpelThresh's test also skips where the cost lies far below its neighbours'
  int32_t SkipTrans8x8;         // 8x8-transform re-evaluation: 1 only with coded luma and not after intra, 2 never
  int32_t SkipIntraScreen;      // SkipIntraInterFrames: no intra when the best inter cost is below twice the threshold
  int32_t SkipIntraScreen2;     // the shift of SkipIntraInterScreen2 without intra neighbours (2 with them)
  int32_t CrossSkip16x8;        // 16x8 and 8x16 cross search cancelled below this cost or below activity 20 (always
                                // without IntraRdoShortcut)
  int32_t OptSub8x8Thresh;      // P8x8 per block under EarlyTerminate: shapes priced only within this many quarters of
                                // the cheapest search cost
  int32_t SkipRdo8x8;           // EarlyTerminate: P8x8 priced only from activity 4 and over this below the 16x16 cost
  int32_t Sub8x8PartLimit;      // sub-8x8 shapes kept within the vector budget of two macroblocks at every level
  int32_t MvRangeLimit512;      // clamps MvRange to 0..512 at validation
  int32_t Skip8x8ThresCost2;    // no 8x8 analysis below this 16x16 cost with Skip8x8ThresSkipnum skipped neighbours
  int32_t Skip8x8ThresSkipnum;  // the skipped neighbours of that test
  int32_t LittleBlockSkiphme;   // 8x8 and smaller partitions skip sub-pel refinement up to the threshold
  int32_t SkipP8x8ByIntranum;   // 8x8 analysis skipped with four intra neighbours
  int32_t SkipSub8x8ThresCost;  // no sub-8x8 search with an intra left or top neighbour above this P8x8 cost
  int32_t Skiphme16x16Scale;    // 16x16 sub-pel refinement skipped up to this many thresholds
  int32_t SkipI8x8By16x16;      // no intra 8x8 once intra 16x16 costs the mean of the intra bound and 16x16 inter cost
  int32_t OptIntraTrellis;      // no final trellis pass for intra 16x16 and 8x8 decisions in P slices
  int32_t SkipCross8x8Thres2;   // 8x8 cross search with half ranges below this many eighths of a lambda
  int32_t SkipSub8x8CostScale;  // CrossDeltaMV: an unmoved 8x8 cross search marks the block flat to threshold << this
  int32_t SkipTrans8x8Screen;   // no 8x8-transform re-evaluation of a P8x8 best inter candidate
  int32_t OptTrellisQuant;      // trellis re-encodes quantise only the blocks the decision coded
  int32_t SkipP8x8RDO;          // P8x8 per block: where the threshold equals the 8x8 search cost, 8x8 is taken unpriced
  int32_t OptTMVP;              // temporal candidates left out in pictures whose lookahead average inter cost passes
                                // this, intra ones always
  int32_t SaveLHMvCand;         // 16x16 cross search on reference 0 cancelled when it and the previous macroblock cost
                                // above the threshold << this
  int32_t OptRefMask16x16;      // 16x16 reference mask by the lookahead: still = reference 0; more than three
                                // neighbours and cost below this = theirs
  int32_t Skip8x8ThresCost3;    // 8x8 analysis skipped after 16x16 left and top neighbours up to this 16x16 cost
  int32_t CrossSkip8x8_2;       // 8x8 cross search cancelled on an unmoved 16x16 vector, up to 1/8 of its threshold
  int32_t FastI16x16Screen;     // under EarlyTerminate, intra 16x16 abandoned above lambda << this
  int32_t SkipP16x8Thr;         // the P8x8 cost that spares 16x8 and 8x16 their search (EarlyTerminate) cut to 7/8
  int32_t CrossSkipLH;          // the lookahead's cross-skip threshold doubled
  int32_t CrossSkipLocalAll;    // the threshold of every cross search raised by half
  int32_t CheckSkipMe2;         // CheckSkipMe also for 8x8 blocks
  int32_t FastTrellis;          // no final trellis pass for decisions costing below LambdaTable plus this
  int32_t FastTrellisMad;       // no final trellis pass below this activity
  int32_t FastTrellisMad2;      // only printed; has no effect on the encoding
  int32_t FastI8x8Screen;       // under EarlyTerminate, intra 8x8 in P slices abandoned above lambda << this
  int32_t OptMeRange;           // the diamond search limited to MeRange >> (this + 1) steps
  int32_t OptLHMeRange;         // the lookahead search range is MeRange >> this
  int32_t ForceFineTune;        // set by the key "force-fine-tune"; has no effect on the encoding
  int32_t FineTuneTest;         // set by the key "fine-tune-test"; has no effect on the encoding
  int32_t WeightedPred;         // PPS weighted_pred_flag = (value > 0)
  int32_t WeightedBipred;       // PPS weighted_bipred_idc = 2 when nonzero, else 0
  int32_t FastIntraCheck;       // the spread of the four 8x8 means is measured (Skip8x8MeanMad1, SkipIntra4x4Screen)
  int32_t HpelPlaneMode;        // when references get half-pel planes: 0 always, 1 and 2 by slice kind and QP, 3 never
  int32_t MbRdoShortcut;        // P macroblocks try no intra 8x8 below activity 16
  int32_t Cabac;                // 1 CABAC, 0 CAVLC
  int32_t BgdSkipScale;         // background P-skip bound: quarters of the predicted skip SAD, 64ths of the reference's
  int32_t BgdSkipCheck;         // the background P-skip probe leaves out its chroma residual test
  int32_t LHSkipSearch;         // lookahead whole-sample search only from a zero start costing below 1500
  int32_t PskipRdCheck;         // the priced 16x16 candidate is taken without comparing costs
  int32_t LHFastCost;           // lookahead zero-vector shortcut below 320 instead of 64
  int32_t IntraRdoShortcut;     // the 16x16 search measures the macroblock's activity; 0: it counts 0
  int32_t Rdo8x8Shortcut;       // no 8x8-transform re-evaluation: the best inter candidate's type is kept
  int32_t Me16x16Shortcut;      // the early P-skip test of the 16x16 search (FastPskip)
  int32_t HighResMode;          // fast 8x8 path: the lambda factor that calls for intra 16x16 starts at 1 instead of 3
  int32_t FastPath8x8;          // P macroblocks decided on the fast path: P skip, the 16x16 search or intra 16x16
  int32_t FastIntra4x4;         // the chroma intra search by SAD leaves out the plane prediction
  int32_t EarlyIntraSkip;       // fast 8x8 path: no inter search where the lookahead's inter cost passes 8 times intra
  int32_t HB;                   // HB mode: validation sets Ref to 12; every preset application, the four tunes
                                // and sub-layers clear it: on after open only under another tune name ("default")
                                // with the key "hb"
  int32_t HBQpAdjust;           // HB mode under rate control: QP by temporal layer -2, +2, +1; cleared when HB is 0
  int32_t SvcPatternIndex;      // 0..3: the distances and reuse limit of the temporal-layer references
  int32_t SkipTrans8x8Fast;     // P macroblocks try no intra 8x8: 1 none, 2 none where the per-QP switch simplifies
  int32_t MvCandExtra;          // search candidates leave out an intra left neighbour's and intra co-located vectors
  int32_t Skip16x16ByLH;        // above QP 30 no early P-skip test where the reference's co-located macroblock or all
                                // four neighbours are intra
  int32_t NoSkipPromotion;      // when 0, a 16x16 P macroblock without residual on the skip vector becomes P-skip
  int32_t HighQpDecimate;       // background P-skip probe: decimation limit 4 instead of DecimateThresh above QP 30
  int32_t SpareSwitch;          // P-skip probe from QP 34: luma tested 2 QP finer, 3 with an intra neighbour
  int32_t SkipShift;            // zero-motion P-skip shortcuts: a co-located chroma SAD from lambda2 >> this may cancel
                                // them; the early P-skip test wants four skipped neighbours
  int32_t TimebaseScale;        // multiplies timebase_den at validation when nonzero
  int32_t PriorityClass;        // process priority class, resolved at validation
  int32_t PriorityIndex;        // 0, 1, 2: priority class normal, high, realtime; -1 keeps the current class
  int32_t PoolPriority;         // priority level for the worker pool; validation resolves -1 to 1 and clamps other
                                // values to 1..15; the pool does not apply it
  int32_t RowDelay;             // rows by which a frame thread trails its references
  int32_t RcRowSync;            // row rate-control sync of frame threads; no tune sets it and nothing waits on it
  int32_t RowRcOff;             // row-level rate control off
  int32_t RcAvgQpClamp;         // row QP re-planning: rows 4 and later capped by the mean QP of the frame's first four
  int32_t RcSceneBoost;         // rate-control boost at scene changes and the first frame
  int32_t RcSceneDetect;        // rate-control scene-change detection from lowres costs
  int32_t ScreenStaticMode;     // pictures at (or referring across) a big content change: no P skip or sub-pel steps,
                                // intra always tried, no row rate control
  int32_t RcStartupBoost;       // with sub-layers the first eight P pictures get a higher QP; the 16x16 search leaves
                                // out references 1 and 2
  int32_t VideoFormat;          // VUI video_format, clamped 0..5
};

}  // namespace oriel_ns

#endif
