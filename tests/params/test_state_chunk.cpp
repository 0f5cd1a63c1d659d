// The state chunk: the byte layout hosts keep in their projects, restoring it, and refusing a
// damaged chunk without touching the processor.

#include "ParamsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Little-endian fields decoded by hand, independent of ByteChunk.
int32_t Int32At(const std::vector<uint8_t>& b, size_t off)
{
  return static_cast<int32_t>(uint32_t(b.at(off)) | uint32_t(b.at(off + 1)) << 8 |
                              uint32_t(b.at(off + 2)) << 16 | uint32_t(b.at(off + 3)) << 24);
}

double DoubleAt(const std::vector<uint8_t>& b, size_t off)
{
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= uint64_t(b.at(off + i)) << (8 * i);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

void PutInt32(std::vector<uint8_t>* b, int32_t v)
{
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
    PutInt32(&b, static_cast<int32_t>(p.size()));
    b.insert(b.end(), p.begin(), p.end());
  }
  for (int i = kLink12; i < kNumParams; ++i)
    PutDouble(&b, values.at(static_cast<size_t>(i)));
  return b;
}

std::vector<double> Defaults()
{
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
  ASSERT_EQ(b.size(), 1200u);
  for (size_t off = 0; off < 24; off += 4)
    EXPECT_EQ(Int32At(b, off), 0) << off;
  for (size_t off = 24; off < 600; off += 8)
  {
    double expected = 0.0;
    if (off == 496)
      expected = 1.0; // Global Bypass
    else if ((off >= 96 && off < 192) || off == 488)
      expected = 0.5; // Volume, PAN, Output
    else if (off >= 240 && off < 288)
      expected = 1.0; // LPF
    EXPECT_EQ(DoubleAt(b, off), expected) << "offset " << off;
  }
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 600, b.begin() + 600));
}

TEST(StateChunk, SlotPathsShiftLaterFields)
{
  auto plug = MakeInitialised();
  plug->mFolder[0] = "/ir/";
  plug->mFileName[0] = "a.wav";
  plug->mFolder[3] = "";
  plug->mFileName[3] = "xy"; // a name alone is saved as it stands
  // Raw values: a link change would copy slot 1's file into slot 2.
  plug->GetParam(kLink12)->Set(1.0);
  plug->HostSetParameter(kVolume2, 0.25);

  const std::vector<uint8_t> b = SaveState(*plug);
  const size_t block = 600 + 9 + 2;
  ASSERT_EQ(b.size(), 2 * block);
  EXPECT_EQ(Int32At(b, 0), 9);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 13), "/ir/a.wav");
  EXPECT_EQ(Int32At(b, 13), 0);
  EXPECT_EQ(Int32At(b, 17), 0);
  EXPECT_EQ(Int32At(b, 21), 2);
  EXPECT_EQ(std::string(b.begin() + 25, b.begin() + 27), "xy");
  EXPECT_EQ(Int32At(b, 27), 0);
  EXPECT_EQ(Int32At(b, 31), 0);
  const size_t firstDouble = 35;
  EXPECT_EQ(DoubleAt(b, firstDouble), 1.0); // Link 1&2
  EXPECT_EQ(DoubleAt(b, firstDouble + 8 * (kVolume2 - kLink12)), 0.25);
  EXPECT_EQ(DoubleAt(b, firstDouble + 8 * (kGlobalBypass - kLink12)), 1.0);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + block, b.begin() + block));
}

TEST(StateChunk, EightBytePathPutsLinkAtOffset32)
{
  auto plug = MakeInitialised();
  plug->mFolder[0] = "/d/";
  plug->mFileName[0] = "i.wav";
  const std::vector<uint8_t> b = SaveState(*plug);
  ASSERT_EQ(b.size(), 2 * 608u);
  EXPECT_EQ(Int32At(b, 0), 8);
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
  v[kLPF5] = -std::numeric_limits<double>::infinity();
  std::vector<uint8_t> chunk = Block(kNoPaths, v);
  const std::vector<uint8_t> copy = chunk;
  chunk.insert(chunk.end(), copy.begin(), copy.end());

  auto plug = MakeInitialised();
  EXPECT_EQ(RestoreState(*plug, chunk), 600);
  EXPECT_EQ(plug->GetParam(kVolume3)->Value(), 0.25);
  EXPECT_EQ(plug->GetParam(kOutput)->Value(), 1.0);
  EXPECT_EQ(plug->GetParam(kDelay1)->Value(), 0.0);
  EXPECT_EQ(plug->GetParam(kLPF5)->Value(), 0.0);
  // The replay brought the engine in line.
  EXPECT_EQ(plug->mVolume[2], 0.25);
  EXPECT_EQ(plug->mLatencySamples, 256.0);
  EXPECT_EQ(plug->mPanText[1]->GetTextForPlug(), "39 %L");
  EXPECT_EQ(plug->mGlobalOn, 0);
  EXPECT_EQ(plug->mOutputGain, 1.0);
  EXPECT_EQ(plug->mLPFFreq[4], 1000.0);
  EXPECT_EQ(plug->mAudible[3], 1);
  EXPECT_EQ(plug->mAudible[0], 0);
}

