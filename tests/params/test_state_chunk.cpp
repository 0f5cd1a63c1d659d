// The state chunk: the byte layout hosts keep in their projects, restoring it, and refusing a
// damaged chunk without touching the processor.

#include "ParamsFixture.h"
#include "irfiles/LoadIR.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Little-endian fields decoded by hand, independent of ByteChunk.
int32_t Int32At(const std::vector<uint8_t>& b, size_t off)
{
  // Widening each byte to unsigned before shifting keeps a top byte of 0x80 or more from shifting
  // into a sign bit; the cast at the end restores negative lengths. Bytes 09 00 00 00 give 9. at()
  // throws past the end, so a chunk that is too short fails the test instead of reading stray
  // memory.
  return static_cast<int32_t>(uint32_t(b.at(off)) | uint32_t(b.at(off + 1)) << 8 |
                              uint32_t(b.at(off + 2)) << 16 | uint32_t(b.at(off + 3)) << 24);
}

double DoubleAt(const std::vector<uint8_t>& b, size_t off)
{
  uint64_t u = 0;
  // Byte i supplies bits 8*i to 8*i+7, so the result does not depend on the byte order of the
  // machine running the test.
  for (int i = 0; i < 8; ++i)
    u |= uint64_t(b.at(off + i)) << (8 * i);
  double d;
  // Copying the bits, rather than casting the pointer, avoids breaking the aliasing rules and
  // compares the exact stored value.
  std::memcpy(&d, &u, 8);
  return d;
}

void PutInt32(std::vector<uint8_t>* b, int32_t v)
{
  // Goes through uint32_t so that negative values, which the damaged-chunk cases need, shift in a
  // defined way: -4 becomes FC FF FF FF.
  for (int i = 0; i < 4; ++i)
    b->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

void PutDouble(std::vector<uint8_t>* b, double d)
{
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i)
    b->push_back(uint8_t(u >> (8 * i)));
}

// One parameter block written by hand: six paths, then values[6..77].
std::vector<uint8_t> Block(const std::vector<std::string>& paths, const std::vector<double>& values)
{
  std::vector<uint8_t> b;
  for (int s = 0; s < kNumSlots; ++s)
  {
    const std::string& p = paths.at(static_cast<size_t>(s));
    // The length counts bytes and no terminator follows, so an empty path takes just four zero
    // bytes. paths must hold kNumSlots entries, or at() throws.
    PutInt32(&b, static_cast<int32_t>(p.size()));
    b.insert(b.end(), p.begin(), p.end());
  }
  // The values are indexed by parameter number, so the entries below kLink12 are skipped and never
  // reach the chunk. That leaves 72 doubles, or 576 bytes.
  for (int i = kLink12; i < kNumParams; ++i)
    PutDouble(&b, values.at(static_cast<size_t>(i)));
  return b;
}

std::vector<double> Defaults()
{
  // Sized for every parameter, including those Block() leaves out, so tests can write v[kVolume1]
  // without shifting the index.
  std::vector<double> v(kNumParams);
  for (int i = 0; i < kNumParams; ++i)
    v[static_cast<size_t>(i)] = GetParamSpec(i).defaultValue;
  return v;
}

const std::vector<std::string> kNoPaths(kNumSlots);

TEST(StateChunk, NewInstanceSavesTwelveHundredBytes)
{
  auto plug = MakeInitialised();
  const std::vector<uint8_t> b = SaveState(*plug);
  // Six empty paths take 6 * 4 = 24 bytes and 72 values take 576, which makes a block of 600; the
  // block is written twice. Stops here on a mismatch because the reads below rely on the size.
  ASSERT_EQ(b.size(), 1200u);
  for (size_t off = 0; off < 24; off += 4)
    EXPECT_EQ(Int32At(b, off), 0) << off;
  for (size_t off = 24; off < 600; off += 8)
  {
    double expected = 0.0;
    // An offset maps to parameter 6 + (off - 24) / 8 while all paths are empty: 496 is parameter
    // 65 and 96 is parameter 15. Reordering parameters breaks this table and also every project
    // already saved.
    if (off == 496)
      expected = 1.0; // Global Bypass
    else if ((off >= 96 && off < 192) || off == 488)
      expected = 0.5; // Volume, PAN, Output
    else if (off >= 240 && off < 288)
      expected = 1.0; // LPF
    EXPECT_EQ(DoubleAt(b, off), expected) << "offset " << off;
  }
  // The second half must repeat the first byte for byte.
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 600, b.begin() + 600));
}

