#pragma once

// The spectrum of a real signal of N samples in the packed real-FFT layout: N/2 real and N/2
// imaginary values, with the DC term in realp[0] and the Nyquist term in imagp[0].
struct SplitSpectrum
{
  double* realp = nullptr;
  double* imagp = nullptr;
};
