#pragma once
// Turning a WAV file into a slot's IR spectrum, without any processor: the file is checked for in
// its folder, read, its first channel's first 1024 frames resampled to the host's rate, leading
// near-silence dropped, cut to the longest IR the block length allows, transformed and normalised
// to a spectral peak of 1. Not real-time safe: it reads the folder and the file and allocates.
// Any thread may call it; it shares nothing.

#include "engine/Spectrum.h"

#include <memory>
#include <string>
#include <vector>

enum class IRLoadStatus
{
  Loaded,
  Missing,    // no entry of its folder has exactly the file's name (letter case included)
  Unreadable, // not a WAV file the reader accepts, or it holds values that are not finite
};

// A file read and resampled for a host rate and an FFT length: what every block length shares.
struct IRSamples
{
  IRLoadStatus status = IRLoadStatus::Unreadable;
  std::string reason;                // why it was refused, for people
  std::vector<std::string> messages; // what the reader had to say on its way
  std::string folder;                // with its trailing separator
  std::string name;
  std::vector<double> values;        // at most N values at the host rate
  int64_t length = 0;                // how many of them the IR is built from
  int64_t fileFrames = 0;            // the file's whole length, at its own rate
  double fileRate = 0.0;
};

struct IRLoadResult
{
  IRLoadStatus status = IRLoadStatus::Unreadable;
  std::string reason;
  std::vector<std::string> messages;
  std::string folder;
  std::string name;
  std::unique_ptr<IRSpectrum> spectrum; // when Loaded
};

// The file at path read for a host at hostRate with FFT length fftSize (2048 or 4096).
IRSamples ReadIRSamples(const std::string& path, double hostRate, int fftSize);
// Where the IR starts: its first value above near-silence (length when there is none).
int64_t IRStart(const IRSamples& samples);
// How many values the IR is built from, from its start, with at most maxIRSamples.
int64_t KeptIRLength(const IRSamples& samples, int64_t maxIRSamples);
// The values a slot builds its IR from: leading near-silence dropped, at most maxIRSamples of
// them, each at single precision.
std::vector<double> SlotIRValues(const IRSamples& samples, int64_t maxIRSamples);
// The spectrum of at most maxIRSamples of them, for FFT length fftSize; none, with why for
// people, when the samples were refused, read for another FFT length, hold no sound (no value
// that is a normal number other than zero, as in a file of no frames or of zeros) or hold values
// that are not finite numbers.
std::unique_ptr<IRSpectrum> MakeIRSpectrum(const IRSamples& samples, int fftSize,
                                           int64_t maxIRSamples, std::string* why = nullptr);
// WAV files opened by ReadIRSamples so far in the process; tests read it to see that a restore
// reads each file once. Relaxed, so it costs nothing measurable.
long IRFileReads();
// Both steps.
IRLoadResult LoadIR(const std::string& path, double hostRate, int fftSize, int64_t maxIRSamples);

// folder gets everything up to and including the last '/' or '\\', name the rest; without a
// separator folder is empty and name is the whole path.
void SplitFilename(const std::string& path, std::string* folder, std::string* name);
// Sets *found to 1 when folder holds an entry named exactly name, else 0.
void FileValidation(const std::string& folder, const std::string& name, int* found);

// The ".wav" entries of folder in natural name order (irfiles/NaturalOrder.h). False, with nothing changed,
// when the folder cannot be opened. *currentIndex is set only when current is listed.
bool ListWavFiles(const std::string& folder, const std::string& current,
                  std::vector<std::string>* list, int* currentIndex);
