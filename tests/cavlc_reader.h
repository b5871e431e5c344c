// Test-side reader of CAVLC residual blocks, written from the standard's
// code tables as bit strings and its parsing process; it shares nothing with
// the encoder's tables or writer.
#ifndef ORIEL_TEST_CAVLC_READER_H
#define ORIEL_TEST_CAVLC_READER_H

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cavlc_test {

// Reads a string of '0' and '1' characters.
class Bits {
 public:
  explicit Bits(std::string bits) : bits_(std::move(bits)) {}
  int bit() {
    if (pos_ >= bits_.size()) throw std::runtime_error("read past the end");
    return bits_[pos_++] - '0';
  }
  // Reads n bits most significant first, so "101" gives 5; with n = 0 it reads nothing and returns
  // 0.
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 1 | uint32_t(bit());
    return v;
  }
  // Exp-Golomb ue(v): the loop below also consumes the terminating 1, then as many suffix bits as
  // there were zeros are read. For "00110" there are two zeros and the suffix "10" = 2, so the
  // result is (4 | 2) - 1 = 5.
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0) zeros++;
    return ((1u << zeros) | u(zeros)) - 1;
  }
  // Maps codeNum k to a signed value: odd k gives +(k+1)/2 and even k gives -k/2. So 0, 1, 2, 3, 4
  // become 0, 1, -1, 2, -2.
  int32_t se() {
    const uint32_t k = ue();
    return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
  // Reads bit by bit until the bits so far form one of the codes.
  int vlc(const std::map<std::string, int> &codes) {
    // Grows the candidate one bit at a time and returns on the first exact match. It gives up
    // after 17 bits, one more than the longest code in the tables below.
    std::string read;
    while (read.size() < 17) {
      read += char('0' + bit());
      auto it = codes.find(read);
      if (it != codes.end()) return it->second;
    }
    throw std::runtime_error("no code matches " + read);
  }
  // Number of characters not yet read.
  size_t left() const { return bits_.size() - pos_; }

 private:
  std::string bits_;
  // Index of the next character in bits_.
  size_t pos_ = 0;
};

