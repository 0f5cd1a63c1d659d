#pragma once
// The IR loader's resampler: Catmull-Rom interpolation of the first kIRFrames frames of an IR
// from the file's rate to the host's, on sample times accumulated by repeated addition.

#include <cstdint>

// An IR is built from this many frames of its file; shorter files are padded with zeros.
constexpr int kIRFrames = 1024;

// M, the number of values the whole resampled IR has: ceil((1023 / fileRate) * hostRate).
double ResampledLength(double fileRate, double hostRate);

// Writes the first min(M, capacity) resampled values to y and returns how many were written.
// x holds kIRFrames + 1 values: the last segment's cubic looks one value past the IR's end.
// Only the values written are computed, so a file that claims a rate of 1 Hz costs no more
// than any other.
int64_t ResampleIR(const double* x, double fileRate, double hostRate, double* y,
                   int64_t capacity);
