// libFuzzer target: arbitrary bytes handed to the state restore, as a host hands back a chunk
// from a damaged project. A restore never crashes; a refused chunk leaves the processor saving
// exactly the bytes it saved before and reads no file; an accepted one leaves a state that
// restores again, and the engine takes and renders what it restored.
//
// Input: the first byte chooses how the rest is used. Even: the rest is the chunk. Odd: the rest
// overwrites the chunk of an instance with a linked file from the offset in the next two bytes
// (bit 1 set also cuts the chunk after the overwritten bytes), so that complete, almost-valid
// chunks are common.

#include "irfiles/LoadIR.h"
#include "shell/Vorlane.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

Vorlane* Plug()
{
  // One instance for the whole run, without an editor, as a host restoring a project has it.
  static std::unique_ptr<Vorlane> plug = [] {
    std::unique_ptr<Vorlane> p(MakePlug());
    p->HostSetSampleRate(44100.0);
    p->HostInitialize();
    return p;
  }();
  return plug.get();
}

// A small WAV file of its own, so that chunks naming it load, link and replay a real IR.
std::string IRFile()
{
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_state.XXXXXX";
    if (!mkdtemp(&dirTemplate[0]))
      return std::string();
    const std::string file = dirTemplate + "/ir.wav";
    const int frames = 64;
    const uint32_t dataBytes = frames * 2;
    auto le = [](std::FILE* f, uint32_t v, int n) {
      for (int i = 0; i < n; ++i)
        std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
      return std::string();
    std::fputs("RIFF", f);
    le(f, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", f);
    le(f, 16, 4);
    le(f, 1, 2);         // PCM
    le(f, 1, 2);         // mono
    le(f, 44100, 4);
    le(f, 44100 * 2, 4);
    le(f, 2, 2);
    le(f, 16, 2);
    std::fputs("data", f);
    le(f, dataBytes, 4);
    for (int i = 0; i < frames; ++i)
      le(f, uint32_t(int16_t(i == 3 ? 16384 : (i == 9 ? -8192 : 0))) & 0xFFFF, 2);
    std::fclose(f);
    static std::string cleanupFile = file, cleanupDir = dirTemplate;
    std::atexit([] {
      std::remove(cleanupFile.c_str());
      std::remove(cleanupDir.c_str());
    });
    return file;
  }();
  return path;
}

// What an instance saves with a file in slot 1, linked into slot 2.
const std::vector<uint8_t>& Baseline()
{
  static const std::vector<uint8_t> bytes = [] {
    std::unique_ptr<Vorlane> p(MakePlug());
    p->HostSetSampleRate(44100.0);
    p->HostInitialize();
    p->HostChooseFile(kFileSelector1, IRFile());
    p->SetParameterFromGUI(kLink12, 1.0);
    if (p->FileName(1) != "ir.wav")
    {
      std::fprintf(stderr, "the baseline's linked pair does not name the file\n");
      std::abort();
    }
    ByteChunk chunk;
    p->HostGetState(&chunk);
    return chunk.Bytes();
  }();
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  Vorlane* plug = Plug();

  ByteChunk before;
  plug->HostGetState(&before);

  if (size == 0)
    return 0;
  std::vector<uint8_t> bytes;
  if ((data[0] & 1) == 0)
  {
    bytes.assign(data + 1, data + size);
  }
  else
  {
    bytes = Baseline();
    const size_t offset = size < 3 ? 0 : (data[1] | size_t(data[2]) << 8) % (bytes.size() + 1);
    const uint8_t* rest = data + std::min<size_t>(size, 3);
    const size_t restSize = size - std::min<size_t>(size, 3);
    if (offset + restSize > bytes.size())
      bytes.resize(offset + restSize);
    std::copy(rest, rest + restSize, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    if (data[0] & 2)
      bytes.resize(offset + restSize);
  }

  ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
  const long reads = IRFileReads();
  const int result = plug->HostSetState(&chunk);

  ByteChunk after;
  plug->HostGetState(&after);
  if (result == 0)
  {
    if (after.Bytes() != before.Bytes())
    {
      std::fprintf(stderr, "a refused chunk changed the saved state\n");
      std::abort();
    }
    if (IRFileReads() != reads)
    {
      std::fprintf(stderr, "a refused chunk read a file\n");
      std::abort();
    }
    return 0;
  }

  // The render side takes the restored update and renders with it (a short block; whatever the
  // values, nothing may run out of its buffers).
  double l[64] = {}, r[64] = {};
  l[0] = 1.0;
  double* ins[2] = {l, r};
  double* outs[2] = {l, r};
  plug->HostProcess(ins, outs, 64);

  ByteChunk again(after.GetBytes(), after.Size());
  if (plug->HostSetState(&again) <= 0)
  {
    std::fprintf(stderr, "a saved state was refused\n");
    std::abort();
  }
  return 0;
}
