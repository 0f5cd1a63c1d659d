// The controls that read no file, in the plug-in's run(): each takes effect at the frame its port
// changed, in that cycle, with the worker standing still; the processor's values follow them, so a
// save holds what the ports show. And activation: a deactivate/activate lets nothing ring on.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include "shell/Processor.h"

#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

struct Change
{
  int64_t frame;
  int param;
  float value;
};

// Every control that reads no file, moved at frames that fall inside blocks and host cycles.
const std::vector<Change> kChanges = {
  {700, kVolume1, 0.9f},     {1301, kPan1, 0.15f},     {1302, kPhase2, 1.0f},
  {2222, kHPF1, 0.4f},       {2900, kLPF2, 0.3f},      {3333, kDelay1, 0.7f},
  {4000, kChannel2, 0.0f},   {4800, kSolo2, 1.0f},     {5500, kSolo2, 0.0f},
  {6100, kBypass1, 0.0f},    {6600, kOutput, 0.8f},    {7200, kBypass1, 1.0f},
  {8000, kGlobalBypass, 0.0f}, {8500, kGlobalBypass, 1.0f}, {9001, kVolume2, 0.2f},
  // Out of range: limited to it, as the processor limits a host's value.
  {9300, kVolume1, 4.0f},    {9400, kHPF2, -1.0f},
};

} // namespace

// The host splits its cycles at the changes, as hosts do for automation, and holds its worker:
// the output equals the processor's own with each change made between two render calls at its
// frame, sample for sample, and the saved state holds every value the ports show.
TEST(Lv2Controls, EachChangeTakesEffectAtItsFrameWithoutTheWorker)
{
  vtest::TempDir dir;
  const Material m(dir);
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));
  const int64_t frames = std::min<int64_t>(in.Frames(), 10000);

  Host host(Plugin(lv2ports::kStereoURI), in.rate, WorkerMode::Thread, 256);
  ASSERT_TRUE(host.Ok());
  host.SendFile(0, m.ir[0]);
  host.SendFile(1, m.ir[3]);
  host.SetParam(kChannel2, 1.0f);
  host.Settle();
  // The on switches the files turned on, on the host's ports, as the plug-in's UI writes them.
  host.SetParam(kBypass1, 1.0f);
  host.SetParam(kBypass2, 1.0f);
  host.Settle();

  Processor reference;
  ASSERT_TRUE(reference.Ok());
  reference.Activate(in.rate, 256);
  reference.ChooseFile(0, m.ir[0]);
  reference.ChooseFile(1, m.ir[3]);
  reference.SetParam(kChannel2, 1.0);

  const uint64_t jobs = host.Scheduled();
  host.HoldWorker(true);
  std::vector<float> lv2(size_t(2 * frames)), expected(size_t(2 * frames));
  size_t next = 0;
  for (int64_t pos = 0; pos < frames;)
  {
    while (next < kChanges.size() && kChanges[next].frame == pos)
    {
      host.SetParam(kChanges[next].param, kChanges[next].value);
      reference.SetParam(kChanges[next].param, double(kChanges[next].value));
      ++next;
    }
    // Cycles of 97 frames, cut short at the next change.
    int64_t end = std::min<int64_t>(frames, pos + 97);
    if (next < kChanges.size())
      end = std::min(end, kChanges[next].frame);
    const int n = int(end - pos);
    const size_t count = static_cast<size_t>(n);
    std::vector<float> inL(count), inR(count), outL(count), outR(count);
    std::vector<double> dL(count), dR(count), oL(count), oR(count);
    for (int i = 0; i < n; ++i)
    {
      inL[size_t(i)] = in.samples[size_t(2 * (pos + i))];
      inR[size_t(i)] = in.samples[size_t(2 * (pos + i) + 1)];
      dL[size_t(i)] = inL[size_t(i)];
      dR[size_t(i)] = inR[size_t(i)];
    }
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    host.Run(ins, outs, uint32_t(n));
    double* dins[2] = {dL.data(), dR.data()};
    double* douts[2] = {oL.data(), oR.data()};
    reference.Process(dins, douts, n);
    for (int i = 0; i < n; ++i)
    {
      lv2[size_t(2 * (pos + i))] = outL[size_t(i)];
      lv2[size_t(2 * (pos + i) + 1)] = outR[size_t(i)];
      expected[size_t(2 * (pos + i))] = float(oL[size_t(i)]);
      expected[size_t(2 * (pos + i) + 1)] = float(oR[size_t(i)]);
    }
    pos = end;
  }
  EXPECT_EQ(host.Scheduled(), jobs) << "a control that reads no file went to the worker";
  host.HoldWorker(false);
  ASSERT_EQ(next, kChanges.size());
  for (size_t i = 0; i < lv2.size(); ++i)
    ASSERT_EQ(lv2[i], expected[i]) << "frame " << i / 2 << " channel " << i % 2;

  // The processor's values followed the ports: its state is the reference's.
  host.Settle();
  EXPECT_EQ(host.Chunk(), reference.SaveState());
}

