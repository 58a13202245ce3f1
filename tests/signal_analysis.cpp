/*
 * Measures a sampled tone's frequency, its distortion plus noise, and the lag between two signals,
 * working only on the vectors passed in. The distortion measurement starts from the zero-crossing
 * frequency estimate, refines it through repeated least-squares fits, then compares what the
 * fitted sine leaves over with the sine itself. Those fits build normal equations and solve them
 * by elimination. No state is kept between calls, and unusable input yields 0 instead of an error.
 */
#include "tests/signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace testing_support {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Mean(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v;
  return x.empty() ? 0.0 : s / x.size();
}

// Solves the n x n system a * x = b in place (partial pivoting); false when singular.
template <int N>
bool Solve(double (&a)[N][N], double (&b)[N]) {
  for (int col = 0; col < N; ++col) {
    int pivot = col;
    for (int r = col + 1; r < N; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    // Only an exactly zero pivot counts as singular; a nearly singular system is still solved.
    if (a[pivot][col] == 0.0) return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < N; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < N; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  for (int r = N - 1; r >= 0; --r) {
    // Back substitution runs from the last row up, so b[c] already holds the solved unknowns.
    for (int c = r + 1; c < N; ++c) b[r] -= a[r][c] * b[c];
    b[r] /= a[r][r];
  }
  return true;
}

// Least squares of y against the given columns (each evaluated per sample).
template <int N, class Columns>
bool Fit(const double* y, size_t n, Columns columns, double (&coef)[N]) {
  double ata[N][N] = {};
  double aty[N] = {};
  double row[N];
  for (size_t i = 0; i < n; ++i) {
    columns(i, row);
    for (int r = 0; r < N; ++r) {
      aty[r] += row[r] * y[i];
      // The matrix is symmetric, so only the upper triangle is summed here and it is mirrored
      // afterwards.
      for (int c = r; c < N; ++c) ata[r][c] += row[r] * row[c];
    }
  }
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < r; ++c) ata[r][c] = ata[c][r];
  // On failure coef keeps its former values.
  if (!Solve(ata, aty)) return false;
  for (int r = 0; r < N; ++r) coef[r] = aty[r];
  return true;
}

}  // namespace

double EstimateFrequency(const std::vector<double>& x, int rate) {
  if (x.size() < 3 || rate <= 0) return 0.0;
  const double mean = Mean(x);
  double power = 0.0;
  for (double v : x) power += (v - mean) * (v - mean);
  // A tenth of the RMS about the mean: a sine of amplitude 1 gives about 0.07.
  const double threshold = 0.1 * std::sqrt(power / x.size());
  // Crossing times (in samples) against their count: the slope is the period.
  double sk = 0, st = 0, skk = 0, skt = 0;
  long count = 0;
  bool armed = false;
  for (size_t i = 1; i < x.size(); ++i) {
    const double prev = x[i - 1] - mean, cur = x[i] - mean;
    if (prev < -threshold) armed = true;
    if (armed && prev < 0.0 && cur >= 0.0) {
      // Linear interpolation between the two samples: prev = -1 and cur = 3 put the crossing 0.25
      // after sample i - 1.
      const double t = double(i - 1) + prev / (prev - cur);
      sk += count;
      st += t;
      skk += double(count) * count;
      skt += count * t;
      ++count;
      armed = false;
    }
  }
  if (count < 2) return 0.0;
  // Crossings at 10, 20 and 30 give sk = 3, st = 60, skk = 5, skt = 80, so the period is (240 -
  // 180) / (15 - 9) = 10 samples.
  const double period = (count * skt - sk * st) / (count * skk - sk * sk);
  return rate / period;
}

double ThdPlusNoiseDb(const std::vector<double>& x, int rate, double freq) {
  const size_t skip = size_t(0.005 * rate);
  if (x.size() < 2 * skip + 16 || freq <= 0.0 || rate <= 0) return 0.0;
  const double* y = x.data() + skip;
  const size_t n = x.size() - 2 * skip;
  const double mid = 0.5 * (n - 1);

  double omega = 2.0 * kPi * freq / rate;  // radians per sample
  const std::vector<double> part(y, y + n);
  const double measured = EstimateFrequency(part, rate);
  // An estimate more than 1 % off, including the 0 of a failed one, is ignored and the caller's
  // frequency is the starting point.
  if (std::fabs(measured - freq) < 0.01 * freq) omega = 2.0 * kPi * measured / rate;

  // Three-parameter fit at the current frequency, then Gauss-Newton steps on
  // the frequency with the linearised fourth column (time centred for conditioning).
  double abc[3] = {};
  for (int iteration = 0; iteration < 8; ++iteration) {
    if (!Fit<3>(y, n, [&](size_t i, double* row) {
          const double t = i - mid;
          row[0] = std::cos(omega * t);
          row[1] = std::sin(omega * t);
          row[2] = 1.0;
        }, abc))
      return 0.0;
    double abcd[4] = {};
    if (!Fit<4>(y, n, [&](size_t i, double* row) {
          const double t = i - mid;
          const double c = std::cos(omega * t), s = std::sin(omega * t);
          row[0] = c;
          row[1] = s;
          row[2] = 1.0;
          // The derivative of the fitted sine with respect to omega, so its coefficient is the
          // correction to omega in radians per sample.
          row[3] = t * (-abc[0] * s + abc[1] * c);
        }, abcd))
      break;
    omega += abcd[3];
    if (std::fabs(abcd[3]) < 1e-13) break;
  }
  // The loop changes omega after fitting abc, so the sine is fitted again at the final frequency.
  Fit<3>(y, n, [&](size_t i, double* row) {
    const double t = i - mid;
    row[0] = std::cos(omega * t);
    row[1] = std::sin(omega * t);
    row[2] = 1.0;
  }, abc);

  double residual = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = i - mid;
    const double e = y[i] - (abc[0] * std::cos(omega * t) + abc[1] * std::sin(omega * t) + abc[2]);
    residual += e * e;
  }
  const double signalRms = std::sqrt(0.5 * (abc[0] * abc[0] + abc[1] * abc[1]));
  const double residualRms = std::sqrt(residual / n);
  if (signalRms == 0.0) return 0.0;
  // The floor keeps the logarithm finite when nothing remains; a ratio of 0.001 gives -60 dB.
  return 20.0 * std::log10(std::max(residualRms, 1e-300) / signalRms);
}

double BestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxLag, int* lag) {
  double best = -std::numeric_limits<double>::infinity();
  int bestLag = 0;
  const long na = long(a.size()), nb = long(b.size());
  for (int l = -maxLag; l <= maxLag; ++l) {
    // Keeps both i and i + l in range: with ten samples each, lag 3 covers i = 0 to 6 and lag -3
    // covers 3 to 9.
    const long from = std::max(0L, long(-l));
    const long to = std::min(na, nb - l);
    if (to - from < 2) continue;
    double ab = 0, aa = 0, bb = 0;
    for (long i = from; i < to; ++i) {
      ab += a[i] * b[i + l];
      aa += a[i] * a[i];
      bb += b[i + l] * b[i + l];
    }
    const double r = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0.0;
    // On a tie the lowest lag stays, as lags are tried in ascending order.
    if (r > best) {
      best = r;
      bestLag = l;
    }
  }
  if (lag) *lag = bestLag;
  return best == -std::numeric_limits<double>::infinity() ? 0.0 : best;
}

}  // namespace testing_support
