// The instruction-set layers: which slots each setter may store, and the
// order in which the builder applies the setters under the CPU flag bits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

using Slots = std::vector<const void *>;
using T = DspFunctions;

// Appends the address of each of the first count entries of a kernel array. count defaults to the
// array's length N, so a smaller count lists only a prefix, as sad_avg's first 7. These are
// addresses of table fields, not the kernels they hold, so they name which words of the table a
// setter may write.
template <typename Fn, size_t N>
void add_all(Slots &s, Fn (&family)[N], size_t count = N) {
  for (size_t i = 0; i < count; i++) s.push_back(&family[i]);
}

Slots pixel_sse2_slots(const T &t) {
  Slots s;
  add_all(s, t.copy);
  s.insert(s.end(), {&t.copy_packed_16x16, &t.copy_packed_8x8, &t.copy_packed_4x4});
  add_all(s, t.satd);
  add_all(s, t.satd_grid);
  add_all(s, t.sad_grid);
  add_all(s, t.satd_avg_grid);
  // Only these entries of sa8d and ssd are listed (indices 0 and 3 of sa8d, 0, 3 and 6 of ssd). A
  // store by setup_pixel_sse2 into any other entry of either array fails the list check.
  s.insert(s.end(), {&t.sa8d[0], &t.sa8d[3], &t.ssd[0], &t.ssd[3], &t.ssd[6]});
  add_all(s, t.sad);
  add_all(s, t.sad_x4);
  add_all(s, t.sad_x3);
  s.insert(s.end(), {&t.sad_x4_8x8_packed, &t.sad_x3_8x8_packed, &t.sad_8x8_packed, &t.sad_chroma_8x8,
                     &t.sad_chroma_8x8_packed, &t.sad_16x16_fenc});
  add_all(s, t.intra_satd_16x16);
  s.insert(s.end(), {&t.mean_16x16, &t.mad_16x16, &t.intra_satd_x3_8x8c, &t.ssd_chroma_8x8, &t.ssd_chroma_4x4,
                     &t.copy_16x16_save_edges, &t.copy_8x8_save_edges, &t.copy_8x8_to_stride16, &t.intra_satd_x9_4x4});
  return s;
}

Slots mc_common_slots(const T &t) {
  Slots s;
  add_all(s, t.avg);
  // Only the first seven sad_avg entries belong to the shared motion-compensation list; a store
  // into a later entry counts as a store outside the list.
  add_all(s, t.sad_avg, 7);
  s.push_back(&t.avg_wxh);
  add_all(s, t.avg_ext);
  s.push_back(&t.hpel_filter);
  add_all(s, t.mc_chroma);
  s.insert(s.end(), {&t.mc_chroma_8x8_packed, &t.mv_list_clamp, &t.cache_fill_4x4});
  return s;
}

// The eight edge filters alone; the SSE2 and SSE4.1 deblock setters add deblock_strength for 9,
// while setup_deblock_avx2 uses these eight as they are.
Slots deblock_edge_slots(const T &t) {
  return {&t.deblock_luma_vedge,         &t.deblock_luma_hedge,        &t.deblock_chroma_vedge,
          &t.deblock_chroma_hedge,       &t.deblock_luma_intra_vedge,  &t.deblock_luma_intra_hedge,
          &t.deblock_chroma_intra_vedge, &t.deblock_chroma_intra_hedge};
}

Slots transform_slots(const T &t) {
  return {&t.idct4x4_add_8x8,   &t.idct8x8_add, &t.idct4x4_add,     &t.idct4x4_dc_add_8x8, &t.idct4x4_dc_add_16x16,
          &t.idct4x4_add_16x16, &t.idct4x4_dc,  &t.dct4x4_sub,      &t.dct4x4_sub_8x8,     &t.dct4x4_sub_16x16,
          &t.dct8x8_sub,        &t.dct4x4_dc,   &t.dct8x8_sub_16x16};
}

