// The cheapest of a few search candidates, each named by a small code.
#ifndef ORIEL_ME_PACKED_MIN_H
#define ORIEL_ME_PACKED_MIN_H

#include <algorithm>
#include <climits>

namespace oriel_ns {

// Cost and code share one integer, (cost << 4) + code, so that one minimum
// per candidate picks both: the lower cost wins, on equal costs the lower
// code. Codes are 0..15 and costs below 2^27.
class PackedMin {
 public:
  constexpr PackedMin() = default;  // nothing offered yet
  constexpr PackedMin(int cost, int code) : packed_(pack(cost, code)) {}

  constexpr void offer(int cost, int code) { packed_ = std::min(packed_, pack(cost, code)); }
  constexpr int cost() const { return packed_ >> kCodeBits; }
  constexpr int code() const { return packed_ & kCodeMask; }

 private:
  static constexpr int kCodeBits = 4;
  static constexpr int kCodeMask = (1 << kCodeBits) - 1;
  static constexpr int pack(int cost, int code) { return (cost << kCodeBits) + code; }

  int packed_ = INT_MAX;
};

}  // namespace oriel_ns

#endif
