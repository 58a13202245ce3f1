// Measurements on sampled signals for the tests: the frequency of a tone, its
// distortion and noise, and the lag between two signals.
#pragma once

#include <vector>

namespace testing_support {

// Frequency in Hz of a single tone, from a straight-line fit through its
// interpolated rising zero crossings (with hysteresis against noise). Better
// than 0.01 % on a clean tone of a second or more; 0 when fewer than two
// crossings are found.
double EstimateFrequency(const std::vector<double>& x, int rate);

// THD+N in dB: a sine near freq (its frequency refined, with amplitude, phase
// and offset, by least squares) is fitted and removed; the result is the RMS
// of what remains over the RMS of the fitted sine. The first and last 5 ms are
// left out. Returns 0 dB for a signal too short to measure.
double ThdPlusNoiseDb(const std::vector<double>& x, int rate, double freq);

// The largest normalised cross-correlation of a and b over lags -maxLag to
// maxLag (each lag normalised over the overlap); *lag receives the lag L at
// which b[i + L] best matches a[i], i.e. how many samples b is late.
double BestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxLag, int* lag);

}  // namespace testing_support
