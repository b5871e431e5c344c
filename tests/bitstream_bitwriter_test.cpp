/*
 * Checks the BitWriter's fixed-width, Exp-Golomb, alignment and flush output against BitVector, a
 * string-of-bits reference, and checks the NAL writer's emulation prevention against a byte-wise
 * reference rule. Writer owns a BitWriter from init to free and reads back its bits through
 * written_bits. escape() drives one NAL unit in the order nal_unit_begin, byte writes,
 * bitwriter_flush, nal_finish_flushed. Round trips go through oracle::split_annexb, whose
 * unescaped payload must equal the input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "nal.h"
#include "oracle/bit_reader.h"
#include "written_bits.h"

using namespace oriel_ns;

namespace {

// Plain bit-vector writer: the definition of each code, bit by bit.
struct BitVector {
  // Written bits as '0' and '1' characters, most significant first.
  std::string bits;
  void put(int n, uint64_t v) {
    // Appends the low n bits of v, top bit first; n = 0 appends nothing.
    for (int k = n - 1; k >= 0; k--) bits += char('0' + ((v >> k) & 1));
  }
  void ue(uint64_t v) {
    // len becomes the index of the top set bit of v + 1, which is the count of leading zeros. For
    // v = 3, v + 1 is 100 in binary, so len is 2 and the code is "00" then "100".
    int len = 0;
    while ((v + 1) >> (len + 1)) len++;
    put(len, 0);
    put(len + 1, v + 1);
  }
  // Positive v maps to 2v - 1 and the rest to -2v. For -2 that is 4, giving "00101" as in the case
  // table.
  void se(int64_t v) { ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
};

// Owns a BitWriter from bitwriter_init to bitwriter_free, so each test or case starts empty.
struct Writer {
  BitWriter w;
  explicit Writer(int32_t capacity = 4096) { bitwriter_init(&w, capacity); }
  ~Writer() { bitwriter_free(&w); }
  std::string bits() { return written_bits(&w); }
};

struct CodeCase {
  const char *kind;  // "ue", "se", "te1", "te3"
  int32_t v;
  const char *expected;
};

TEST(BitWriter, ExpGolombCodes) {
  const std::string z16(16, '0');
  // te with range 1 is a single inverted bit, so 0 gives "1" and 1 gives "0". te3 uses the ue
  // code, so te3(2) matches ue(2). se(-32767) maps to 65534 and so shares ue(65534)'s code.
  const CodeCase cases[] = {
      {"ue", 0, "1"},
      {"ue", 1, "010"},
      {"ue", 2, "011"},
      {"ue", 3, "00100"},
      {"ue", 6, "00111"},
      {"ue", 7, "0001000"},
      {"ue", 254, "000000011111111"},    // 15 bits, last of the table
      {"ue", 255, "00000000100000000"},  // 17 bits, second table level
      {"ue", 65534,
       "000000000000000"
       "1111111111111111"},
      {"se", 0, "1"},
      {"se", 1, "010"},
      {"se", -1, "011"},
      {"se", 2, "00100"},
      {"se", -2, "00101"},
      {"se", 128, "00000000100000000"},
      {"se", -32767,
       "000000000000000"
       "1111111111111111"},
      {"te1", 0, "1"},
      {"te1", 1, "0"},
      {"te3", 0, "1"},
      {"te3", 2, "011"},
  };
  // A fresh Writer per case keeps the expected string free of earlier cases' bits.
  for (const auto &c : cases) {
    Writer t;
    std::string kind = c.kind;
    if (kind == "ue")
      bitwriter_put_ue(&t.w, uint32_t(c.v));
    else if (kind == "se")
      bitwriter_put_se(&t.w, c.v);
    else
      bitwriter_put_te(&t.w, kind == "te1" ? 1 : 3, c.v);
    EXPECT_EQ(t.bits(), c.expected) << kind << "(" << c.v << ")";
  }
  // ue(65535) is 33 bits: 16 zeros, then 65536 in 17 bits.
  Writer t;
  bitwriter_put_ue(&t.w, 65535);
  EXPECT_EQ(t.bits(), z16 + "1" + z16);
}

TEST(BitWriter, RandomMixMatchesBitVector) {
  // A fixed seed makes any mismatch repeat on each run.
  std::mt19937 rng(7);
  Writer t(1 << 16);
  BitVector ref;
  for (int i = 0; i < 3000; i++) {
    switch (rng() % 6) {
      case 0: {
        // n is 0..31, and v is shifted down to fit in n bits. n = 0 is handled apart because a
        // 32-bit shift of a 32-bit value is undefined.
        int n = int(rng() % 32);
        uint32_t v = n ? rng() >> (32 - n) : 0;
        bitwriter_put_bits(&t.w, n, v);
        ref.put(n, v);
        break;
      }
      case 1: {
        uint32_t b = rng() & 1;
        bitwriter_put_bit(&t.w, b);
        ref.put(1, b);
        break;
      }
      case 2: {
        uint32_t v = rng() >> (1 + rng() % 31);  // every magnitude up to 2^31 - 1
        // The cap keeps v + 1 at most 0x7fffffff.
        if (v > 0x7ffffffe) v = 0x7ffffffe;
        bitwriter_put_ue(&t.w, v);
        ref.ue(v);
        break;
      }
      case 3: {
        // Values run from -32767 to 32767, whose largest magnitude codes to 31 bits.
        int32_t v = int32_t(rng() % 65535) - 32767;
        bitwriter_put_se(&t.w, v);
        ref.se(v);
        break;
      }
      case 4: {
        // put_ue_short only gets 0..254, where ue codes are at most 15 bits.
        int32_t v = int32_t(rng() % 255);
        bitwriter_put_ue_short(&t.w, v);
        ref.ue(uint64_t(v));
        break;
      }
      case 5: {
        uint32_t v = rng();
        bitwriter_put_bits32(&t.w, v);
        ref.put(32, v);
        break;
      }
    }
    // The length is checked after each operation, so the test stops at the first call that writes
    // a wrong number of bits.
    ASSERT_EQ(bitwriter_bits_written(&t.w), int32_t(ref.bits.size()));
  }
  EXPECT_EQ(t.bits(), ref.bits);
}

TEST(BitWriter, CodeSizesMatchCodes) {
  // For range 2 and up, te uses the ue code, so for v up to 254 its size must match ue's. With
  // range 1, te is always one bit.
  for (int32_t v = 0; v <= 65534; v++) {
    BitVector ref;
    ref.ue(uint64_t(v));
    ASSERT_EQ(bitwriter_ue_size(v), int32_t(ref.bits.size())) << v;
    if (v <= 254) {
      ASSERT_EQ(bitwriter_te_size(2, v), int32_t(ref.bits.size())) << v;
    }
  }
  EXPECT_EQ(bitwriter_te_size(1, 0), 1);
  EXPECT_EQ(bitwriter_te_size(1, 1), 1);
}

TEST(BitWriter, AccumulatorAndFlush) {
  Writer t;
  // 20 + 12 = 32 bits fill the accumulator, so it is stored as 4 bytes and free_bits returns to
  // 32.
  bitwriter_put_bits(&t.w, 20, 0xabcde);
  bitwriter_put_bits(&t.w, 12, 0x123);  // exactly fills the accumulator
  EXPECT_EQ(t.w.free_bits, 32);
  EXPECT_EQ(t.w.write_pos - t.w.nal_start, 4);
  EXPECT_EQ(bitwriter_flush(&t.w), 0);  // nothing pending
  bitwriter_put_bits(&t.w, 3, 5);
  // Three pending bits flush as one byte.
  EXPECT_EQ(bitwriter_flush(&t.w), 1);
  EXPECT_EQ(t.w.nal_start[4], 0xa0);  // 101 then five zero bits
  // The two writes pack back to back, so 0xabcde followed by 0x123 reads as ab cd e1 23.
  const uint8_t head[4] = {0xab, 0xcd, 0xe1, 0x23};
  EXPECT_EQ(0, memcmp(t.w.nal_start, head, 4));

  // A one-bit write that fills the accumulator stores the word at once.
  Writer u;
  // 31 zero bits then a 1 make the word 00 00 00 01.
  bitwriter_put_bits(&u.w, 31, 0);
  bitwriter_put_bit(&u.w, 1);
  EXPECT_EQ(u.w.free_bits, 32);
  EXPECT_EQ(u.w.nal_start[3], 0x01);
}

TEST(BitWriter, Alignment) {
  struct Case {
    int pending;  // bits before the alignment
    const char *op;
    const char *expected;
  } cases[] = {
      {3, "zero", "10100000"}, {3, "one", "10111111"},      {3, "trailing", "10110000"},
      {8, "zero", "10101010"}, {8, "one", "10101010"},      {8, "trailing", "1010101010000000"},
      {0, "zero", ""},         {0, "trailing", "10000000"},
  };
  for (const auto &c : cases) {
    Writer t;
    // Writes 1, 0, 1, ... so that padding bits stand apart from the written ones. Three pending
    // bits give "101". With eight bits the byte is already aligned, so zero and one padding add
    // nothing while trailing bits still add a full byte, 10000000.
    for (int k = 0; k < c.pending; k++) bitwriter_put_bit(&t.w, uint32_t(1 - k % 2));
    std::string op = c.op;
    if (op == "zero")
      bitwriter_align_zero(&t.w);
    else if (op == "one")
      bitwriter_align_one(&t.w);
    else
      bitwriter_trailing_bits(&t.w);
    EXPECT_EQ(t.bits(), c.expected) << c.pending << " " << op;
  }
}

// Writes the payload bytes as one NAL unit and returns what follows the header.
std::vector<uint8_t> escape(const std::vector<uint8_t> &payload, int32_t capacity = 1 << 16) {
  Writer t(capacity);
  NalEntry e;
  bitwriter_reset(&t.w);
  // The header byte 0x41 is 0, then nal_ref_idc 2, then type 1, so the arguments are type first,
  // then ref_idc.
  nal_unit_begin(&t.w, 1, 2, &e);
  for (uint8_t b : payload) bitwriter_put_bits(&t.w, 8, b);
  // All bits must be in bytes before nal_finish_flushed, which escapes the payload.
  bitwriter_flush(&t.w);
  nal_finish_flushed(&t.w, &e);
  // The entry starts with the 4-byte start code and the header byte, and the escaped payload
  // follows them.
  EXPECT_EQ(std::vector<uint8_t>(e.payload, e.payload + 5), (std::vector<uint8_t>{0, 0, 0, 1, 0x41}));
  return std::vector<uint8_t>(e.payload + 5, e.payload + e.size);
}

// Byte-wise rule: after two zero bytes, a byte of 0..3 gets an 03 before it.
std::vector<uint8_t> reference_escape(const std::vector<uint8_t> &payload) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : payload) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      // The inserted 03 breaks the zero run, so counting starts again. For 00 00 00 00 this gives
      // 00 00 03 00 00.
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

TEST(NalUnit, EmulationPreventionPatterns) {
  using V = std::vector<uint8_t>;
  struct Case {
    V in, out;
  } cases[] = {
      {{0, 0, 0, 0x80}, {0, 0, 3, 0, 0x80}},
      {{0, 0, 1, 0x80}, {0, 0, 3, 1, 0x80}},
      {{0, 0, 2, 0x80}, {0, 0, 3, 2, 0x80}},
      {{0, 0, 3, 0x80}, {0, 0, 3, 3, 0x80}},
      {{0, 0, 4, 0x80}, {0, 0, 4, 0x80}},
      {{0, 0, 0xff, 0x80}, {0, 0, 0xff, 0x80}},
      {{0, 0, 0, 0, 1, 0x80}, {0, 0, 3, 0, 0, 3, 1, 0x80}},
      {{0x80, 0, 0}, {0x80, 0, 0}},  // ends in 00 00: no insertion
      {{0, 0x80, 0, 0, 2}, {0, 0x80, 0, 0, 3, 2}},
      {{0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
  };
  // Checking the reference against the table too confirms the rule that the random test depends
  // on.
  for (const auto &c : cases) {
    EXPECT_EQ(escape(c.in), c.out);
    EXPECT_EQ(reference_escape(c.in), c.out) << "reference rule disagrees with the case table";
  }
  // Every byte after 00 00 is tried, and only values 0..3 get an 03 before them.
  for (int x = 0; x < 256; x++) {
    V expect = x <= 3 ? V{0, 0, 3, uint8_t(x), 0x80} : V{0, 0, uint8_t(x), 0x80};
    EXPECT_EQ(escape({0, 0, uint8_t(x), 0x80}), expect) << "00 00 " << x;
  }
}

TEST(NalUnit, RandomPayloadsMatchReferenceAndRoundTrip) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<uint8_t> payload(1 + rng() % 300);
    // About two bytes in three are zero and the others are 0..4, so zero runs that need escaping
    // are frequent.
    for (auto &b : payload) b = rng() % 3 ? 0 : uint8_t(rng() % 5);  // mostly zeros and small values
    payload.push_back(0x80);                                         // as trailing bits would end it
    std::vector<uint8_t> escaped = escape(payload);
    ASSERT_EQ(escaped, reference_escape(payload)) << "trial " << trial;
    std::vector<uint8_t> stream = {0, 0, 0, 1, 0x41};
    stream.insert(stream.end(), escaped.begin(), escaped.end());
    // The split must find one unit, and removing the escapes from it must give back the payload.
    auto units = oracle::split_annexb(stream.data(), stream.size());
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(units[0].rbsp, payload);
  }
}

TEST(NalUnit, ReserveGrowsAndKeepsEverything) {
  // 600 zero bytes escape to 900; a 700-byte writer must grow to twice the need.
  std::vector<uint8_t> payload(600, 0);
  payload.push_back(0x80);
  std::vector<uint8_t> escaped = escape(payload, 700);
  EXPECT_EQ(escaped, reference_escape(payload));

  Writer t(700);
  NalEntry e;
  bitwriter_reset(&t.w);
  nal_unit_begin(&t.w, 5, 3, &e);
  for (uint8_t b : payload) bitwriter_put_bits(&t.w, 8, b);
  bitwriter_flush(&t.w);
  int32_t used = bitwriter_bits_written(&t.w) / 8;
  nal_reserve(&t.w, &e);
  // Escaping adds at most one byte per two, so used * 3 / 2 plus 64 bytes bounds the need, and the
  // buffer grows to twice that.
  EXPECT_EQ(t.w.capacity, 2 * (used * 3 / 2 + 64));
  // Growing keeps every byte already written.
  EXPECT_EQ(t.w.write_pos - t.w.nal_start, used);
  // The entry's payload now points into the grown buffer. Byte 4 is header 0x65: ref_idc 3, type
  // 5.
  EXPECT_EQ(e.payload, t.w.nal_start + 3);
  EXPECT_EQ(e.payload[4], 0x65);
}

TEST(BitWriter, EnsureRoomGrowsBeforeTheEnd) {
  Writer t(64);
  std::vector<uint8_t> expect;
  for (int i = 0; i < 1000; i++) {
    // After ensure_room(n), n bytes plus 4 more must fit past write_pos. Starting from 64 bytes,
    // 1000 writes force several growths, and the final compare shows each growth kept the
    // contents.
    bitwriter_ensure_room(&t.w, 8);
    ASSERT_LE(t.w.write_pos + 8 + 4, t.w.buffer + t.w.capacity);
    bitwriter_put_bits(&t.w, 8, uint32_t(i & 0xff));
    expect.push_back(uint8_t(i));
  }
  bitwriter_flush(&t.w);
  EXPECT_EQ(std::vector<uint8_t>(t.w.nal_start, t.w.write_pos), expect);
}

}  // namespace
