// The LV2 plug-ins in a host of our own (lilv), from the bundle in the build tree, on real WAV
// input and real IR files: loading, output against `vorlane render`, the latency port, the file
// parameters with stepping and links, and state through state:interface.

#include "params/ParamUnits.h"
#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include "framework/IPlugAU.h"
#include "shell/Processor.h"
#include "shell/Vorlane.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace lv2test;

namespace {

const char* UriOf(bool stereo)
{
  return stereo ? lv2ports::kStereoURI : lv2ports::kMonoURI;
}


std::vector<uint8_t> ProcessorChunk(IPlugAU* plug)
{
  ByteChunk chunk;
  plug->HostGetState(&chunk);
  return chunk.Bytes();
}

// The index of the first sample of channel 0 whose size exceeds a trace.
int64_t FirstSound(const std::vector<float>& stereo, int64_t from = 0)
{
  for (int64_t f = from; f < int64_t(stereo.size() / 2); ++f)
    if (std::fabs(stereo[size_t(2 * f)]) > 1e-6f)
      return f;
  return -1;
}

} // namespace

TEST(Lv2Bundle, BothPluginsLoadFromTheBuildTreeWithEveryPort)
{
  for (bool stereo : {false, true})
  {
    SCOPED_TRACE(UriOf(stereo));
    const LilvPlugin* plugin = Plugin(UriOf(stereo));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), uint32_t(lv2ports::NumPorts(stereo)));
    for (int p = kNumSlots; p < kNumParams; ++p)
    {
      LilvNode* symbol = lilv_new_string(World(), lv2ports::SymbolOfParam(p).c_str());
      const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
      lilv_node_free(symbol);
      ASSERT_NE(port, nullptr) << lv2ports::SymbolOfParam(p);
      EXPECT_EQ(lilv_port_get_index(plugin, port), uint32_t(lv2ports::PortOfParam(p)));
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(plugin, port, &def, &min, &max);
      ASSERT_TRUE(def && min && max);
      // In the port's units, the default exactly the float the plug-in makes of the processor's.
      EXPECT_EQ(lilv_node_as_float(def), ToPortValue(p, GetParamSpec(p).defaultValue));
      EXPECT_EQ(lilv_node_as_float(min), ToPortValue(p, GetParamSpec(p).min));
      EXPECT_EQ(lilv_node_as_float(max), ToPortValue(p, GetParamSpec(p).max));
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
    }
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), uint32_t(lv2ports::kLatencyPort));
    // The project's version; an odd or zero minor version marks a plug-in in development.
    for (const auto& [uri, expected] : {std::pair{LV2_CORE__minorVersion, VORLANE_VERSION_MINOR},
                                        std::pair{LV2_CORE__microVersion, VORLANE_VERSION_PATCH}})
    {
      LilvNode* predicate = lilv_new_uri(World(), uri);
      LilvNodes* values = lilv_plugin_get_value(plugin, predicate);
      ASSERT_EQ(lilv_nodes_size(values), 1u) << uri;
      EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(values)), expected) << uri;
      lilv_nodes_free(values);
      lilv_node_free(predicate);
    }
    EXPECT_TRUE(VORLANE_VERSION_MINOR > 0 && VORLANE_VERSION_MINOR % 2 == 0);

    Host host(plugin, 48000);
    ASSERT_TRUE(host.Ok());
    std::vector<float> silence(2 * 512, 0.0f);
    const std::vector<float> out = host.Render(silence, 2, 0, 256);
    for (float v : out)
      ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(host.Latency(), 65.0f);
  }
}

// An instance is made only at a rate the processor runs at, the command line's range: at any
// other a plug-in would be silent or worse, and a host that cannot have one says so itself.
TEST(Lv2Bundle, AnInstanceIsMadeOnlyAtARateTheProcessorRunsAt)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double refused[] = {0, 1, 100, 999.9, 768000.5, 1e9, inf, -inf, std::nan(""), -48000};
  const double made[] = {kMinRate, 44100, kMaxRate};
  for (const char* uri : {lv2ports::kMonoURI, lv2ports::kStereoURI})
  {
    for (const double rate : refused)
      EXPECT_FALSE(Host(Plugin(uri), rate).Ok()) << uri << " at " << rate << " Hz";
    for (const double rate : made)
      EXPECT_TRUE(Host(Plugin(uri), rate).Ok()) << uri << " at " << rate << " Hz";
  }
}