// A processor whose slots name the given paths, as a restore leaves them. Paths whose files do not
// exist are kept all the same (the project may come from another machine).
std::unique_ptr<Vorlane> Naming(const std::vector<std::string>& paths)
{
  auto plug = MakeInitialised();
  // A non-fatal check, since the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_GT(RestoreState(*plug, Block(paths, Defaults())), 0);
  return plug;
}

TEST(StateChunk, SlotPathsShiftLaterFields)
{
  std::vector<std::string> paths(kNumSlots);
  paths[0] = "/ir/a.wav";
  paths[3] = "xy"; // a name alone is saved as it stands
  auto plug = Naming(paths);
  ASSERT_EQ(plug->Folder(0), "/ir/");
  ASSERT_EQ(plug->FileName(3), "xy");
  // Raw values: a link change would copy slot 1's file into slot 2.
  plug->GetParam(kLink12)->Set(1.0);
  // 0.25 has an exact binary form, so the saved double can be compared with ==.
  plug->HostSetParameter(kVolume2, 0.25);

  const std::vector<uint8_t> b = SaveState(*plug);
  // The nine bytes of "/ir/a.wav" and the two of "xy" are added to the 600 of an empty block,
  // giving 611.
  const size_t block = 600 + 9 + 2;
  ASSERT_EQ(b.size(), 2 * block);
  EXPECT_EQ(Int32At(b, 0), 9);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 13), "/ir/a.wav");
  // The first path ends at 4 + 9 = 13. The empty paths of slots 2 and 3 take 13 to 20, and slot
  // 4's length follows at 21 with its text at 25.
  EXPECT_EQ(Int32At(b, 13), 0);
  EXPECT_EQ(Int32At(b, 17), 0);
  EXPECT_EQ(Int32At(b, 21), 2);
  EXPECT_EQ(std::string(b.begin() + 25, b.begin() + 27), "xy");
  EXPECT_EQ(Int32At(b, 27), 0);
  EXPECT_EQ(Int32At(b, 31), 0);
  // 24 bytes of lengths plus 11 bytes of text. Volume 2 sits at 104 in an empty block, hence at
  // 115 here.
  const size_t firstDouble = 35;
  EXPECT_EQ(DoubleAt(b, firstDouble), 1.0); // Link 1&2
  EXPECT_EQ(DoubleAt(b, firstDouble + 8 * (kVolume2 - kLink12)), 0.25);
  EXPECT_EQ(DoubleAt(b, firstDouble + 8 * (kGlobalBypass - kLink12)), 1.0);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + block, b.begin() + block));
}

TEST(StateChunk, EightBytePathPutsLinkAtOffset32)
{
  std::vector<std::string> paths(kNumSlots);
  paths[0] = "/d/i.wav";
  auto plug = Naming(paths);
  const std::vector<uint8_t> b = SaveState(*plug);
  ASSERT_EQ(b.size(), 2 * 608u);
  EXPECT_EQ(Int32At(b, 0), 8);
  // The path fills bytes 4 to 11, and the five remaining lengths run from 12 to 31, so the first
  // value, the 1&2 link, starts at 32.
  for (size_t off = 12; off < 32; off += 4)
    EXPECT_EQ(Int32At(b, off), 0);
  EXPECT_EQ(DoubleAt(b, 32), 0.0);
  EXPECT_EQ(DoubleAt(b, 32 + 8 * (kGlobalBypass - kLink12)), 1.0);
}

