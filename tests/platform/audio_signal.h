// Signal checks for audio tests: tone power by the Goertzel filter and the
// signal-to-noise ratio of a decoded signal against its original.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

// Share of the signal's energy at frequency hz (1.0 for a pure tone whose
// frequency is a whole number of cycles over the n samples).
inline double ToneShare(const int16_t *x, size_t n, double hz, double rate) {
  double w = 2.0 * std::numbers::pi * hz / rate, coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (size_t i = 0; i < n; i++) {
    double s0 = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += (double)x[i] * x[i];
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return energy > 0 ? 2.0 * power / ((double)n * energy) : 0.0;
}

inline double SnrDb(const int16_t *ref, const int16_t *got, size_t n) {
  double sig = 0, noise = 0;
  for (size_t i = 0; i < n; i++) {
    sig += (double)ref[i] * ref[i];
    double d = (double)ref[i] - got[i];
    noise += d * d;
  }
  return noise == 0 ? 200.0 : 10.0 * std::log10(sig / noise);
}

inline void MakeTone(int16_t *out, size_t n, double hz, double amp, double rate, size_t first = 0) {
  for (size_t i = 0; i < n; i++)
    out[i] = (int16_t)std::lround(amp * std::sin(2.0 * std::numbers::pi * hz * (double)(first + i) / rate));
}
