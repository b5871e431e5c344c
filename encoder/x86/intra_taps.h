// Where each sample of the directional 4x4 and 8x8 predictions (modes 3 to
// 8) comes from, worked out at compile time for the intra units. Every such
// sample is a three-tap value (a + 2b + c + 2) >> 2 or a two-tap value
// (a + b + 1) >> 1 of the block's neighbour line:
//   line[0], line[1] .. line[n]  the left column from bottom to top (the
//                                bottom sample twice),
//   line[n + 1]                  the top-left sample,
//   line[n + 2 + x]              the samples above, x = 0 .. 2n - 1, the last
//                                one repeated at line[3n + 2].
// The three-tap value at position p filters line[p - 1 .. p + 1], the
// two-tap value at p averages line[p] and line[p + 1]; the repeated end
// samples give the standard's end rules. Everything here is constexpr with
// internal linkage, so the units that include it share no symbol.
#ifndef ORIEL_X86_INTRA_TAPS_H
#define ORIEL_X86_INTRA_TAPS_H

#include <cstdint>

namespace oriel_ns {
namespace {

enum TapKind : uint8_t { kThreeTap = 0, kTwoTap = 1 };

struct Tap {
  uint8_t kind;
  uint8_t pos;
};

// The source of sample (x, y) of the n x n prediction of mode 3..8 (the
// H.264 equations of the directional modes, in line positions).
constexpr Tap directional_tap(int n, int mode, int x, int y) {
  // Three-tap value centred on top[a] or left[a] (a = -1 is the corner);
  // two-tap average of top[a], top[a + 1] or of left[a], left[a + 1].
  auto three_top = [n](int a) { return Tap{kThreeTap, (uint8_t)(n + 2 + a)}; };
  auto three_left = [n](int a) { return Tap{kThreeTap, (uint8_t)(n - a)}; };
  auto two_top = [n](int a) { return Tap{kTwoTap, (uint8_t)(n + 2 + a)}; };
  auto two_left = [n](int a) { return Tap{kTwoTap, (uint8_t)(n - a - 1)}; };
  switch (mode) {
    case 3:  // diagonal down-left
      return x == n - 1 && y == n - 1 ? three_top(2 * n - 1) : three_top(x + y + 1);
    case 4:  // diagonal down-right
      return x > y ? three_top(x - y - 1) : x < y ? three_left(y - x - 1) : three_top(-1);
    case 5: {  // vertical-right
      const int z = 2 * x - y, a = x - (y >> 1) - 1;
      if (z >= 0) return z % 2 == 0 ? two_top(a) : three_top(a);
      return z == -1 ? three_top(-1) : three_left(y - 2 * x - 2);
    }
    case 6: {  // horizontal-down
      const int z = 2 * y - x, a = y - (x >> 1) - 1;
      if (z >= 0) return z % 2 == 0 ? two_left(a) : three_left(a);
      return z == -1 ? three_top(-1) : three_top(x - 2 * y - 2);
    }
    case 7:  // vertical-left
      return y % 2 == 0 ? two_top(x + (y >> 1)) : three_top(x + (y >> 1) + 1);
    default: {  // 8: horizontal-up
      const int z = x + 2 * y, limit = 2 * n - 3, a = y + (x >> 1);
      if (z < limit) return z % 2 == 0 ? two_left(a) : three_left(a + 1);
      return z == limit ? three_left(n - 1) : Tap{kTwoTap, 0};  // then the bottom-left sample itself
    }
  }
}

// For gathers through memory: the byte of each sample when the three-tap
// values lie at [0, 32) and the two-tap values at [32, 64), by position.
template <int N>
struct DirectionalIndex {
  uint8_t at[6][N * N]{};
  constexpr DirectionalIndex() {
    for (int m = 0; m < 6; m++)
      for (int i = 0; i < N * N; i++) {
        const Tap t = directional_tap(N, m + 3, i % N, i / N);
        at[m][i] = (uint8_t)(32 * t.kind + t.pos);
      }
  }
};

// Rows whose N samples are consecutive values of one kind: window[m][y]
// tells, and start[m][y] is the first one's byte in the layout of
// DirectionalIndex (the row is then bytes start .. start + N - 1).
template <int N>
struct DirectionalRows {
  bool window[6][N]{};
  uint8_t start[6][N]{};
  constexpr explicit DirectionalRows(const DirectionalIndex<N> &index) {
    for (int m = 0; m < 6; m++)
      for (int y = 0; y < N; y++) {
        const uint8_t *row = index.at[m] + N * y;
        bool consecutive = true;
        for (int x = 1; x < N; x++) consecutive = consecutive && row[x] == row[0] + x;
        window[m][y] = consecutive;
        start[m][y] = row[0];
      }
  }
};

// For byte shuffles: the prediction in chunks of Bytes bytes (16, or 32 for
// a 256-bit register whose halves shuffle separately), each the OR of the
// shuffles of the source registers it uses. Source s holds the values of
// kind s / Halves at positions 16 * (s % Halves) .. + 15, Halves being 1 for
// 4x4 blocks and 2 for 8x8 ones.
template <int N, int Bytes>
struct DirectionalMasks {
  static constexpr int kHalves = N == 4 ? 1 : 2;
  static constexpr int kSources = 2 * kHalves;
  static constexpr int kChunks = N * N / Bytes;
  alignas(32) int8_t mask[6][kChunks][kSources][Bytes]{};
  bool used[6][kChunks][kSources]{};
  constexpr DirectionalMasks() {
    for (int m = 0; m < 6; m++)
      for (int c = 0; c < kChunks; c++)
        for (int j = 0; j < Bytes; j++) {
          const int i = c * Bytes + j;
          const Tap t = directional_tap(N, m + 3, i % N, i / N);
          const int source = t.kind * kHalves + t.pos / 16;
          for (int s = 0; s < kSources; s++) mask[m][c][s][j] = (int8_t)(s == source ? t.pos % 16 : -128);
          used[m][c][source] = true;
        }
  }
};

}  // namespace
}  // namespace oriel_ns

#endif