// The plug-in module needs no image, font or drawing library: the editor's drawing lives in the
// UI module. The UI module, which draws, is the check that the reading sees such libraries.
TEST(Lv2Bundle, PluginModuleLinksNoImageOrFontLibrary)
{
  auto needed = [](const std::string& module) {
    std::string out;
    FILE* p = popen(("readelf -d '" + module + "'").c_str(), "r");
    if (!p)
      return out;
    char line[512];
    while (std::fgets(line, sizeof line, p))
      if (std::strstr(line, "(NEEDED)"))
        out += line;
    pclose(p);
    return out;
  };
  const std::string plugin = needed(std::string(VORLANE_LV2_BUNDLE) + "/" + lv2ports::kBinary);
  ASSERT_NE(plugin.find("libfftw3"), std::string::npos) << plugin;
  for (const char* library : {"libpng", "libfreetype", "libfontconfig", "libcairo", "libX11"})
    EXPECT_EQ(plugin.find(library), std::string::npos) << library << " in\n" << plugin;
  const std::string ui = needed(std::string(VORLANE_LV2_BUNDLE) + "/" + lv2ports::kUiBinary);
  EXPECT_NE(ui.find("libpng"), std::string::npos) << ui;
}

// The plug-in's output is the command line's, sample for sample: one processor either way.
TEST(Lv2Render, OutputEqualsVorlaneRenderForRealFiles)
{
  vtest::TempDir dir;
  const Material m(dir);
  struct Case
  {
    const char* what;
    bool stereo;
    std::vector<std::pair<int, int>> files; // slot (1-based), IR index
    std::vector<std::pair<int, float>> sets;
  };
  const Case cases[] = {
    {"mono, one slot at its defaults", false, {{1, 0}}, {}},
    {"stereo, two slots with every kind of setting",
     true,
     {{1, 1}, {2, 3}},
     {{kLatency, 2}, {kOutput, 0.7f}, {kVolume1, 0.8f}, {kPan1, 0.2f}, {kLPF1, 0.6f},
      {kChannel2, 1}, {kHPF2, 0.3f}, {kDelay2, 0.5f}, {kPhase2, 1}}},
    {"stereo, a linked pair and a solo", true, {{1, 2}, {4, 4}},
     {{kVolume1, 0.3f}, {kSolo4, 1}, {kBypass4, 1}, {kLink12, 1}}},
    {"mono, global switch off", false, {{3, 0}}, {{kGlobalBypass, 0}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string input = c.stereo ? m.stereo : m.mono;
    Audio in;
    ASSERT_TRUE(ReadWav(input, &in));
    const int64_t tail = 6000;
    std::vector<std::string> args = {"render", input, dir.File("cli.wav"), "--tail",
                                     std::to_string(tail)};
    for (const auto& f : c.files)
      args.insert(args.end(), {"--ir", std::to_string(f.first) + "=" + m.ir[size_t(f.second)]});
    for (const auto& s : c.sets)
    {
      char value[32];
      std::snprintf(value, sizeof value, "%.9g", double(s.second));
      args.insert(args.end(), {"--set", std::string(GetParamSpec(s.first).identifier) + "=" + value});
    }
    const lv2test::Run run = lv2test::Vorlane(args);
    ASSERT_EQ(run.status, 0) << run.err;
    Audio expected;
    ASSERT_TRUE(ReadWav(dir.File("cli.wav"), &expected));

    Host host(Plugin(UriOf(c.stereo)), in.rate);
    ASSERT_TRUE(host.Ok());
    for (const auto& f : c.files)
      host.SendFile(f.first - 1, m.ir[size_t(f.second)]);
    for (const auto& s : c.sets)
      host.SetParam(s.first, s.second);
    const std::vector<float> out = host.Render(in.samples, in.channels, tail, 300);
    EXPECT_TRUE(SameSamples(out, expected.samples));
    EXPECT_GT(FirstSound(out), -1);
  }
}

// The reported latency is what the audio shows: a click comes out m + 1 samples late.
TEST(Lv2Latency, PortSaysMPlusOneAfterEachChange)
{
  vtest::TempDir dir;
  const std::string ir = dir.Write("delta.wav", vtest::WavFile(32, 1, 48000, {1.0, 0.0, 0.0, 0.0}, true));
  Host host(Plugin(lv2ports::kStereoURI), 48000);
  ASSERT_TRUE(host.Ok());
  host.SendFile(0, ir);
  const int blocks[] = {64, 128, 256, 512};
  for (int k : {3, 1, 2, 0, 3, 2})
  {
    SCOPED_TRACE("Latency " + std::to_string(k));
    host.SetParam(kLatency, float(k));
    std::vector<float> click(2 * 3000, 0.0f);
    click[2 * 1000] = click[2 * 1000 + 1] = 0.5f;
    const std::vector<float> out = host.Render(click, 2, 2000, 256);
    EXPECT_EQ(host.Latency(), float(blocks[k] + 1));
    EXPECT_EQ(FirstSound(out), 1000 + blocks[k] + 1);
  }
}

// Files chosen through the patch parameter, Previous / Next and links do in the plug-in what they
// do in the processor, and every file the processor ends up with is announced on notify.
TEST(Lv2Files, ChoosingSteppingAndLinkingBehaveAsInTheProcessor)
{
  vtest::TempDir dir;
  const Material m(dir);
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));

  Host host(Plugin(lv2ports::kStereoURI), in.rate);
  ASSERT_TRUE(host.Ok());
  std::unique_ptr<IPlugAU> plug(MakePlug());
  plug->HostActivate(in.rate, 0);
  plug->HostInitialize();

  auto press = [&](int param) {
    host.SetParam(param, 1.0f);
    host.Settle();
    host.SetParam(param, 0.0f);
    host.Settle();
    plug->HostSetParameter(param, 1.0);
    plug->HostSetParameter(param, 0.0);
  };
  auto set = [&](int param, float v) {
    host.SetParam(param, v);
    host.Settle();
    plug->HostSetParameter(param, v);
  };
  auto choose = [&](int slot, const std::string& path) {
    host.SendFile(slot, path);
    host.Settle();
    plug->HostChooseFile(kFileSelector1 + slot, path);
  };
  struct Step
  {
    const char* what;
    std::function<void()> act;
    std::vector<int> announcedSlots;
  };
  const std::string gone = dir.File("gone/x.wav");
  dir.MakeDir("gone");
  WriteBytes(gone, ReadBytes(m.ir[0]));
  const std::vector<Step> steps = {
    {"choose slot 1", [&] { choose(0, m.ir[1]); }, {0}},
    {"Next 1", [&] { press(kNext1); }, {0}},
    {"Next 1 again", [&] { press(kNext1); }, {0}},
    {"Previous 1", [&] { press(kPrevious1); }, {0}},
    {"link 1&2: slot 2 takes slot 1's file", [&] { set(kLink12, 1); }, {1}},
    {"Next 1 while linked moves both", [&] { press(kNext1); }, {0, 1}},
    {"unlink, Previous 2 alone", [&] { set(kLink12, 0); press(kPrevious2); }, {1}},
    {"choose slot 3 from another folder", [&] { choose(2, gone); }, {2}},
    {"slot 3's file is gone on a latency reload", [&] { std::remove(gone.c_str()); set(kLatency, 1); }, {}},
    {"cancelled choice", [&] { choose(4, ""); }, {}},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.what);
    host.TakeAnnounced();
    step.act();
    const std::vector<uint8_t> expected = ProcessorChunk(plug.get());
    EXPECT_EQ(host.Chunk(), expected);
    std::vector<int> slots;
    for (const auto& a : host.TakeAnnounced())
      slots.push_back(a.first);
    EXPECT_EQ(slots, step.announcedSlots);
    const std::vector<std::string> paths = ChunkPaths(expected);
    for (int s = 0; s < 6; ++s)
      EXPECT_EQ(host.AnnouncedFile(s), paths[size_t(s)]) << "slot " << s + 1;
  }
  // The host's port for slot 1's switch never moved, yet the slot is on and heard.
  EXPECT_EQ(host.Param(kBypass1), 0.0f);

  // And they sound the same.
  const std::vector<float> out = host.Render(in.samples, 2, 4000, 256);
  std::vector<float> expected(out.size());
  std::vector<double> l(256), r(256), ol(256), orr(256);
  const int64_t frames = int64_t(out.size() / 2);
  for (int64_t pos = 0; pos < frames;)
  {
    const int n = int(std::min<int64_t>(256, frames - pos));
    for (int i = 0; i < n; ++i)
    {
      const bool live = pos + i < in.Frames();
      l[size_t(i)] = live ? in.samples[size_t(2 * (pos + i))] : 0.0;
      r[size_t(i)] = live ? in.samples[size_t(2 * (pos + i) + 1)] : 0.0;
    }
    double* ins[2] = {l.data(), r.data()};
    double* outs[2] = {ol.data(), orr.data()};
    plug->HostProcess(ins, outs, n);
    for (int i = 0; i < n; ++i)
    {
      expected[size_t(2 * (pos + i))] = float(ol[size_t(i)]);
      expected[size_t(2 * (pos + i) + 1)] = float(orr[size_t(i)]);
    }
    pos += n;
  }
  EXPECT_TRUE(SameSamples(out, expected));
  EXPECT_GT(FirstSound(out), -1);

  // patch:Get asks for what every slot holds.
  host.TakeAnnounced();
  host.SendGet();
  host.Settle();
  EXPECT_EQ(host.TakeAnnounced().size(), 6u);
}