Slots zigzag_quant_slots(const T &t) {
  return {&t.zigzag_scan_4x4, &t.zigzag_scan_8x8, &t.zigzag_unscan_4x4, &t.quant_8x8,   &t.quant_4x4,
          &t.quant_4x4x4,     &t.quant_4x4_dc,    &t.quant_2x2_dc,      &t.dequant_8x8, &t.dequant_4x4};
}

Slots level_run_and_count_slots(const T &t) {
  Slots s;
  add_all(s, t.coeff_level_run, 5);
  s.push_back(&t.coeff_count_luma_4x4);
  return s;
}

// The count works out as 13 transform slots + 10 zigzag and quant slots + dequant_4x4_dc + 10
// coeff_last entries + 6 level-run and count slots + 4 interleave and decimate slots = 44, the
// figure given for setup_quant_sse2.
Slots quant_sse2_slots(const T &t) {
  Slots s = transform_slots(t);
  Slots z = zigzag_quant_slots(t);
  s.insert(s.end(), z.begin(), z.end());
  s.push_back(&t.dequant_4x4_dc);
  // The coeff_last indices left out here are not SSE2 stores. setup_quant_sse4 adds three of them
  // by category name, which raises its count from 44 to 47.
  for (int c : {0, 1, 2, 4, 6, 7, 8, 10, 11, 12}) s.push_back(&t.coeff_last[c]);
  Slots r = level_run_and_count_slots(t);
  s.insert(s.end(), r.begin(), r.end());
  s.insert(s.end(), {&t.zigzag_interleave_8x8_cavlc, &t.decimate_score15, &t.decimate_score16, &t.decimate_score64});
  return s;
}

Slots intra_pred_sse2_slots(const T &t) {
  Slots s;
  add_all(s, t.intra_pred_16x16);
  add_all(s, t.intra_pred_8x8);
  add_all(s, t.intra_pred_4x4);
  add_all(s, t.intra_pred_8x8c);
  s.insert(s.end(), {&t.intra_sad_x4_8x8c, &t.intra_sad_x2_8x8c, &t.intra_sad_x3_16x16, &t.intra_sad_x3_8x8c,
                     &t.intra_sad_x9_8x8});
  return s;
}