// coeff_token: TrailingOnes, TotalCoeff, then the codes for 0 <= nC < 2,
// 2 <= nC < 4, 4 <= nC < 8, 8 <= nC and nC = -1.
struct TokenRow {
  // ones is TrailingOnes (0..3) and total is TotalCoeff (0..16).
  int ones, total;
  // Indexed by the nC column. An empty string marks a pair with no code in that column: the nC =
  // -1 column stops at TotalCoeff 4.
  const char *code[5];
};
inline const TokenRow kTokenRows[] = {
    {0, 0, {"1", "11", "1111", "000011", "01"}},
    {0, 1, {"000101", "001011", "001111", "000000", "000111"}},
    {1, 1, {"01", "10", "1110", "000001", "1"}},
    {0, 2, {"00000111", "000111", "001011", "000100", "000100"}},
    {1, 2, {"000100", "00111", "01111", "000101", "000110"}},
    {2, 2, {"001", "011", "1101", "000110", "001"}},
    {0, 3, {"000000111", "0000111", "001000", "001000", "000011"}},
    {1, 3, {"00000110", "001010", "01100", "001001", "0000011"}},
    {2, 3, {"0000101", "001001", "01110", "001010", "0000010"}},
    {3, 3, {"00011", "0101", "1100", "001011", "000101"}},
    {0, 4, {"0000000111", "00000111", "0001111", "001100", "000010"}},
    {1, 4, {"000000110", "000110", "01010", "001101", "00000011"}},
    {2, 4, {"00000101", "000101", "01011", "001110", "00000010"}},
    {3, 4, {"000011", "0100", "1011", "001111", "0000000"}},
    {0, 5, {"00000000111", "00000100", "0001011", "010000", ""}},
    {1, 5, {"0000000110", "0000110", "01000", "010001", ""}},
    {2, 5, {"000000101", "0000101", "01001", "010010", ""}},
    {3, 5, {"0000100", "00110", "1010", "010011", ""}},
    {0, 6, {"0000000001111", "000000111", "0001001", "010100", ""}},
    {1, 6, {"00000000110", "00000110", "001110", "010101", ""}},
    {2, 6, {"0000000101", "00000101", "001101", "010110", ""}},
    {3, 6, {"00000100", "001000", "1001", "010111", ""}},
    {0, 7, {"0000000001011", "00000001111", "0001000", "011000", ""}},
    {1, 7, {"0000000001110", "000000110", "001010", "011001", ""}},
    {2, 7, {"00000000101", "000000101", "001001", "011010", ""}},
    {3, 7, {"000000100", "000100", "1000", "011011", ""}},
    {0, 8, {"0000000001000", "00000001011", "00001111", "011100", ""}},
    {1, 8, {"0000000001010", "00000001110", "0001110", "011101", ""}},
    {2, 8, {"0000000001101", "00000001101", "0001101", "011110", ""}},
    {3, 8, {"0000000100", "0000100", "01101", "011111", ""}},
    {0, 9, {"00000000001111", "000000001111", "00001011", "100000", ""}},
    {1, 9, {"00000000001110", "00000001010", "00001110", "100001", ""}},
    {2, 9, {"0000000001001", "00000001001", "0001010", "100010", ""}},
    {3, 9, {"00000000100", "000000100", "001100", "100011", ""}},
    {0, 10, {"00000000001011", "000000001011", "000001111", "100100", ""}},
    {1, 10, {"00000000001010", "000000001110", "00001010", "100101", ""}},
    {2, 10, {"00000000001101", "000000001101", "00001101", "100110", ""}},
    {3, 10, {"0000000001100", "00000001100", "0001100", "100111", ""}},
    {0, 11, {"000000000001111", "000000001000", "000001011", "101000", ""}},
    {1, 11, {"000000000001110", "000000001010", "000001110", "101001", ""}},
    {2, 11, {"00000000001001", "000000001001", "00001001", "101010", ""}},
    {3, 11, {"00000000001100", "00000001000", "00001100", "101011", ""}},
    {0, 12, {"000000000001011", "0000000001111", "000001000", "101100", ""}},
    {1, 12, {"000000000001010", "0000000001110", "000001010", "101101", ""}},
    {2, 12, {"000000000001101", "0000000001101", "000001101", "101110", ""}},
    {3, 12, {"00000000001000", "000000001100", "00001000", "101111", ""}},
    {0, 13, {"0000000000001111", "0000000001011", "0000001101", "110000", ""}},
    {1, 13, {"000000000000001", "0000000001010", "000000111", "110001", ""}},
    {2, 13, {"000000000001001", "0000000001001", "000001001", "110010", ""}},
    {3, 13, {"000000000001100", "0000000001100", "000001100", "110011", ""}},
    {0, 14, {"0000000000001011", "0000000000111", "0000001001", "110100", ""}},
    {1, 14, {"0000000000001110", "00000000001011", "0000001100", "110101", ""}},
    {2, 14, {"0000000000001101", "0000000000110", "0000001011", "110110", ""}},
    {3, 14, {"000000000001000", "0000000001000", "0000001010", "110111", ""}},
    {0, 15, {"0000000000000111", "00000000001001", "0000000101", "111000", ""}},
    {1, 15, {"0000000000001010", "00000000001000", "0000001000", "111001", ""}},
    {2, 15, {"0000000000001001", "00000000001010", "0000000111", "111010", ""}},
    {3, 15, {"0000000000001100", "0000000000001", "0000000110", "111011", ""}},
    {0, 16, {"0000000000000100", "00000000000111", "0000000001", "111100", ""}},
    {1, 16, {"0000000000000110", "00000000000110", "0000000100", "111101", ""}},
    {2, 16, {"0000000000000101", "00000000000101", "0000000011", "111110", ""}},
    {3, 16, {"0000000000001000", "00000000000100", "0000000010", "111111", ""}},
};

// total_zeros for 4x4 blocks, rows by TotalCoeff 1..15, codes by total_zeros.
inline const char *const kTotalZeros[15] = {
    "1 011 010 0011 0010 00011 00010 000011 000010 0000011 0000010 00000011 00000010 000000011 000000010 000000001",
    "111 110 101 100 011 0101 0100 0011 0010 00011 00010 000011 000010 000001 000000",
    "0101 111 110 101 0100 0011 100 011 0010 00011 00010 000001 00001 000000",
    "00011 111 0101 0100 110 101 100 0011 011 0010 00010 00001 00000",
    "0101 0100 0011 111 110 101 100 011 0010 00001 0001 00000",
    "000001 00001 111 110 101 100 011 010 0001 001 000000",
    "000001 00001 101 100 011 11 010 0001 001 000000",
    "000001 0001 00001 011 11 10 010 001 000000",
    "000001 000000 0001 11 10 001 01 00001",
    "00001 00000 001 11 10 01 0001",
    "0000 0001 001 010 1 011",
    "0000 0001 01 1 001",
    "000 001 1 01",
    "00 01 1",
    "0 1",
};
// total_zeros for chroma DC, TotalCoeff 1..3.
inline const char *const kTotalZerosChromaDc[3] = {"1 01 001 000", "1 01 00", "1 0"};
// run_before, rows by zerosLeft 1..6 and above 6.
inline const char *const kRunBefore[7] = {
    "1 0", "1 01 00", "11 10 01 00", "11 10 01 001 000", "11 10 011 010 001 000", "11 000 001 011 010 101 100",
    "111 110 101 100 011 010 001 0001 00001 000001 0000001 00000001 000000001 0000000001 00000000001",
};

// Each space-separated code maps to its position in the row. For "1 01 00" the map is 1 to 0, 01
// to 1, and 00 to 2. A repeated code would keep the later position.
inline std::map<std::string, int> code_map(const char *row) {
  std::map<std::string, int> m;
  std::istringstream in(row);
  std::string code;
  for (int v = 0; in >> code; v++) m[code] = v;
  return m;
}