// A full worker queue loses nothing: what could not be handed over goes on a later cycle, file
// choices first and in the order the host sent them, as the processor would have had them.
TEST(Lv2Files, FullWorkerQueueDelaysChangesWithoutLosingOrReorderingThem)
{
  vtest::TempDir dir;
  const Material m(dir);
  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  std::unique_ptr<IPlugAU> plug(MakePlug());
  plug->HostActivate(44100, 0);
  plug->HostInitialize();

  // Refused: the first choice for three cycles, then Volume 1 (after the choices and Latency).
  host.RefuseSchedules(0, 3);
  host.SendFile(1, m.ir[0]);
  host.SendFile(0, m.ir[2]);
  host.SendFile(1, m.ir[3]); // the later choice for slot 2 wins
  host.SetParam(kLink12, 1);
  host.SetParam(kVolume1, 0.7f);
  host.SetParam(kLatency, 3);
  const float* in[2] = {nullptr, nullptr};
  std::vector<float> silence(64, 0.0f), l(64), r(64);
  in[0] = in[1] = silence.data();
  float* out[2] = {l.data(), r.data()};
  for (int cycle = 0; cycle < 8; ++cycle)
  {
    if (cycle == 3)
      host.RefuseSchedules(3, 2);
    host.Run(in, out, 64);
  }
  host.Settle();

  plug->HostChooseFile(kFileSelector1, m.ir[2]);
  plug->HostChooseFile(kFileSelector2, m.ir[3]);
  plug->HostSetParameter(kLatency, 3);
  plug->HostSetParameter(kVolume1, ThroughPort(kVolume1, 0.7f)); // what the port in dB gives
  plug->HostSetParameter(kLink12, 1);
  EXPECT_EQ(host.Chunk(), ProcessorChunk(plug.get()));
  EXPECT_EQ(host.Latency(), 513.0f);
}