TEST(StateChunk, RestoreAppliesValuesClampedAndReplays)
{
  std::vector<double> v = Defaults();
  v[kVolume3] = 0.25;
  v[kLatency] = 2.0;
  v[kPan2] = 0.3;
  v[kGlobalBypass] = 0.0;
  v[kOutput] = 7.0;   // clamped to 1
  v[kDelay1] = -3.0;  // clamped to 0
  v[kSolo4] = 1.0;
  // An infinity is still ordered, so it clamps to the low end like any other value out of range. A
  // NaN is different: it makes the whole chunk invalid, as DamagedChunksAreRefusedWhole checks.
  v[kLPF5] = -std::numeric_limits<double>::infinity();
  std::vector<uint8_t> chunk = Block(kNoPaths, v);
  // A separate copy is needed because a vector may not insert a range of its own elements: growing
  // it could invalidate the iterators being read.
  const std::vector<uint8_t> copy = chunk;
  chunk.insert(chunk.end(), copy.begin(), copy.end());

  auto plug = MakeInitialised();
  // The return value is the number of bytes used by the first block, 600, although the chunk holds
  // 1200.
  EXPECT_EQ(RestoreState(*plug, chunk), 600);
  EXPECT_EQ(plug->GetParam(kVolume3)->Value(), 0.25);
  EXPECT_EQ(plug->GetParam(kOutput)->Value(), 1.0);
  EXPECT_EQ(plug->GetParam(kDelay1)->Value(), 0.0);
  EXPECT_EQ(plug->GetParam(kLPF5)->Value(), 0.0);
  // The replay brought the engine in line.
  const EngineSettings& st = plug->Settings();
  EXPECT_EQ(st.slots[2].volume, 0.25);
  EXPECT_EQ(plug->LatencySamples(), 256.0);
  // Plain arithmetic, (0.5 - 0.3) / 0.5, would give 40 percent; the expected text says 39, so this
  // line also pins how the display rounds.
  EXPECT_EQ(plug->Text(TextLine::Pan, 1), "39 %L");
  EXPECT_FALSE(st.globalOn);
  EXPECT_EQ(st.outputLevel, 1.0);
  EXPECT_EQ(st.slots[4].lowPassHz, 1000.0);
  // Soloing slot 4 silences the others without changing their own parameters.
  EXPECT_TRUE(st.slots[3].audible);
  EXPECT_FALSE(st.slots[0].audible);
  // And the render side takes all of it with its next call.
  ApplyStaged(*plug);
  // GetEngine() shows what the render side uses, while Settings() above shows what was staged for
  // it. Both are checked because a restore could update one and leave the other behind.
  EXPECT_EQ(plug->GetEngine().Buffers().m, 256);
  EXPECT_EQ(plug->GetEngine().Settings().slots[2].volume, 0.25);
  EXPECT_FALSE(plug->GetEngine().Settings().globalOn);
  EXPECT_FALSE(plug->GetEngine().Settings().slots[0].audible);
}

TEST(StateChunk, BytesAfterTheFirstBlockAreIgnored)
{
  std::vector<double> v = Defaults();
  v[kVolume1] = 0.125;
  std::vector<uint8_t> chunk = Block(kNoPaths, v);
  {
    auto plug = MakeInitialised();
    // The duplicate block is not required for a restore to succeed.
    EXPECT_EQ(RestoreState(*plug, chunk), 600) << "a single block is complete";
    EXPECT_EQ(plug->Settings().slots[0].volume, 0.125);
  }
  std::vector<double> other = Defaults();
  other[kVolume1] = 0.875;
  const std::vector<uint8_t> second = Block(kNoPaths, other);
  // 77 bytes are the 24 of the lengths, six whole values and five bytes of a seventh. The tail
  // ends in the middle of a value, yet it must neither fail the restore nor change the count it
  // returns.
  chunk.insert(chunk.end(), second.begin(), second.begin() + 77);
  auto plug = MakeInitialised();
  EXPECT_EQ(RestoreState(*plug, chunk), 600);
  EXPECT_EQ(plug->Settings().slots[0].volume, 0.125);
}

TEST(StateChunk, SaveAndRestoreIntoANewInstanceGivesTheSameBytes)
{
  // Declared before the processor so that it is destroyed after it; the processor is given a
  // pointer to it.
  HostRecorder host;
  auto a = MakeInitialised(&host);
  a->HostSetParameter(kLatency, 3.0);
  a->HostSetParameter(kSolo2, 1.0);
  a->HostSetParameter(kPhase4, 1.0);
  a->HostSetParameter(kChannel5, 1.0);
  a->HostSetParameter(kPan6, 0.3);
  // A value just above zero is enough to switch the high-pass on, which the highPassOn check below
  // relies on.
  a->HostSetParameter(kHPF1, 0.001);
  a->HostSetParameter(kGlobalBypass, 0.0);
  a->SetParameterFromGUI(kVolume3, 0.42);
  const std::vector<uint8_t> saved = SaveState(*a);

  auto b = MakeInitialised();
  EXPECT_EQ(RestoreState(*b, saved), 600);
  // Saving again must reproduce the chunk exactly, so a host does not see a project as changed
  // merely because it was opened.
  EXPECT_EQ(SaveState(*b), saved);
  EXPECT_EQ(b->LatencySamples(), 512.0);
  EXPECT_TRUE(b->Settings().slots[0].highPassOn);
  EXPECT_EQ(b->Settings().slots[3].phaseSign, -1.0);
  // Slot 1 is silent only because slot 2 is soloed, which shows that the solo came through the
  // restore.
  EXPECT_FALSE(b->Settings().slots[0].audible);
  EXPECT_EQ(AllTexts(*b), AllTexts(*a));
}

// What a host saves for a new instance, already set up with a few non-default values so that a
// half-applied restore would show; its editor is open, so the editor's controls are watched too.
struct Touched
{
  // Must stay the first member: members are built in declaration order and destroyed in reverse,
  // so the recorder exists before plug receives its address and outlives it.
  HostRecorder host;
  std::unique_ptr<Vorlane> plug = MakeWithEditor(&host);
  std::vector<uint8_t> saved;
  std::vector<double> controls;
  std::vector<std::string> texts;
  long reads = 0;