// total and ones come from coeff_token. levels holds one entry per scan position, with zero where
// no coefficient was placed.
struct Residual {
  int total = 0, ones = 0;
  std::vector<int> levels;  // scan order
};

// residual_block_cavlc with the given nC (-1 for chroma DC) over max_coeff
// coefficients.
inline Residual read_residual(Bits &in, int nc, int max_coeff) {
  // Picks the coeff_token column: nC 3 gives column 1, nC 9 gives column 3, and -1 gives the
  // chroma DC column 4.
  const int column = nc == -1 ? 4 : nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3;
  // Packs each row as total * 4 + ones, which is unique because ones is at most 3. The division
  // and modulo below unpack it, so 14 becomes total 3, ones 2.
  std::map<std::string, int> tokens;
  for (const TokenRow &row : kTokenRows)
    if (*row.code[column]) tokens[row.code[column]] = row.total * 4 + row.ones;
  Residual r;
  // Sized and zeroed first, so every position no coefficient lands on stays 0.
  r.levels.assign(size_t(max_coeff), 0);
  const int token = in.vlc(tokens);
  r.total = token / 4;
  r.ones = token % 4;
  // With TotalCoeff 0 no further syntax follows, and the block is all zeros.
  if (r.total == 0) return r;

  std::vector<int> level(size_t(r.total));
  // suffixLength starts at 1 only for more than 10 coefficients with fewer than 3 trailing ones.
  int suffix_length = r.total > 10 && r.ones < 3 ? 1 : 0;
  for (int i = 0; i < r.total; i++) {
    // Trailing ones carry only a sign bit: 1 means -1 and 0 means +1.
    if (i < r.ones) {
      level[size_t(i)] = in.bit() ? -1 : 1;
      continue;
    }
    int prefix = 0;
    while (in.bit() == 0) prefix++;
    // levelCode begins as the prefix, capped at 15, shifted left by suffixLength.
    int level_code = (prefix < 15 ? prefix : 15) << suffix_length;
    // Prefix 14 with suffixLength 0 takes a 4-bit suffix. A prefix of 15 or more takes prefix - 3
    // bits, so 15 gives 12 bits. Otherwise the suffix is suffixLength bits.
    const int suffix_size = prefix == 14 && suffix_length == 0 ? 4 : prefix >= 15 ? prefix - 3 : suffix_length;
    if (suffix_size > 0) level_code += int(in.u(suffix_size));
    if (prefix >= 15 && suffix_length == 0) level_code += 15;
    if (prefix >= 16) level_code += (1 << (prefix - 3)) - 4096;
    // When fewer than 3 trailing ones were sent, a ±1 here would have been counted as a trailing
    // one. The codes therefore start two higher.
    if (i == r.ones && r.ones < 3) level_code += 2;
    // Even codes map to positive and odd codes to negative values: 0, 1, 2, 3 give 1, -1, 2, -2.
    level[size_t(i)] = level_code % 2 == 0 ? (level_code + 2) >> 1 : (-level_code - 1) >> 1;
    if (suffix_length == 0) suffix_length = 1;
    // The suffix grows once a magnitude exceeds 3 << (suffixLength - 1), capped at 6. For example,
    // suffixLength 1 with a level of 4 moves to 2.
    if (std::abs(level[size_t(i)]) > (3 << (suffix_length - 1)) && suffix_length < 6) suffix_length++;
  }
  int zeros_left = 0;
  // total_zeros is sent only when the block is not full. A max_coeff of 4 selects the chroma DC
  // table, and the row is TotalCoeff - 1.
  if (r.total < max_coeff)
    zeros_left = in.vlc(code_map(max_coeff == 4 ? kTotalZerosChromaDc[r.total - 1] : kTotalZeros[r.total - 1]));
  std::vector<int> run(size_t(r.total), 0);
  // run_before is read for every coefficient but the last while zeros remain. The table row is
  // zerosLeft capped at 7, so 9 zeros use the last row.
  for (int i = 0; i < r.total - 1 && zeros_left > 0; i++) {
    run[size_t(i)] = in.vlc(code_map(kRunBefore[(zeros_left < 7 ? zeros_left : 7) - 1]));
    zeros_left -= run[size_t(i)];
  }
  // Whatever zeros remain precede the final coefficient read, which has the lowest frequency.
  run[size_t(r.total - 1)] = zeros_left;
  // Levels arrive highest frequency first, so placement walks them backwards, stepping run + 1
  // each time. With two levels a, b and runs 1, 0: b lands at 0 and a at 2.
  int pos = -1;
  for (int i = r.total - 1; i >= 0; i--) {
    pos += run[size_t(i)] + 1;
    // Rejects runs and zeros that carry a coefficient past the block end, instead of writing out
    // of range.
    if (pos >= max_coeff) throw std::runtime_error("coefficients past the end of the block");
    r.levels[size_t(pos)] = level[size_t(i)];
  }
  return r;
}

}  // namespace cavlc_test

#endif
