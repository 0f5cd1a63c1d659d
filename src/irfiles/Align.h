#pragma once
// How two IRs line up in time, as two slots hold them: the lag at which the second best matches
// the first, by cross-correlation, and whether it matches better with its phase turned. A pure
// computation on the loaded values, shared by the command line, the editor and the LV2 UI. Not
// real-time safe: it reads files and allocates.

#include <cstdint>
#include <string>
#include <vector>

struct IRAlignment
{
  // Samples at the host rate by which OTHER's sound comes after REFERENCE's (negative: before),
  // at the correlation peak refined between samples, and that peak's whole sample.
  double lag = 0.0;
  int64_t lagSamples = 0;
  bool inverted = false;    // the peak is negative: OTHER matches better with its phase turned
  double correlation = 0.0; // the peak's normalised magnitude, 0..1
};

// False when either IR holds no energy to correlate.
bool AlignIRs(const std::vector<double>& reference, const std::vector<double>& other,
              IRAlignment* alignment);

// Both files read as a slot of a host at hostRate with FFT length fftSize keeping at most
// maxIRSamples reads them (resampled, leading near-silence dropped, cut), then aligned. On
// failure *failed tells which (0: reference, 1: other) and *error why.
bool AlignIRFiles(const std::string& reference, const std::string& other, double hostRate,
                  int fftSize, int64_t maxIRSamples, IRAlignment* alignment, int* failed,
                  std::string* error);