  Touched()
  {
    // These values differ from the defaults as well as from the chunks the tests feed in, so both
    // a reset and a partial restore would be noticed.
    plug->HostSetParameter(kVolume2, 0.8);
    plug->HostSetParameter(kLPF1, 0.5);
    plug->HostSetParameter(kLatency, 2.0);
    plug->SetParameterFromGUI(kPan3, 0.2);
    saved = SaveState(*plug);
    controls = ControlValues(*plug);
    texts = AllTexts(*plug);
    // A running counter that does not belong to this instance, so only a difference from this
    // starting point means anything.
    reads = IRFileReads();
    // Comes last: the parameter changes above may have been reported to the recorder, and they
    // would otherwise be counted against the refused chunk.
    host.Clear();
  }

  // Changes nothing itself, so a test can call it after each of several attempts on the same
  // instance.
  void ExpectUnchanged() const
  {
    EXPECT_EQ(SaveState(*plug), saved);
    EXPECT_EQ(ControlValues(*plug), controls);
    EXPECT_EQ(AllTexts(*plug), texts);
    EXPECT_EQ(IRFileReads(), reads) << "a refused chunk reads no file";
    EXPECT_TRUE(host.mChanges.empty()) << host.mChanges.size() << " changes reached the host";
    EXPECT_TRUE(host.mLatencies.empty());
    const EngineSettings& st = plug->Settings();
    EXPECT_TRUE(st.globalOn);
    EXPECT_TRUE(st.slots[0].lowPassOn);
    EXPECT_EQ(st.slots[0].lowPassHz, 6500.0);
    EXPECT_EQ(plug->LatencySamples(), 256.0);
    EXPECT_EQ(plug->Layout().blockSize, 256);
    // The slot's gain is expected as the float nearest to 0.8 widened back to double, which is not
    // equal to the double 0.8.
    EXPECT_EQ(st.slots[1].volume, static_cast<double>(0.8f));
  }
};

// Takes the bytes by value, so the caller's chunk stays intact and can serve for the next case.
// The size does not change, and off + 4 must lie within it.
std::vector<uint8_t> WithInt32At(std::vector<uint8_t> b, size_t off, int32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[off + static_cast<size_t>(i)] = uint8_t(uint32_t(v) >> (8 * i));
  return b;
}