// A processor's own change and a host's move of the same control, either order: what the ports
// end up showing is what is heard and what is saved.
TEST(Lv2Controls, ALinkThenAHostMoveOfTheSameVolumeSoundsAsTheHostsMove)
{
  vtest::TempDir dir;
  const Material m(dir);
  Host host(Plugin(lv2ports::kStereoURI), 44100, WorkerMode::Thread, 256);
  ASSERT_TRUE(host.Ok());
  host.SendFile(0, m.ir[1]);
  host.SetParam(kVolume1, 0.7f);
  host.Settle();

  // The link's copy of slot 1's volume reaches the engine after the host's move of slot 2's.
  LinkThenAHostMoveOfVolume2WhileTheWorkerIsLate(host, 0.25f);

  Processor reference;
  reference.Activate(44100, 256);
  reference.ChooseFile(0, m.ir[1]);
  reference.SetParam(kVolume1, double(0.7f)); // a control port's value is a float
  reference.SetParam(kLink12, 1);
  reference.SetParam(kVolume2, 0.25);
  EXPECT_EQ(host.Chunk(), reference.SaveState());

  // The same impulse through both, after the volumes have settled.
  const int n = 16384;
  std::vector<float> impulse(size_t(2 * n), 0.0f);
  impulse[0] = impulse[1] = 1.0f;
  std::vector<float> settle(size_t(2 * 44100), 0.0f);
  host.Render(settle, 2, 0, 256);
  const std::vector<float> got = host.Render(impulse, 2, 0, 256);
  std::vector<double> z(44100, 0.0), zo(44100), zo2(44100);
  double* zi[2] = {z.data(), z.data()};
  double* zout[2] = {zo.data(), zo2.data()};
  // The reference has rendered nothing yet; the host rendered 512 frames of silence and the
  // settling second: the same silence first, so that the glides stand where the host's do.
  for (int k = 0; k < 2; ++k)
  {
    reference.Process(zi, zout, 256);
  }
  reference.Process(zi, zout, 44100);
  const size_t count = static_cast<size_t>(n);
  std::vector<double> a(count), b(count), oa(count), ob(count);
  a[0] = b[0] = 1.0;
  double* ri[2] = {a.data(), b.data()};
  double* ro[2] = {oa.data(), ob.data()};
  reference.Process(ri, ro, n);
  double peak = 0.0;
  for (int i = 0; i < n; ++i)
  {
    ASSERT_EQ(got[size_t(2 * i)], float(oa[size_t(i)])) << "frame " << i;
    ASSERT_EQ(got[size_t(2 * i + 1)], float(ob[size_t(i)])) << "frame " << i;
    peak = std::max(peak, std::fabs(ob[size_t(i)]));
  }
  EXPECT_GT(peak, 0.0);
}

// After a deactivate and an activate nothing of the earlier sound rings on: silent input gives
// exact silence, in both plug-ins; and sound still comes through afterwards.
TEST(Lv2Controls, ReactivationLetsNothingRingOn)
{
  vtest::TempDir dir;
  const Material m(dir);
  for (const char* uri : {lv2ports::kMonoURI, lv2ports::kStereoURI})
  {
    SCOPED_TRACE(uri);
    Audio in;
    const bool stereo = uri == std::string(lv2ports::kStereoURI);
    ASSERT_TRUE(ReadWav(stereo ? m.stereo : m.mono, &in));
    Host host(Plugin(uri), in.rate);
    ASSERT_TRUE(host.Ok());
    for (int s = 0; s < kNumSlots; ++s)
      host.SendFile(s, m.ir[size_t(s % 5)]);
    host.SetParam(kDelay3, 1.0f);
    host.SetParam(kHPF2, 0.5f);
    host.SetParam(kLPF4, 0.2f);
    host.Settle();
    const std::vector<float> sound = host.Render(in.samples, in.channels, 0, 256);
    ASSERT_GT(*std::max_element(sound.begin(), sound.end()), 0.01f);

    lilv_instance_deactivate(host.Instance());
    lilv_instance_activate(host.Instance());
    const std::vector<float> silence(size_t(in.channels) * 8192, 0.0f);
    const std::vector<float> after = host.Render(silence, in.channels, 0, 256);
    for (size_t i = 0; i < after.size(); ++i)
      ASSERT_EQ(after[i], 0.0f) << "frame " << i / 2;
    const std::vector<float> again = host.Render(in.samples, in.channels, 0, 256);
    EXPECT_GT(*std::max_element(again.begin(), again.end()), 0.01f);
  }
}