TEST(StateChunk, BytesAfterTheFirstBlockAreIgnored)
{
  std::vector<double> v = Defaults();
  v[kVolume1] = 0.125;
  std::vector<uint8_t> chunk = Block(kNoPaths, v);
  {
    auto plug = MakeInitialised();
    EXPECT_EQ(RestoreState(*plug, chunk), 600) << "a single block is complete";
    EXPECT_EQ(plug->mVolume[0], 0.125);
  }
  std::vector<double> other = Defaults();
  other[kVolume1] = 0.875;
  const std::vector<uint8_t> second = Block(kNoPaths, other);
  chunk.insert(chunk.end(), second.begin(), second.begin() + 77);
  auto plug = MakeInitialised();
  EXPECT_EQ(RestoreState(*plug, chunk), 600);
  EXPECT_EQ(plug->mVolume[0], 0.125);
}

TEST(StateChunk, SaveAndRestoreIntoANewInstanceGivesTheSameBytes)
{
  HostRecorder host;
  auto a = MakeInitialised(&host);
  a->HostSetParameter(kLatency, 3.0);
  a->HostSetParameter(kSolo2, 1.0);
  a->HostSetParameter(kPhase4, 1.0);
  a->HostSetParameter(kChannel5, 1.0);
  a->HostSetParameter(kPan6, 0.3);
  a->HostSetParameter(kHPF1, 0.001);
  a->HostSetParameter(kGlobalBypass, 0.0);
  a->SetParameterFromGUI(kVolume3, 0.42);
  const std::vector<uint8_t> saved = SaveState(*a);

  auto b = MakeInitialised();
  EXPECT_EQ(RestoreState(*b, saved), 600);
  EXPECT_EQ(SaveState(*b), saved);
  EXPECT_EQ(b->mLatencySamples, 512.0);
  EXPECT_EQ(b->mHPFOn[0], 1);
  EXPECT_EQ(b->mPhaseSign[3], -1);
  EXPECT_EQ(b->mAudible[0], 0);
}

// What a host saves for a new instance, already set up with a few non-default values so that a
// half-applied restore would show.
struct Touched
{
  HostRecorder host;
  std::unique_ptr<Vorlane> plug = MakeInitialised(&host);
  std::vector<uint8_t> saved;
  std::vector<double> controls;

  Touched()
  {
    plug->HostSetParameter(kVolume2, 0.8);
    plug->HostSetParameter(kLPF1, 0.5);
    plug->HostSetParameter(kLatency, 2.0);
    plug->SetParameterFromGUI(kPan3, 0.2);
    saved = SaveState(*plug);
    controls = ControlValues(*plug);
    host.Clear();
  }

  void ExpectUnchanged() const
  {
    EXPECT_EQ(SaveState(*plug), saved);
    EXPECT_EQ(ControlValues(*plug), controls);
    EXPECT_TRUE(host.mChanges.empty()) << host.mChanges.size() << " changes reached the host";
    EXPECT_EQ(plug->mGlobalOn, 1);
    EXPECT_EQ(plug->mLPFOn[0], 1);
    EXPECT_EQ(plug->mLPFFreq[0], 6500.0);
    EXPECT_EQ(plug->mLatencySamples, 256.0);
    EXPECT_EQ(plug->mVolume[1], static_cast<double>(0.8f));
  }
};

std::vector<uint8_t> WithInt32At(std::vector<uint8_t> b, size_t off, int32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[off + static_cast<size_t>(i)] = uint8_t(uint32_t(v) >> (8 * i));
  return b;
}

TEST(StateChunk, DamagedChunksAreRefusedWhole)
{
  std::vector<double> v = Defaults();
  v[kVolume1] = 0.3;
  v[kGlobalBypass] = 0.0;
  const std::vector<uint8_t> good = Block(kNoPaths, v);
  std::vector<double> nan = v;
  nan[kOutput] = std::numeric_limits<double>::quiet_NaN();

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
    Touched t;
    EXPECT_EQ(RestoreState(*t.plug, c.bytes), 0);
    t.ExpectUnchanged();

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
  ASSERT_TRUE(info.version && info.type && info.subtype && info.manufacturer && info.name && info.data);
  EXPECT_EQ(*info.version, 65536);
  EXPECT_EQ(*info.type, kAudioUnitType_Effect);
  EXPECT_EQ(*info.subtype, FourCC("VRNQ"));
  EXPECT_EQ(*info.manufacturer, FourCC("Tqsy"));
  EXPECT_EQ(*info.name, "");
  EXPECT_EQ(*info.data, SaveState(*plug));

  // Restored into a new instance, the controls follow the values.
  auto other = MakeInitialised();
  EXPECT_EQ(other->HostSetClassInfo(info), 0);
  EXPECT_EQ(other->GetParam(kVolume4)->Value(), 0.6);
  EXPECT_EQ(other->mVolumeKnob[3]->GetValue(), 0.6);
  EXPECT_EQ(SaveState(*other), *info.data);
}

TEST(StateChunk, ClassInfoWithoutAKeyOrForAnotherComponentIsRefused)
{
  struct Case
  {
    const char* what;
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
    c.damage(&info);
    EXPECT_EQ(t.plug->HostSetClassInfo(info), kAudioUnitErr_InvalidPropertyValue);
    t.ExpectUnchanged();
  }
}

} // namespace