TEST(StateChunk, DamagedChunksAreRefusedWhole)
{
  std::vector<double> v = Defaults();
  // Off the defaults on purpose: if any of the damaged chunks got through, Volume 1 and the global
  // switch would change.
  v[kVolume1] = 0.3;
  v[kGlobalBypass] = 0.0;
  const std::vector<uint8_t> good = Block(kNoPaths, v);
  std::vector<double> nan = v;
  nan[kOutput] = std::numeric_limits<double>::quiet_NaN();

  // Each case breaks one rule. A sixth length of -8 moves the reader from 24 back to 16, still
  // inside the chunk, so a check against the end alone would accept it. INT32_MAX added to
  // position 4 overflows a 32-bit int, so a sum compared with the size could wrap. At 120 bytes
  // the chunk stops cleanly between two values, after 24 + 12 * 8.
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
    {"empty", {}},
    {"three bytes", std::vector<uint8_t>(good.begin(), good.begin() + 3)},
    {"only the first length", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
    {"ends after Volume 3", std::vector<uint8_t>(good.begin(), good.begin() + 120)},
    {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    {"negative first length", WithInt32At(good, 0, -4)},
    {"negative length stepping back onto a length", WithInt32At(good, 20, -8)},
    {"length past the end", WithInt32At(good, 8, 100000)},
    {"length at the int limit", WithInt32At(good, 0, INT32_MAX)},
    {"a value that is not a number", Block(kNoPaths, nan)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new instance for each case, so that one failure cannot leak into the next.
    Touched t;
    EXPECT_EQ(RestoreState(*t.plug, c.bytes), 0);
    t.ExpectUnchanged();

    // Starts from the instance's own valid dictionary and replaces just the data, so the chunk is
    // the only possible reason for the refusal.
    ClassInfo info = t.plug->HostGetClassInfo();
    info.data = c.bytes;
    EXPECT_EQ(t.plug->HostSetClassInfo(info), kAudioUnitErr_InvalidPropertyValue);
    t.ExpectUnchanged();
  }
}

TEST(StateChunk, ClassInfoCarriesTheChunk)
{
  auto plug = MakeInitialised();
  plug->HostSetParameter(kVolume4, 0.6);
  const ClassInfo info = plug->HostGetClassInfo();
  // All six entries must be present before they are dereferenced below.
  ASSERT_TRUE(info.version && info.type && info.subtype && info.manufacturer && info.name && info.data);
  EXPECT_EQ(*info.version, 65536);
  EXPECT_EQ(*info.type, kAudioUnitType_Effect);
  EXPECT_EQ(*info.subtype, FourCC("VRNQ"));
  EXPECT_EQ(*info.manufacturer, FourCC("Tqsy"));
  EXPECT_EQ(*info.name, "");
  EXPECT_EQ(*info.data, SaveState(*plug));

  // Restored into a new instance, the controls follow the values.
  auto other = MakeWithEditor();
  // Zero means success here, the opposite of RestoreState(), where zero means the chunk was
  // refused.
  EXPECT_EQ(other->HostSetClassInfo(info), 0);
  EXPECT_EQ(other->GetParam(kVolume4)->Value(), 0.6);
  EXPECT_EQ(other->GetControlValue(kVolume4), 0.6);
  EXPECT_EQ(other->GetGUI()->FindControlForParam(kVolume4)->GetValue(), 0.6);
  EXPECT_EQ(SaveState(*other), *info.data);
}

TEST(StateChunk, ClassInfoWithoutAKeyOrForAnotherComponentIsRefused)
{
  struct Case
  {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*damage)(ClassInfo*);
  } cases[] = {
    {"no version", [](ClassInfo* i) { i->version.reset(); }},
    {"no type", [](ClassInfo* i) { i->type.reset(); }},
    {"no subtype", [](ClassInfo* i) { i->subtype.reset(); }},
    {"no manufacturer", [](ClassInfo* i) { i->manufacturer.reset(); }},
    {"no name", [](ClassInfo* i) { i->name.reset(); }},
    {"no data", [](ClassInfo* i) { i->data.reset(); }},
    {"another subtype", [](ClassInfo* i) { i->subtype = FourCC("VRNR"); }},
    {"another manufacturer", [](ClassInfo* i) { i->manufacturer = FourCC("Tqsx"); }},
    {"another type", [](ClassInfo* i) { i->type = FourCC("aumu"); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Touched t;
    // A complete chunk that would change a lot if it got through.
    std::vector<double> v = Defaults();
    v[kGlobalBypass] = 0.0;
    ClassInfo info = t.plug->HostGetClassInfo();
    info.data = Block(kNoPaths, v);
    // Applied after the data is filled in; in the other order, the "no data" case would get its
    // chunk back.
    c.damage(&info);
    EXPECT_EQ(t.plug->HostSetClassInfo(info), kAudioUnitErr_InvalidPropertyValue);
    t.ExpectUnchanged();
  }
}

// ---- With real files ----------------------------------------------------------------------------

vtest::Bytes Impulses(int first, int second)
{
  // Both positions must be below 128, since the writes are unchecked. Moving the second impulse
  // gives a file of the same length with a different response, which lets tests tell files apart.
  std::vector<double> v(128, 0.0);
  v[static_cast<size_t>(first)] = 0.5;
  v[static_cast<size_t>(second)] = -0.25;
  return vtest::WavFile(16, 1, 44100, v);
}

// Feeds the input in host-sized pieces and returns the output interleaved, with frame i at 2i and
// 2i + 1. right must be at least as long as left, whose length drives the loop.
std::vector<double> Render(Vorlane& plug, const std::vector<double>& left, const std::vector<double>& right)
{
  constexpr size_t kBuffer = 256;
  std::vector<double> out(2 * left.size());
  std::vector<double> inL(kBuffer), inR(kBuffer), outL(kBuffer), outR(kBuffer);
  for (size_t start = 0; start < left.size(); start += kBuffer)
  {
    // The last piece may be short: 6000 samples make 23 full buffers and one of 112.
    const size_t n = std::min(kBuffer, left.size() - start);
    std::copy(left.begin() + static_cast<std::ptrdiff_t>(start), left.begin() + static_cast<std::ptrdiff_t>(start + n), inL.begin());
    std::copy(right.begin() + static_cast<std::ptrdiff_t>(start), right.begin() + static_cast<std::ptrdiff_t>(start + n), inR.begin());
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    plug.HostProcess(ins, outs, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
    {
      out[2 * (start + i)] = outL[i];
      out[2 * (start + i) + 1] = outR[i];
    }
  }
  return out;
}

TEST(StateChunkFiles, SaveAndRestoreGiveTheSameBytesAndTheSameAudio)
{
  vtest::TempDir dir;
  const std::string a = dir.Write("a.wav", Impulses(0, 5));
  dir.Write("b.wav", Impulses(2, 40));
  dir.Write("c.wav", Impulses(1, 90));
  const std::string cab = dir.File("cab.wav");
  // 0.02 seconds at 48000 Hz is 960 samples in 24 bits, so this file differs from the impulse
  // files in rate, depth and length.
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "48000", "-b", "24", cab, "synth", "0.02", "sine", "300",
                             "fade", "q", "0", "0.02", "0.02"}));

  auto first = MakeWithEditor();
  ChooseFile(*first, 1, a);
  ClickParam(*first, kNext1);
  ChooseFile(*first, 3, cab);
  ChooseFile(*first, 5, dir.File("b.wav"));
  ClickParam(*first, kLink56);
  first->HostSetParameter(kVolume2, 0.2);
  first->HostSetParameter(kPan3, 0.3);
  first->HostSetParameter(kHPF3, 0.2);
  first->HostSetParameter(kLPF1, 0.6);
  first->HostSetParameter(kDelay3, 0.5);
  first->HostSetParameter(kLatency, 1.0);
  first->HostSetParameter(kOutput, 0.4);
  const std::vector<uint8_t> saved = SaveState(*first);

  // Restored as a host opening the project does it: no editor open.
  auto second = MakeInitialised();
  // More than 600 because the paths of the chosen files add their bytes to the block.
  EXPECT_GT(RestoreState(*second, saved), 600);
  EXPECT_EQ(SaveState(*second), saved);
  for (int s = 0; s < kNumSlots; ++s)
  {
    // The chunk holds only paths and values, so the selection, the folder list and the index have
    // to be rebuilt from the path.
    EXPECT_EQ(second->SelectedFile(s), first->SelectedFile(s)) << s;
    EXPECT_EQ(second->FileList(s), first->FileList(s)) << s;
    EXPECT_EQ(second->FileIndex(s), first->FileIndex(s)) << s;
  }
  EXPECT_EQ(AllTexts(*second), AllTexts(*first));

  std::vector<double> left(6000), right(6000);
  uint32_t seed = 7;
  for (size_t i = 0; i < left.size(); ++i)
  {
    // Unsigned arithmetic wraps by definition, so a fixed seed gives the same noise on each run.
    // The top 24 bits divided by 2^24 lie in 0 to just under 1, and the shift centres them on
    // zero.
    seed = seed * 1664525u + 1013904223u;
    left[i] = static_cast<double>(seed >> 8) / double(1 << 24) - 0.5;
    right[i] = i % 100 == 0 ? 0.9 : 0.0;
  }
  const std::vector<double> heardFirst = Render(*first, left, right);
  const std::vector<double> heardSecond = Render(*second, left, right);
  double energy = 0.0;
  for (double x : heardFirst)
    energy += x * x;
  // Without this, two silent outputs would pass the comparison below.
  EXPECT_GT(energy, 1.0);
  EXPECT_EQ(heardFirst, heardSecond);
}

TEST(StateChunkFiles, TheReplaySwitchesOnASlotSavedOff)
{
  vtest::TempDir dir;
  auto first = MakeWithEditor();
  ChooseFile(*first, 2, dir.Write("ir.wav", Impulses(0, 3)));
  // Has to follow the file choice, because loading a file switches the slot on.
  first->HostSetParameter(kBypass2, 0.0);
  const std::vector<uint8_t> saved = SaveState(*first);
  // The sum is the 24 bytes of lengths plus the path, then the value's place among the doubles. It
  // confirms that the chunk really says off before the restore turns it on.
  ASSERT_EQ(DoubleAt(saved, 4 + dir.File("ir.wav").size() + 5 * 4 + 8 * (kBypass2 - kLink12)), 0.0);

  HostRecorder host;
  auto second = MakeWithEditor(&host);
  EXPECT_GT(RestoreState(*second, saved), 0);
  EXPECT_TRUE(second->Settings().slots[1].active);
  // The replay loads the file named in the chunk, and that load switches the slot on, overriding
  // the saved 0. The control and the host must learn of it too.
  EXPECT_EQ(second->GetParam(kBypass2)->Value(), 1.0);
  EXPECT_EQ(second->GetControlValue(kBypass2), 1.0);
  EXPECT_EQ(second->GetGUI()->FindControlForParam(kBypass2)->GetValue(), 1.0);
  EXPECT_EQ(host.Last(kBypass2), 1.0);
}

TEST(StateChunkFiles, TheReplayRerunsALink)
{
  vtest::TempDir dir;
  auto first = MakeWithEditor();
  ChooseFile(*first, 1, dir.Write("ir.wav", Impulses(0, 3)));
  ClickParam(*first, kLink12);
  // Moved after linking, so the saved 0.4 differs from the pan that the link itself sets.
  first->HostSetParameter(kPan2, 0.4);
  const std::vector<uint8_t> saved = SaveState(*first);

  auto second = MakeInitialised();
  EXPECT_GT(RestoreState(*second, saved), 0);
  EXPECT_TRUE(second->Linked(0));
  // The link runs again during the replay and pans slot 2 hard right, so the saved 0.4 does not
  // survive.
  EXPECT_EQ(second->GetParam(kPan2)->Value(), 1.0);
  EXPECT_EQ(second->Settings().slots[1].panGainL, 0.0);
  EXPECT_EQ(second->Settings().slots[1].input, InputSource::Right);
  EXPECT_EQ(second->FileName(1), "ir.wav");
  EXPECT_EQ(second->Text(TextLine::FileName, 1), "ir.wav");
  ApplyStaged(*second);
  EXPECT_NE(second->GetEngine().GetSlot(1).ir, nullptr);
}

TEST(StateChunkFiles, APathWhoseFileIsGoneRestoresTheRest)
{
  vtest::TempDir dir;
  auto first = MakeInitialised();
  const std::string gone = dir.Write("gone.wav", Impulses(0, 3));
  first->HostChooseFile(kFileSelector4, gone);
  first->HostSetParameter(kVolume6, 0.9);
  const std::vector<uint8_t> saved = SaveState(*first);
  // Deleted only after the save, so the chunk names a file that was chosen while it existed.
  std::remove(gone.c_str());

  HostRecorder host;
  auto second = MakeInitialised(&host);
  EXPECT_GT(RestoreState(*second, saved), 0);
  EXPECT_DOUBLE_EQ(second->GetParam(kVolume6)->Value(), 0.9);
  EXPECT_EQ(second->Folder(3), dir.Path() + "/");
  EXPECT_EQ(second->FileName(3), "gone.wav");
  // Every load of the slot's file finds it missing: the slot ends off, and the host never heard
  // it switched on.
  EXPECT_EQ(std::count(host.mChanges.begin(), host.mChanges.end(), std::make_pair(int(kBypass4), 1.0)), 0);
  EXPECT_EQ(host.Last(kBypass4), 0.0);
  EXPECT_EQ(second->GetParam(kBypass4)->Value(), 0.0);
  EXPECT_FALSE(second->Settings().slots[3].active);
}

TEST(StateChunkFiles, ADamagedChunkNamingAFileLoadsNothing)
{
  vtest::TempDir dir;
  const std::string ir = dir.Write("ir.wav", Impulses(0, 3));
  std::vector<std::string> paths(kNumSlots);
  paths[0] = ir;
  std::vector<uint8_t> chunk = Block(paths, Defaults());
  // Drops just the last value. The path at the front is intact and its file exists, so a reader
  // that loaded files while still parsing would have read it before noticing the missing end.
  chunk.resize(chunk.size() - 8);

  HostRecorder host;
  auto plug = MakeInitialised(&host);
  host.Clear();
  const long reads = IRFileReads();
  EXPECT_EQ(RestoreState(*plug, chunk), 0);
  EXPECT_EQ(IRFileReads(), reads);
  EXPECT_EQ(plug->FileName(0), "");
  EXPECT_EQ(plug->SelectedFile(0), "");
  EXPECT_TRUE(plug->FileList(0).empty());
  EXPECT_FALSE(plug->Settings().slots[0].active);
  // Gives the render side a chance to pick up anything staged, so the null check below is not
  // passed merely for lack of a call.
  ApplyStaged(*plug);
  EXPECT_EQ(plug->GetEngine().GetSlot(0).ir, nullptr);
  EXPECT_TRUE(host.mChanges.empty());
}

// A restore goes over every slot in two passes and a replay, and its Latency replay reloads every
// slot again; each file is read from disk once all the same (linked slots share one read). Changes
// after the restore read the files afresh.
TEST(StateChunkFiles, ARestoreReadsEachFileOnce)
{
  vtest::TempDir dir;
  const std::string a = dir.Write("a.wav", Impulses(0, 5));
  dir.Write("b.wav", Impulses(2, 40));
  const std::string cab = dir.File("cab.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "48000", "-b", "16", cab, "synth", "0.01", "sine", "700"}));

  auto first = MakeInitialised();
  first->HostChooseFile(kFileSelector1, a);
  first->SetParameterFromGUI(kLink12, 1.0);
  first->HostChooseFile(kFileSelector4, cab);
  first->HostChooseFile(kFileSelector6, dir.File("b.wav"));
  first->HostSetParameter(kLatency, 2.0);
  const std::vector<uint8_t> saved = SaveState(*first);

  auto second = MakeWithEditor();
  // Taken after the instance is built, so that only the restore is counted.
  const long before = IRFileReads();
  EXPECT_GT(RestoreState(*second, saved), 600);
  EXPECT_EQ(IRFileReads() - before, 3) << "a.wav (slots 1 and 2), cab.wav and b.wav";
  EXPECT_EQ(SaveState(*second), saved);
  ApplyStaged(*second);
  // Zero-based: slots 1, 2, 4 and 6, with slot 2 filled by the link.
  for (int s : {0, 1, 3, 5})
    EXPECT_NE(second->GetEngine().GetSlot(s).ir, nullptr) << s;

  // The same restore again reads them again: what is kept lasts one restore.
  const long again = IRFileReads();
  EXPECT_GT(RestoreState(*second, saved), 600);
  EXPECT_EQ(IRFileReads() - again, 3);

  // A new block length afterwards reloads each of the four slots from disk.
  const long reload = IRFileReads();
  second->HostSetParameter(kLatency, 1.0);
  // Outside a restore nothing is shared: slots 1 and 2 name the same file, yet each reads it,
  // which makes four reads rather than three.
  EXPECT_EQ(IRFileReads() - reload, 4);
}

// What the restore keeps is the file as it was read: rewritten on disk between two restores, the
// second restore installs the new contents, as a fresh instance restoring it then does.
std::vector<double> Bins(Vorlane& plug, int s)
{
  ApplyStaged(plug);
  const IRSpectrum* ir = plug.GetEngine().GetSlot(s).ir;
  // An empty result stands for a slot with no response installed; the caller checks for it,
  // because two empty results would compare equal.
  if (!ir)
    return {};
  const int half = ir->FFTSize() / 2;
  // Copies the numbers out, so the result stays valid when a later restore replaces the spectrum.
  // The order is the real parts, the imaginary parts, then the Nyquist value: FFTSize() + 1
  // numbers in all.
  std::vector<double> v(ir->Bins().realp, ir->Bins().realp + half);
  v.insert(v.end(), ir->Bins().imagp, ir->Bins().imagp + half);
  v.push_back(ir->Nyquist());
  return v;
}

TEST(StateChunkFiles, ARestoreAfterTheFileChangedInstallsTheNewFile)
{
  vtest::TempDir dir;
  const std::string ir = dir.Write("ir.wav", Impulses(0, 5));
  auto first = MakeInitialised();
  first->HostChooseFile(kFileSelector1, ir);
  const std::vector<uint8_t> saved = SaveState(*first);

  auto second = MakeInitialised();
  EXPECT_GT(RestoreState(*second, saved), 0);
  const std::vector<double> before = Bins(*second, 0);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before, Bins(*first, 0));

  // Same path and same number of samples, with only the second impulse moved from 5 to 60, so just
  // reading the file again can reveal the change.
  vtest::WriteFileBytes(ir, Impulses(0, 60));
  EXPECT_GT(RestoreState(*second, saved), 0);
  auto third = MakeInitialised();
  EXPECT_GT(RestoreState(*third, saved), 0);
  const std::vector<double> after = Bins(*second, 0);
  EXPECT_NE(after, before);
  // A fresh instance serves as the reference: differing from the old response alone would not
  // prove that the new one is right.
  EXPECT_EQ(after, Bins(*third, 0));
}

} // namespace

