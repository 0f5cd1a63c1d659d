// The framework's processor side: class-info restores, the host entry points and the mutex.

#include "framework/IGraphics.h"
#include "framework/IPlugAU.h"
#include "support/HostLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kSub = FourCC("TEST");
constexpr int32_t kMfr = FourCC("Mfrx");

// A processor with three parameters whose state is one double per parameter; a chunk whose
// first byte is 0xEE is refused.
class TestPlug : public IPlugAU
{
public:
  TestPlug()
    : IPlugAU(IPlugInstanceInfo{}, 3, "1-2 2-2", 10, "Test", "", "Maker", 0x10000, kSub, kMfr, 64,
              false, true, false)
  {
    GetParam(0)->InitInt("Steps", 0, 0, 3);
    GetParam(1)->InitDouble("Level", 0.5, 0.0, 1.0, 0.01);
    GetParam(2)->InitBool("Switch", false);
  }

  void OnParamChange(int idx) override
  {
    changes.push_back(idx);
    depthSeen.push_back(Mutex().Depth());
    if (idx == 0 && nestOnStep)
      SetParameterFromGUI(1, 0.25);
  }

  int UnserializeState(ByteChunk* chunk, int pos) override
  {
    ++restores;
    if (chunk->Size() > 0 && chunk->GetBytes()[0] == 0xEE)
      return 0;
    return IPlugAU::UnserializeState(chunk, pos);
  }

  std::vector<int> changes;
  std::vector<int> depthSeen;
  int restores = 0;
  bool nestOnStep = false;
};

ClassInfo ValidInfo(TestPlug& plug)
{
  return plug.HostGetClassInfo();
}

TEST(ClassInfo, SaveCarriesTheComponentCodesAndTheChunk)
{
  TestPlug plug;
  const ClassInfo info = plug.HostGetClassInfo();
  EXPECT_EQ(*info.version, 0x10000);
  EXPECT_EQ(*info.type, FourCC("aufx"));
  EXPECT_EQ(*info.subtype, kSub);
  EXPECT_EQ(*info.manufacturer, kMfr);
  EXPECT_EQ(*info.name, "");
  ASSERT_TRUE(info.data);
  EXPECT_EQ(info.data->size(), 3u * 8u);
}

TEST(ClassInfo, RestoreRefusesMissingKeysAndForeignComponentsWithoutTouchingTheState)
{
  struct Case
  {
    const char* what;
    void (*damage)(ClassInfo&);
  };
  const Case cases[] = {
    {"no version", [](ClassInfo& i) { i.version.reset(); }},
    {"no type", [](ClassInfo& i) { i.type.reset(); }},
    {"no subtype", [](ClassInfo& i) { i.subtype.reset(); }},
    {"no manufacturer", [](ClassInfo& i) { i.manufacturer.reset(); }},
    {"no name", [](ClassInfo& i) { i.name.reset(); }},
    {"no data", [](ClassInfo& i) { i.data.reset(); }},
    {"another type", [](ClassInfo& i) { i.type = FourCC("aumu"); }},
    {"another subtype", [](ClassInfo& i) { i.subtype = FourCC("XXXX"); }},
    {"another manufacturer", [](ClassInfo& i) { i.manufacturer = FourCC("Othr"); }},
    {"a refused chunk", [](ClassInfo& i) { i.data->at(0) = 0xEE; }},
  };
  for (const Case& c : cases)
  {
    TestPlug source;
    source.GetParam(1)->Set(0.9);
    ClassInfo info = ValidInfo(source);
    c.damage(info);

    TestPlug target;
    EXPECT_EQ(target.HostSetClassInfo(info), kAudioUnitErr_InvalidPropertyValue) << c.what;
    EXPECT_EQ(target.GetParam(1)->Value(), 0.5) << c.what;
  }
}

TEST(ClassInfo, RestoreAppliesTheChunkAndIgnoresTheVersion)
{
  TestPlug source;
  source.GetParam(0)->Set(2.0);
  source.GetParam(1)->Set(0.75);
  ClassInfo info = ValidInfo(source);
  info.version = 7;

  TestPlug target;
  EXPECT_EQ(target.HostSetClassInfo(info), 0);
  EXPECT_EQ(target.restores, 1);
  EXPECT_EQ(target.GetParam(0)->Value(), 2.0);
  EXPECT_EQ(target.GetParam(1)->Value(), 0.75);
}

