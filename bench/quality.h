// Picture quality and rate-distortion curve measures shared by the benchmarks.
#ifndef ORIEL_BENCH_QUALITY_H
#define ORIEL_BENCH_QUALITY_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quality {

// Mean SSIM of 8x8 windows on a 4-sample grid, from the sums of 4x4 blocks.
inline double ssim_plane(const uint8_t *a, const uint8_t *b, int width, int height) {
  const int bw = width / 4, bh = height / 4;
  if (bw < 2 || bh < 2) return 1;
  struct Sums {
    int64_t a, b, aa, bb, ab;
  };
  std::vector<Sums> blocks(size_t(bw) * bh);
  for (int by = 0; by < bh; by++)
    for (int bx = 0; bx < bw; bx++) {
      Sums s{};
      for (int y = by * 4; y < by * 4 + 4; y++)
        for (int x = bx * 4; x < bx * 4 + 4; x++) {
          const int va = a[size_t(y) * width + x], vb = b[size_t(y) * width + x];
          s.a += va, s.b += vb, s.aa += va * va, s.bb += vb * vb, s.ab += va * vb;
        }
      blocks[size_t(by) * bw + bx] = s;
    }
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  for (int by = 0; by + 1 < bh; by++)
    for (int bx = 0; bx + 1 < bw; bx++) {
      Sums s{};
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
          const Sums &t = blocks[size_t(by + dy) * bw + bx + dx];
          s.a += t.a, s.b += t.b, s.aa += t.aa, s.bb += t.bb, s.ab += t.ab;
        }
      const double n = 64, ma = s.a / n, mb = s.b / n;
      const double va = s.aa / n - ma * ma, vb = s.bb / n - mb * mb, cov = s.ab / n - ma * mb;
      total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
    }
  return total / ((bw - 1) * (bh - 1));
}

// Least-squares cubic through (x, y), as coefficients of x^0..x^3.
inline std::vector<double> cubic_fit(const std::vector<double> &x, const std::vector<double> &y) {
  double m[4][5] = {};
  for (size_t k = 0; k < x.size(); k++)
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) m[i][j] += std::pow(x[k], i + j);
      m[i][4] += y[k] * std::pow(x[k], i);
    }
  for (int c = 0; c < 4; c++) {
    int pivot = c;
    for (int r = c + 1; r < 4; r++)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    for (int r = 0; r < 4; r++) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int j = c; j < 5; j++) m[r][j] -= f * m[c][j];
    }
  }
  return {m[0][4] / m[0][0], m[1][4] / m[1][1], m[2][4] / m[2][2], m[3][4] / m[3][3]};
}

inline double integral(const std::vector<double> &c, double lo, double hi) {
  double sum = 0;
  for (int i = 0; i < 4; i++) sum += c[i] * (std::pow(hi, i + 1) - std::pow(lo, i + 1)) / (i + 1);
  return sum;
}

// Bjøntegaard delta rate in percent: the mean difference of log rate over
// the PSNR interval both curves span, each curve a cubic fit of log rate
// against PSNR-Y. None when the curves share no interval. Points carry
// psnr_y; `rate` names their rate field.
template <class Point>
std::optional<double> bd_rate(const std::vector<Point> &anchor, const std::vector<Point> &test, double Point::*rate) {
  auto curve = [rate](const std::vector<Point> &points, std::vector<double> &psnr, std::vector<double> &log_rate) {
    for (const Point &p : points) psnr.push_back(p.psnr_y), log_rate.push_back(std::log10(p.*rate));
  };
  std::vector<double> pa, ra, pt, rt;
  curve(anchor, pa, ra);
  curve(test, pt, rt);
  const double lo = std::max(*std::min_element(pa.begin(), pa.end()), *std::min_element(pt.begin(), pt.end()));
  const double hi = std::min(*std::max_element(pa.begin(), pa.end()), *std::max_element(pt.begin(), pt.end()));
  if (hi <= lo) return std::nullopt;
  const double mean_diff = (integral(cubic_fit(pt, rt), lo, hi) - integral(cubic_fit(pa, ra), lo, hi)) / (hi - lo);
  return (std::pow(10, mean_diff) - 1) * 100;
}

}  // namespace quality

#endif