// A state saved while Next was held restores the file it names, not the one after it, however
// often it is restored.
TEST(StateChunkFiles, AStateSavedDuringAStepRestoresTheFileItNames)
{
  vtest::TempDir dir;
  const std::string a = dir.Write("a.wav", Impulses(0, 3));
  dir.Write("b.wav", Impulses(5, 3));
  dir.Write("c.wav", Impulses(9, 3));
  auto first = MakeInitialised();
  first->HostChooseFile(kFileSelector1, a);
  first->HostSetParameter(kNext1, 1.0); // held, not yet released
  // Taken from the instance rather than written out, so the test compares with whichever file the
  // step reached.
  const std::string held = first->Folder(0) + first->FileName(0);
  const std::vector<uint8_t> saved = SaveState(*first);
  // Confirms that the chunk was saved with the button down; otherwise the restores below would
  // prove nothing about it.
  ASSERT_EQ(first->GetParam(kNext1)->Value(), 1.0);

  auto second = MakeInitialised();
  // If the replay took the saved 1 as a new press, the file would move on from the saved one.
  // Repeating the restore on the same instance also catches a step that appears only once a file
  // is already loaded.
  for (int round = 0; round < 3; ++round)
  {
    EXPECT_GT(RestoreState(*second, saved), 0);
    EXPECT_EQ(second->Folder(0) + second->FileName(0), held) << "restore " << round;
    EXPECT_EQ(second->GetParam(kNext1)->Value(), 0.0);
  }
}
