#pragma once
// Reads an uncompressed RIFF/WAVE file (8, 16, 24 or 32-bit integer PCM, 32-bit float) into
// memory, converts every value to a double of about -1..+1 and hands the values out one at a
// time in file order, channels interleaved. The IR loader makes one per load, on its own thread.
//
// A file never costs more than it holds or than the caller can use: a data chunk that claims
// more bytes than the file has yields the values actually present, and maxFrames bounds what is
// read and converted at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class WAV_IN
{
public:
  // No bound on the frames read: the whole data chunk.
  static constexpr int64_t kAllFrames = INT64_MAX;

  // Reads the file at path. *status must be 1 on entry and becomes 0 when the file is not a WAV
  // file this reader accepts; use the reader only when it is still non-zero. At most maxFrames
  // frames (every channel of each) are read and converted.
  WAV_IN(const char* path, int* status, int64_t maxFrames = kAllFrames);
  // The same from a file's bytes held in memory (tests and fuzzing).
  WAV_IN(const unsigned char* bytes, size_t size, int* status, int64_t maxFrames = kAllFrames);
  ~WAV_IN();

  WAV_IN(const WAV_IN&) = delete;
  WAV_IN& operator=(const WAV_IN&) = delete;

  // Values over all channels (frames x channels).
  int64_t get_num_samples() const { return sample_count; }
  // Frames the file's data holds, read or not.
  int64_t get_file_frames() const { return file_frames; }
  int get_num_channels() const { return channel_count; }
  int get_bits_per_sample() const { return bit_depth; }
  double get_sample_rate_hz() const { return sample_rate; }
  int more_data_available() const { return read_position < sample_count ? 1 : 0; }
  // Stores the next value in *value and advances. Without one it records a message, leaves the
  // position where it is and returns false.
  bool read_current_input(double* value);
  // What the reader had to say, one line each, for a host that shows such lines (the command
  // line prints them; inside a plug-in host nothing is printed).
  const std::vector<std::string>& Messages() const { return mMessages; }

private:
  template <class Source>
  void Load(Source& source, int* status, int64_t maxFrames);

  double sample_rate = 0.0;
  int32_t bit_depth = 0;
  int32_t channel_count = 0;
  double* sample_buffer = nullptr;
  // 64-bit so that a long file read without a bound cannot overflow the position.
  int64_t read_position = 0;
  int64_t sample_count = 0;
  int64_t file_frames = 0;
  std::vector<std::string> mMessages;
};
