#pragma once
// The Output setting's travel: 0..1 gives mix gains of 0..5. IRs reach the mix normalised to a
// spectral peak of 1, which leaves a typical cabinet well below the input's level; the default
// of 0.5 (a gain of 2.5) brings it back up. The parameters' units show it in dB.
constexpr double kOutputGainRange = 5.0;