// Both lists are taken by value, so the caller's lists are not changed and each lambda can pass a
// temporary.
Slots plus(Slots s, Slots more) {
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

Slots coeff_last_slots(const T &t) {
  Slots s;
  add_all(s, t.coeff_last);
  return s;
}

// One layer setter, with the slots it may write and the flag bits that make the builder run it.
// The two tests use this record in different ways: EverySetterStoresOnlyTheSlotsOfItsList checks
// the store set against slots and count, and BuilderAppliesTheSettersInOrderUnderTheirBits replays
// the stores under bits.
struct Setter {
  const char *name;
  // Writes kernels into the table it is given. stores_of runs it alone on a table filled with the
  // marker.
  void (*setup)(DspFunctions *);
  // Returns addresses inside the table passed in, so slot_index must be given that same table
  // object; both tests pass the one probe or built table to each.
  std::function<Slots(const T &)> slots;
  size_t count;   // the number of slots in its list
  uint32_t bits;  // the CPU flag bits under which the builder applies it
  bool complete;  // every kernel of its list is written: it stores all of them
};

// The setters in the order the builder applies them.
const std::vector<Setter> &setters() {
  // Built once and returned by reference. The order is part of the contract: the builder test lets
  // a later entry's stores overwrite an earlier one's, so reordering entries changes the expected
  // table.
  static const std::vector<Setter> list = {
      {"setup_pixel_sse2", setup_pixel_sse2, pixel_sse2_slots, 86, CPU_SSE2, true},
      {"setup_mc_sse2", setup_mc_sse2,
       [](const T &t) {
         // The 42 shared slots plus the two horizontal-scan SADs give 44.
         return plus(mc_common_slots(t), {&t.sad_hscan8_8x8, &t.sad_hscan16_8x8});
       },
       44, CPU_SSE2, true},
      {"setup_deblock_sse2", setup_deblock_sse2,
       [](const T &t) { return plus(deblock_edge_slots(t), {&t.deblock_strength}); }, 9, CPU_SSE2, true},
      {"setup_quant_sse2", setup_quant_sse2, quant_sse2_slots, 44, CPU_SSE2, true},
      {"setup_intra_pred_sse2", setup_intra_pred_sse2, intra_pred_sse2_slots, 43, CPU_SSE2, true},
      {"setup_lowres_sse2", setup_lowres_sse2,
       [](const T &t) {
         // The SSE2, SSE4.1 and AVX2 lowres setters list the same three slots, so each layer that
         // runs overwrites the previous layer's three stores.
         return Slots{&t.ac_energy_mb, &t.lowres_downscale_hpel, &t.lowres_downscale};
       },
       3, CPU_SSE2, true},
      {"setup_cabac_coder_sse2", setup_cabac_coder_sse2,
       [](const T &t) {
         // The same three slots as setup_cabac_coder_bmi2. That setter comes last and needs only
         // BMI2, so with SSE2 and BMI2 both set its stores win.
         return Slots{&t.cabac_encode_decision, &t.cabac_encode_bypass, &t.cabac_encode_terminal};
       },
       3, CPU_SSE2, true},
      {"setup_coeff_scan_sse2_lzcnt", setup_coeff_scan_sse2_lzcnt, coeff_last_slots, 14, CPU_SSE2 | CPU_LZCNT, true},

      {"setup_pixel_sse4", setup_pixel_sse4, [](const T &t) { return plus(pixel_sse2_slots(t), {&t.sad_hscan8_8x8}); },
       87, CPU_SSE41, true},
      {"setup_mc_sse4", setup_mc_sse4, mc_common_slots, 42, CPU_SSE41, true},
      {"setup_deblock_sse4", setup_deblock_sse4,
       [](const T &t) { return plus(deblock_edge_slots(t), {&t.deblock_strength}); }, 9, CPU_SSE41, true},
      {"setup_quant_sse4", setup_quant_sse4,
       [](const T &t) {
         // 44 SSE2 slots plus three coeff_last categories gives 47; the three must be ones the
         // SSE2 list leaves out, or the set would hold repeats and fall short of 47.
         return plus(quant_sse2_slots(t),
                     {&t.coeff_last[CAT_LUMA_8x8], &t.coeff_last[CAT_CB_8x8], &t.coeff_last[CAT_CR_8x8]});
       },
       47, CPU_SSE41, true},
      {"setup_intra_pred_sse4", setup_intra_pred_sse4,
       [](const T &t) { return plus(intra_pred_sse2_slots(t), {&t.intra_8x8_filter_edge}); }, 44, CPU_SSE41, true},
      {"setup_lowres_sse4", setup_lowres_sse4,
       [](const T &t) {
         return Slots{&t.ac_energy_mb, &t.lowres_downscale_hpel, &t.lowres_downscale};
       },
       3, CPU_SSE41, true},
      {"setup_coeff_scan_sse4_lzcnt", setup_coeff_scan_sse4_lzcnt, coeff_last_slots, 14, CPU_SSE41 | CPU_LZCNT, true},

      {"setup_pixel_avx2", setup_pixel_avx2,
       [](const T &t) {
         // The 86 SSE2 pixel slots plus mean_8x8 and mad_8x8 gives 88. setup_pixel_sse4 adds one
         // slot for 87 in the same way.
         return plus(pixel_sse2_slots(t), {&t.mean_8x8, &t.mad_8x8});
       },
       88, CPU_AVX2, true},
      {"setup_mc_avx2", setup_mc_avx2,
       [](const T &t) {
         // The 42 shared slots plus two give 44; this list has mv_list_round_clamp, while
         // setup_mc_sse4 has none beyond the shared list.
         return plus(mc_common_slots(t), {&t.sad_hscan16_8x8, &t.mv_list_round_clamp});
       },
       44, CPU_AVX2, true},
      {"setup_deblock_avx2", setup_deblock_avx2, deblock_edge_slots, 8, CPU_AVX2, true},
      {"setup_quant_avx2", setup_quant_avx2, [](const T &t) { return plus(transform_slots(t), zigzag_quant_slots(t)); },
       23, CPU_AVX2, true},
      {"setup_intra_pred_avx2", setup_intra_pred_avx2,
       [](const T &t) { return plus(intra_pred_sse2_slots(t), {&t.intra_8x8_filter_edge}); }, 44, CPU_AVX2, true},
      {"setup_lowres_avx2", setup_lowres_avx2,
       [](const T &t) {
         // Same three lowres slots again; with AVX2 set, these stores are the last of the three
         // layers.
         return Slots{&t.ac_energy_mb, &t.lowres_downscale_hpel, &t.lowres_downscale};
       },
       3, CPU_AVX2, true},
      {"setup_quant_avx2_extra", setup_quant_avx2_extra,
       [](const T &t) { return Slots{&t.zigzag_interleave_8x8_cavlc}; }, 1, CPU_AVX2, true},
      {"setup_coeff_scan_avx2_lzcnt", setup_coeff_scan_avx2_lzcnt,
       [](const T &t) { return plus(coeff_last_slots(t), level_run_and_count_slots(t)); }, 20, CPU_AVX2 | CPU_LZCNT,
       true},
      {"setup_deblock_strength_avx2_bmi2", setup_deblock_strength_avx2_bmi2,
       [](const T &t) { return Slots{&t.deblock_strength}; }, 1, CPU_AVX2 | CPU_BMI2, true},
      {"setup_quant_avx2_bmi2", setup_quant_avx2_bmi2,
       [](const T &t) {
         // A subset of the SSE2 quant list, run only when AVX2 and BMI2 are both present; being
         // later in the list, it overrides those three slots.
         return Slots{&t.dequant_4x4_dc, &t.decimate_score15, &t.decimate_score16};
       },
       3, CPU_AVX2 | CPU_BMI2, true},

      {"setup_cabac_coder_bmi2", setup_cabac_coder_bmi2,
       [](const T &t) {
         // Gated on BMI2 alone, so it also applies on a processor flagged with BMI2 but without
         // AVX2.
         return Slots{&t.cabac_encode_decision, &t.cabac_encode_bypass, &t.cabac_encode_terminal};
       },
       3, CPU_BMI2, true},
  };
  // The same static vector on every call, so indices into it line up with the stores vector built
  // in the builder test.
  return list;
}

// The table is read as a run of pointer-sized words starting at copy[0]. slot_count is the byte
// distance from there to one past the struct's end divided by sizeof(void *).
const char *slots_begin(const T &t) { return reinterpret_cast<const char *>(&t.copy[0]); }
size_t slot_count(const T &t) {
  return (size_t)(reinterpret_cast<const char *>(&t + 1) - slots_begin(t)) / sizeof(void *);
}
// Word index of a field: its byte offset from copy[0] divided by the pointer size. With 8-byte
// pointers, a field 24 bytes past copy[0] is word 3.
size_t slot_index(const T &t, const void *field) {
  return (size_t)(static_cast<const char *>(field) - slots_begin(t)) / sizeof(void *);
}

// Takes a raw copy of every word, so tables can be compared word by word whatever function-pointer
// type each field has.
std::vector<const void *> words(const T &t) {
  std::vector<const void *> w(slot_count(t));
  memcpy(w.data(), slots_begin(t), w.size() * sizeof(void *));
  return w;
}

// A table whose every slot holds the same marker, which no kernel is.
void fill_with_marker(T &t) {
  // A static object's address is distinct from every function's, so any kernel written over it
  // changes the word.
  static const char marker = 0;
  const void *m = &marker;
  char *first = reinterpret_cast<char *>(&t.copy[0]);
  // Writes the marker's address through memcpy into each word rather than through typed fields, so
  // every slot, whatever its pointer type, starts from the same bit pattern.
  for (size_t i = 0; i < slot_count(t); i++) memcpy(first + i * sizeof(void *), &m, sizeof(m));
}

// What the setter alone stores: slot index -> kernel.
std::map<size_t, const void *> stores_of(const Setter &s) {
  // The table is never read before fill_with_marker defines every word. Because the marker is no
  // kernel, each word the setter writes differs from before and is recorded, even a write of the
  // portable kernel.
  T t;
  fill_with_marker(t);
  const std::vector<const void *> before = words(t);
  s.setup(&t);
  const std::vector<const void *> after = words(t);
  std::map<size_t, const void *> stores;
  for (size_t i = 0; i < after.size(); i++)
    if (after[i] != before[i]) stores[i] = after[i];
  return stores;
}

// For each setter, checks three things. The listed addresses map to exactly count distinct words,
// so repeats or a wrong count fail. Every word it stores is in its list. A complete setter stores
// every listed word.
TEST(DspLayers, EverySetterStoresOnlyTheSlotsOfItsList) {
  // Only field addresses of probe are taken; its contents are never read.
  T probe;
  for (const Setter &s : setters()) {
    std::set<size_t> listed;
    for (const void *f : s.slots(probe)) listed.insert(slot_index(probe, f));
    EXPECT_EQ(listed.size(), s.count) << s.name << ": the list holds repeated slots";
    std::map<size_t, const void *> stores = stores_of(s);
    for (const auto &st : stores) {
      EXPECT_TRUE(listed.count(st.first)) << s.name << " stores slot word " << st.first;
    }
    if (s.complete) {
      EXPECT_EQ(stores.size(), listed.size()) << s.name << " leaves slots of its list alone";
    }
  }
}

// Under every combination of the five layer bits, each slot holds what the
// last applied setter listing it stored, else the portable kernel; the
// motion-search slots follow the final SAD or SATD slots.
TEST(DspLayers, BuilderAppliesTheSettersInOrderUnderTheirBits) {
  // Bit b of combo selects bits[b]. combo 5, binary 00101, gives CPU_SSE2 | CPU_SSE41. Running 1
  // to 31 covers every non-empty subset; flags 0 is the portable baseline.
  const uint32_t bits[] = {CPU_SSE2, CPU_LZCNT, CPU_SSE41, CPU_BMI2, CPU_AVX2};
  std::vector<std::map<size_t, const void *>> stores;
  for (const Setter &s : setters()) stores.push_back(stores_of(s));
  T portable;
  // Built with no flags, this gives the words every expectation starts from: slots no applied
  // setter stores keep their portable kernel.
  dsp_table_build(&portable, 0, 0);
  for (int combo = 1; combo < 32; combo++) {
    uint32_t flags = 0;
    for (int b = 0; b < 5; b++)
      if (combo & (1 << b)) flags |= bits[b];
    for (int chroma_me_sad = 0; chroma_me_sad < 2; chroma_me_sad++) {
      T built;
      dsp_table_build(&built, flags, chroma_me_sad);
      std::vector<const void *> expect = words(portable);
      // A setter runs only when every one of its bits is in flags, so setup_coeff_scan_avx2_lzcnt
      // needs both AVX2 and LZCNT. Replaying stores in list order makes later setters overwrite
      // earlier ones, as the builder is required to.
      for (size_t i = 0; i < setters().size(); i++)
        if ((setters()[i].bits & flags) == setters()[i].bits)
          for (const auto &st : stores[i]) expect[st.first] = st.second;
      // me_cmp and me_cmp_grid copy their source from expect after all setter stores, so they must
      // equal the final sad/sad_grid kernels when chroma_me_sad is set, otherwise satd/satd_grid,
      // for all seven sizes.
      for (int k = 0; k < 7; k++) {
        expect[slot_index(built, &built.me_cmp[k])] =
            expect[slot_index(built, chroma_me_sad ? (const void *)&built.sad[k] : (const void *)&built.satd[k])];
        expect[slot_index(built, &built.me_cmp_grid[k])] = expect[slot_index(
            built, chroma_me_sad ? (const void *)&built.sad_grid[k] : (const void *)&built.satd_grid[k])];
      }
      // The whole table is compared at once, so a stray store anywhere, or a missing one, fails
      // with the flag set printed.
      EXPECT_EQ(words(built), expect) << "flags 0x" << std::hex << flags << " ChromaMeSAD " << chroma_me_sad;
    }
  }
}

// Where a later pixel setter's list names an earlier layer's kernel, it
// stores that very entry point: the slot holds one kernel whichever of the
// layers ran.
TEST(DspLayers, LaterPixelSettersStoreTheEarlierKernelsTheyKeep) {
  T probe;
  // Looks a setter up by name and runs it alone. An unknown name records a failure and yields an
  // empty map, so the ASSERT below stops the case.
  const auto stores_named = [](const std::string &name) {
    for (const Setter &s : setters())
      if (s.name == name) return stores_of(s);
    ADD_FAILURE() << "no setter " << name;
    return std::map<size_t, const void *>{};
  };
  const auto sse2 = stores_named("setup_pixel_sse2"), sse4 = stores_named("setup_pixel_sse4"),
             avx2 = stores_named("setup_pixel_avx2");
  // Slots where setup_pixel_sse4 must store exactly the kernel setup_pixel_sse2 stores: ssd at 8x8
  // and 4x4, and every sad, sad_x4 and sad_x3 entry.
  Slots sse2_in_sse4 = {&probe.ssd[PIXEL_8x8], &probe.ssd[PIXEL_4x4]};
  add_all(sse2_in_sse4, probe.sad);
  add_all(sse2_in_sse4, probe.sad_x4);
  add_all(sse2_in_sse4, probe.sad_x3);
  Slots sse2_in_avx2 = {&probe.copy_packed_4x4, &probe.ssd[PIXEL_8x8], &probe.ssd[PIXEL_4x4]};
  add_all(sse2_in_avx2, probe.copy);
  // For AVX2, the kept SSE2 kernels are every sad but PIXEL_16x8, and sad_x4 and sad_x3 only for k
  // at or above PIXEL_8x16.
  for (int k = 0; k < 7; k++) {
    if (k != PIXEL_16x8) sse2_in_avx2.push_back(&probe.sad[k]);
    if (k >= PIXEL_8x16) sse2_in_avx2.insert(sse2_in_avx2.end(), {&probe.sad_x4[k], &probe.sad_x3[k]});
  }
  // Holds references to the three maps; they outlive the loop, which reads them through at().
  const struct {
    const char *what;
    const std::map<size_t, const void *> &later, &earlier;
    Slots slots;
  } cases[] = {
      {"SSE4.1 keeps SSE2", sse4, sse2, sse2_in_sse4},
      {"AVX2 keeps SSE2", avx2, sse2, sse2_in_avx2},
      {"AVX2 keeps SSE4.1", avx2, sse4, {&probe.satd[PIXEL_4x4]}},
  };
  for (const auto &c : cases)
    for (const void *f : c.slots) {
      const size_t i = slot_index(probe, f);
      // Both setters must store the slot, or comparing their kernels means nothing; the ASSERT
      // also keeps at() from throwing on a missing index.
      ASSERT_TRUE(c.later.count(i) && c.earlier.count(i)) << c.what << ", slot word " << i;
      EXPECT_EQ(c.later.at(i), c.earlier.at(i)) << c.what << ", slot word " << i;
    }
}

}  // namespace
}  // namespace oriel_ns