TEST(HostEntryPoints, AcceptedStatesMoveTheControlsRefusedOnesDoNot)
{
  for (const bool classInfo : {false, true})
  {
    SCOPED_TRACE(classInfo ? "class info" : "raw chunk");
    TestPlug source;
    source.GetParam(1)->Set(0.9);
    ByteChunk chunk;
    source.HostGetState(&chunk);

    TestPlug target;
    IGraphics* gui = new IGraphics(&target, 10, 10);
    IControl* level = new IControl(&target, IRECT(0, 0, 5, 5), 1);
    gui->AttachControl(level);
    target.AttachGraphics(gui);
    target.changes.clear();
    ASSERT_EQ(level->GetValue(), 0.5);

    if (classInfo)
      EXPECT_EQ(target.HostSetClassInfo(ValidInfo(source)), 0);
    else
      EXPECT_NE(target.HostSetState(&chunk), 0);
    EXPECT_EQ(level->GetValue(), 0.9);
    EXPECT_EQ(level->GetDefaultValue(), 0.5) << "the default stays the first value";

    ByteChunk refused;
    refused.PutBytes("\xEE", 1);
    target.GetParam(1)->Set(0.2);
    EXPECT_EQ(target.HostSetState(&refused), 0);
    EXPECT_EQ(level->GetValue(), 0.9);
  }
}

TEST(HostEntryPoints, HostSetIsClampedAndGuiSetIsSteppedAndTold)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);

  plug.HostSetParameter(0, 1.5);
  EXPECT_EQ(plug.GetParam(0)->Value(), 1.5);
  plug.HostSetParameter(0, 9.0);
  EXPECT_EQ(plug.GetParam(0)->Value(), 3.0);
  EXPECT_TRUE(host.mChanges.empty()) << "the host's own sets are not echoed back";

  plug.SetParameterFromGUI(0, 0.5);
  EXPECT_EQ(plug.GetParam(0)->Value(), 2.0);
  ASSERT_EQ(host.mChanges.size(), 1u);
  EXPECT_EQ(host.mChanges[0].first, 0);
  EXPECT_EQ(plug.changes, (std::vector<int>{0, 0, 0}));

  plug.HostSetParameter(99, 1.0); // unknown index: ignored
  EXPECT_EQ(plug.changes.size(), 3u);
}

// Automation that computes a NaN, or a stream format with an infinite rate, must not reach the
// processor: every range and every buffer size is made from these numbers.
TEST(HostEntryPoints, ValuesThatAreNotNumbersAreIgnored)
{
  TestPlug plug;
  plug.HostSetParameter(1, 0.75);
  plug.changes.clear();
  plug.HostSetParameter(1, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(plug.GetParam(1)->Value(), 0.75);
  EXPECT_TRUE(plug.changes.empty());
  // Infinities are numbers: they go to the ends of the range.
  plug.HostSetParameter(1, std::numeric_limits<double>::infinity());
  EXPECT_EQ(plug.GetParam(1)->Value(), 1.0);

  plug.HostSetSampleRate(48000.0);
  for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                      0.0, -44100.0})
  {
    plug.HostSetSampleRate(rate);
    EXPECT_EQ(plug.GetSampleRate(), 48000.0) << rate;
  }
}

TEST(HostEntryPoints, InitializeReplaysEveryParameterAndDropsUnfilledPresets)
{
  TestPlug plug;
  EXPECT_EQ(plug.NPresets(), 10);
  plug.HostInitialize();
  EXPECT_EQ(plug.changes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(plug.NPresets(), 0);
}

TEST(HostEntryPoints, LatencyChangesAreReportedOnce)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);
  EXPECT_EQ(plug.GetLatency(), 64);
  plug.SetReportedLatency(129);
  plug.SetReportedLatency(129);
  EXPECT_EQ(plug.GetLatency(), 129);
  EXPECT_EQ(host.mLatencies, (std::vector<int>{129}));
}

TEST(HostEntryPoints, HostBypassCopiesInputWithoutProcessing)
{
  TestPlug plug;
  plug.HostSetBypassed(true);
  std::vector<double> inL{1, 2, 3}, inR{4, 5, 6}, outL(3), outR(3);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  plug.HostProcess(in, out, 3);
  EXPECT_EQ(outL, inL);
  EXPECT_EQ(outR, inR);
}

TEST(ProcessorMutex, NestedParameterChangesReenterOnTheSameThread)
{
  TestPlug plug;
  plug.nestOnStep = true;
  plug.SetParameterFromGUI(0, 1.0);
  // The change of parameter 0 set parameter 1 from inside its own handler.
  EXPECT_EQ(plug.changes, (std::vector<int>{0, 1}));
  EXPECT_EQ(plug.depthSeen, (std::vector<int>{1, 2}));
  EXPECT_EQ(plug.GetParam(1)->Value(), 0.25);
  EXPECT_EQ(plug.Mutex().Depth(), 0);
  EXPECT_FALSE(plug.Mutex().HeldByCurrentThread());
}

TEST(ProcessorMutex, OtherThreadsWaitForTheOutermostHolder)
{
  IMutex mutex;
  std::atomic<bool> entered{false};
  mutex.Enter();
  mutex.Enter();
  std::thread other([&] {
    IMutexLock lock(mutex);
    entered = true;
  });
  mutex.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered) << "released the lock while still held once";
  mutex.Leave();
  other.join();
  EXPECT_TRUE(entered);
}

} // namespace
