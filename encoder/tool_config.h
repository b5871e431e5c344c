// Private tool block of the parameter record: the switches, thresholds and
// tables behind the public settings. One block is shared by every copy of an
// oriel_param; the tunes and the validation rewrite it in place at open.
#ifndef ORIEL_TOOL_CONFIG_H
#define ORIEL_TOOL_CONFIG_H

#include <cstdint>

namespace oriel_ns {

struct EncToolConfig {
  int32_t QpStep;               // rate control: largest QP change from frame to frame
  int32_t TotalFrames;          // number of frames announced by the caller; used only by the configuration print and the summary
  float QCompress;              // qCompress of the rate control; clamped 0..1
  double PeakRatetol;           // peak rate tolerance of the rate control; every accepted reconfiguration sets 0.2
  int32_t SyncEncode;           // 1: with one frame thread an encode call that submitted a picture goes on until it has output a frame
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
  int32_t MeRange;              // motion search range
  int32_t MeMethod;             // motion search method: 1 hexagon, 2 uneven multi-hexagon, 3 the fast pattern of the fast presets
  int32_t Deblock;              // deblocking filter on
  int32_t DeblockAlpha;         // slice alpha offset
  int32_t DeblockBeta;          // slice beta offset
  int32_t EarlyTerminate, FastPskip, FastPskip2;
  int32_t Asm;                  // assembly kernels wanted; set by the key "asm"
  int32_t MvDiffThresh;         // 16x16 search: motion-vector difference threshold that cancels an early decision
  int32_t DecimateThresh;       // coefficient decimation threshold
  int32_t RefMask;
  // reference-mask decision: cost thresholds
  int32_t RefMaskCostTh1, RefMaskCostTh2;
  // reference-mask decision: second-measure thresholds
  int32_t RefMaskCntTh1, RefMaskCntTh2;
  int32_t SkipLookaheadFrac, FastQpel, ChromaMe, SkipHpelThresh, LookaheadCostSAD, RefSkip;
  int32_t SvcMultiRef;          // multi-reference temporal layering; kept only with sub_layer 2 or more
  int32_t AdaptQCompress;       // adaptive qCompress of the rate control
  int32_t RandomIdrInsert;      // set by the key "random-IDRInsert"; has no effect on the encoding
  int32_t RefMaskP16x16;        // reference-mask threshold of the 16x16 search
  // sub-8x8 partition switches
  int32_t SkipSub8x8, Sub8x8Thr;
  int32_t LambdaQpStep2;        // hundredths of a QP step per doubling of LambdaTable2
  int32_t LambdaQpStep;         // hundredths of a QP step per doubling of LambdaTable
  int32_t LambdaTable[52];      // lambda per QP
  uint16_t LambdaTable2[52];    // second lambda per QP
  uint16_t LambdaTableQ7[52];   // LambdaTable in units of 128
  uint16_t LambdaTable2Q7[52];  // LambdaTable2 in units of 128
  int32_t SkipIntraInterFrames;
  int32_t Mbtree;               // macroblock-tree propagation of the lookahead
  int32_t MbtreeLength;         // window of the macroblock tree
  int32_t LHThreads;            // lookahead worker threads; 0 = LHOutput; the thread pool exists only when above 0
  int32_t LHLength;             // frames the lookahead gathers per decision
  int32_t LHDelay;              // extra frames of delay before the lookahead starts deciding
  int32_t LHOutput;             // frames handed out per lookahead decision
  // lookahead cost-scaling QP threshold and cost thresholds
  int32_t LHCostScaleQPTh, LHCostScaleCostTh1, LHCostScaleCostTh2;
  int32_t CopyInput;            // input pictures are copied into encoder-owned planes instead of being read in place (set at validation)
  int32_t SingleP8x8Ref, IntraChromaP16x16Sad, SkipPIntra4x4;
  int32_t SkipPIntra8x8Th;      // intra 8x8 skip threshold in P frames
  float SkipPIntra8x8Th2;       // intra 8x8 skip factor in P frames
  int32_t SkipPIntra8x8Scale;   // intra 8x8 skip scale in P frames
  int32_t FastLookaheadIntra, P16x16FastFMERef, P16x16FastRefMask, PrecFastRdo;
  int32_t LookaheadMeMethod, SADQpel, QpelRound, SkipQpelCorner, CloseIntra4x4, SkipP8x8Mad;
  int32_t FastPskip3, Close8x16, EnableTwoRef, EnableTwoRef2, Close8x8Fme, SimpleRdo;
  int32_t RdoNoCoeffBits, NoBitsRdo, Direct8x8RDO, NoFme, Intra8x8SAD, AdaptiveRDO, BgdSkipThr;
  int32_t FastLHIntraMode, LHInterlaced;
  int32_t Trellis;              // trellis quantisation
  int32_t ChromaWeight, DeciSkipQpThres, ChromaWeightQpThres;
  int32_t MeEarlyStop;          // motion search early stop
  int32_t CostScaleNormal;      // cost scale of the motion search for costs that are not small
  int32_t CrossSkip;            // cross-search skip threshold; the lookahead cost pass changes it at run time
  int32_t CrossSearchRange16x16, EnableSadx8, EnableSadx16, SimpleMV, CheckDeltaMv;
  int32_t DeltaMvForSetRange, SkipP8x8ByLookahead, EnableLookaheadCross;
  int32_t LHMvRange;            // lowres search window
  int32_t LHMvStep;             // lowres search step
  int32_t SkipIntraInterLambda; // intra-skip test without the lambda-based threshold
  int32_t SkipIntraInterScreen2, EnableCrossStep2, Mad8x8SkipThres, CheckSub8x8Range;
  int32_t CrossSub8x8Offset, SkipCrossSub8x8Thres, SkipCrossSub8x8Thres2, Skip8x8MadThres;
  int32_t Skip8x8MadThresHori, SkipCross8x16Thres, SkipCross8x16Thres2, SkipCross16x8Thres;
  int32_t SkipCross8x16Range, SkipCross16x16Th1, SkipCross16x16Th2, SkipCross8x8Thres;
  int32_t SkipCross8x8range, OptPskip2Screen;
  int32_t OptPskip2RefCheck;    // P-skip: extra reference-count check
  // screen-content reference-mask switches and threshold
  int32_t OptRefMaskScreen, OptRefMaskScreen2, OptRefMaskScreen3, OptRefMaskScreen4;
  int32_t OptRefMaskThresh;
  int32_t RefMaskMotionCheck;   // reference mask only for still blocks
  int32_t Skip8x8MeanMad1, Skip8x8MeanMad2, Sub8x8ThrScreen, SkipConditionBaseQP;
  int32_t CrossSkip16x16, CrossSkip16x16ByMv, CrossSkip16x16Thres, CrossSkip16x16Thres2;
  int32_t HalfpelThreshScreen, OptFastPskip2Screen, CrossSkip8x8;
  int32_t SkipcsByIntra;        // cross-search skip by intra neighbours
  // further cross-search skips by intra neighbours
  int32_t SkipcsByIntra2, SkipcsByIntra3;
  int32_t MeSkipByRef;          // motion search shortcuts for higher reference indices
  int32_t LHCrossSkip, CrossDeltaMV, SkipSub8x8MadThres, CrossDeltaMv16x8;
  int32_t CrossSkipLocalNon16x16, Sub8x8Thr2, ChromaMeSAD, Skip8x8Thres, Skip8x8ThresMad;
  int32_t Skip8x8ThresCost;
  int32_t CostScaleLittle;      // cost scale of the motion search for small costs
  int32_t LittleCostScale, HalfpelThreshScreen2, ScaleBcost, CheckSkiphme, CrossLowresDeltaMV;
  int32_t CheckMvxMvy, FracSkip168, TrellisSkipZeroBlock, DeltaCostThr, DoDiaFlag, DoDiaFlag2;
  int32_t SkipIntra8x8, SkipIntra8x8_2, SkipIntra4x4Screen, SkipP8x8Offset, CheckLatestMe;
  int32_t CheckLatestMe2, CheckSkipMe, SkipIntra8x8_3;
  int32_t CrossSkipMark;        // the cross-skip decision marks the macroblock
  // 8x4 screen thresholds
  int32_t OptThresh8x4Screen, OptThresh8x4SccMad;
  int32_t OptThresh8x4MadCheck; // extra cost-against-mean test after the 8x4 deviation test
  int32_t SkipTrans8x8, SkipIntraScreen, SkipIntraScreen2, CrossSkip16x8, OptSub8x8Thresh;
  int32_t SkipRdo8x8;
  int32_t Sub8x8PartLimit;      // limits the sub-8x8 partition search by position
  int32_t MvRangeLimit512;      // clamps MvRange to 0..512 at validation
  int32_t Skip8x8ThresCost2, Skip8x8ThresSkipnum, LittleBlockSkiphme, SkipP8x8ByIntranum;
  int32_t SkipSub8x8ThresCost, Skiphme16x16Scale, SkipI8x8By16x16, OptIntraTrellis;
  int32_t SkipCross8x8Thres2, SkipSub8x8CostScale, SkipTrans8x8Screen, OptTrellisQuant;
  int32_t SkipP8x8RDO;
  int32_t OptTMVP;              // temporal motion-vector predictor threshold
  int32_t SaveLHMvCand;         // motion search keeps the lookahead motion vector as a candidate
  int32_t OptRefMask16x16, Skip8x8ThresCost3, CrossSkip8x8_2, FastI16x16Screen, SkipP16x8Thr;
  int32_t CrossSkipLH, CrossSkipLocalAll, CheckSkipMe2, FastTrellis, FastTrellisMad;
  int32_t FastTrellisMad2, FastI8x8Screen, OptMeRange, OptLHMeRange;
  int32_t ForceFineTune;        // set by the key "force-fine-tune"; has no effect on the encoding
  int32_t FineTuneTest;         // set by the key "fine-tune-test"; has no effect on the encoding
  int32_t WeightedPred;         // PPS weighted_pred_flag = (value > 0)
  int32_t WeightedBipred;       // PPS weighted_bipred_idc = 2 when nonzero, else 0
  int32_t FastIntraCheck;       // macroblock decision: cheap intra estimate first
  int32_t HpelPlaneMode;        // when reference frames get half-pel planes: 0 always, 1 and 2 by slice kind and QP, 3 never
  int32_t MbRdoShortcut;        // macroblock decision shortcut
  int32_t Cabac;                // 1 CABAC, 0 CAVLC
  int32_t BgdSkipScale;         // background-skip threshold multiplier
  int32_t BgdSkipCheck;         // background-skip extra check off
  int32_t LHSkipSearch;         // lowres cost pass may skip its motion search
  int32_t PskipRdCheck;         // P-skip rate-distortion check
  int32_t LHFastCost;           // lowres cost shortcut
  int32_t IntraRdoShortcut;     // intra rate-distortion shortcut
  int32_t Rdo8x8Shortcut;       // 8x8 refinement shortcut
  int32_t Me16x16Shortcut;      // 16x16 search shortcut
  int32_t HighResMode;          // high-resolution decision factor
  int32_t FastPath8x8;          // 8x8 fast path of the macroblock decision
  int32_t FastIntra4x4;         // intra 4x4 shortcut
  int32_t EarlyIntraSkip;       // early intra skip
  int32_t HB;                   // HB mode: validation sets Ref to 12; cleared by every preset application and by sub-layers
  int32_t HBQpAdjust;           // QP adjustment of HB mode; cleared when HB is 0
  int32_t SvcPatternIndex;      // selects the temporal-layer reference pattern
  int32_t SkipTrans8x8Fast;     // skip the 8x8 transform evaluation
  int32_t MvCandExtra;          // extra motion-vector candidates
  int32_t Skip16x16ByLH;        // 16x16 search skipped by the lookahead result
  int32_t NoSkipPromotion;      // when 0, a 16x16 P macroblock without residual on the skip vector becomes P-skip
  int32_t HighQpDecimate;       // decimation threshold 4 instead of DecimateThresh above QP 30
  int32_t SpareSwitch;          // analysis switch set by the screen tool set
  int32_t SkipShift;            // shift applied to a skip threshold
  int32_t TimebaseScale;        // multiplies timebase_den at validation when nonzero
  int32_t PriorityClass;        // process priority class, resolved at validation
  int32_t PriorityIndex;        // index 0, 1 or 2 into the priority classes normal, high, realtime; -1 keeps the current class
  int32_t PoolPriority;         // priority level for the worker pool; validation resolves -1 to 1 and clamps other values to 1..15; the pool does not apply it
  int32_t RowDelay;             // rows by which a frame thread trails its references
  int32_t RcRowSync;            // row-level rate-control synchronisation between frame threads; no tune sets it
  int32_t RowRcOff;             // row-level rate control off
  int32_t RcAvgQpClamp;         // the row QP re-planning caps the QP of rows 4 and later by the mean QP of the frame's first four rows
  int32_t RcSceneBoost;         // rate-control boost at scene changes and the first frame
  int32_t RcSceneDetect;        // rate-control scene-change detection from lowres costs
  int32_t ScreenStaticMode;     // screen-content static mode
  int32_t RcStartupBoost;       // rate-control start-up factor with sub-layers
  int32_t VideoFormat;          // VUI video_format, clamped 0..5
};

}  // namespace oriel_ns

#endif
