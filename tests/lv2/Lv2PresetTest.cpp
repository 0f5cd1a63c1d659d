// `vorlane lv2-preset`: a state saved elsewhere (raw chunk or .aupreset) as an LV2 preset bundle
// that lilv lists for both plug-ins and that restores the same chunk and sound.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace lv2test;

namespace {

bool Exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The label of the preset at bundle as lilv lists it for plugin, "" when it is not listed.
std::string ListedLabel(const LilvPlugin* plugin, const std::string& presetUri)
{
  LilvNode* presetClass = lilv_new_uri(World(), LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(World(), "http://www.w3.org/2000/01/rdf-schema#label");
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
  std::string found;
  LILV_FOREACH (nodes, i, presets)
  {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    if (presetUri != lilv_node_as_uri(preset))
      continue;
    lilv_world_load_resource(World(), preset);
    LilvNodes* labels = lilv_world_find_nodes(World(), preset, label, nullptr);
    if (labels && lilv_nodes_size(labels) > 0)
      found = lilv_node_as_string(lilv_nodes_get_first(labels));
    lilv_nodes_free(labels);
  }
  lilv_nodes_free(presets);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  return found;
}

} // namespace

TEST(Lv2Preset, StateFilesBecomePresetsThatRestoreTheSameChunkAndSound)
{
  vtest::TempDir dir;
  const Material m(dir);
  // A state as the command line saves it, in both formats; one file in a folder whose name a
  // file URI must escape.
  const std::string odd = dir.MakeDir("odd name #1 %20") + "/\xC3\xBC ir.wav";
  WriteBytes(odd, ReadBytes(m.ir[4]));
  const lv2test::Run saved = Vorlane({"render", m.stereo, dir.File("x.wav"), "--ir", "1=" + m.ir[1],
                                      "--ir", "3=" + odd, "--set", "Volume 1=0.7",
                                      "--set", "Latency=2", "--set", "Link 3&4=1",
                                      "--save-state", dir.File("s.chunk")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  ASSERT_EQ(Vorlane({"render", m.stereo, dir.File("x.wav"), "--state", dir.File("s.chunk"),
                     "--save-state", dir.File("s.aupreset")}).status, 0);
  const std::vector<uint8_t> chunk = ReadBytes(dir.File("s.chunk"));

  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));
  const lv2test::Run cli = Vorlane({"render", m.stereo, dir.File("cli.wav"), "--state",
                                    dir.File("s.chunk"), "--tail", "5000"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  Audio expected;
  ASSERT_TRUE(ReadWav(dir.File("cli.wav"), &expected));

  struct Case
  {
    const char* what;
    std::string state;
    std::string bundle;
    std::vector<std::string> extra;
    std::string label;
  };
  const Case cases[] = {
    {"raw chunk, named", dir.File("s.chunk"), dir.File("Crunch.preset.lv2"), {"--name", "Big \"Crunch\""},
     "Big \"Crunch\""},
    {".aupreset, name from the bundle", dir.File("s.aupreset"), dir.File("Clean.preset.lv2"), {}, "Clean"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"lv2-preset", c.state, c.bundle};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const lv2test::Run run = Vorlane(args);
    ASSERT_EQ(run.status, 0) << run.err;

    LilvNode* bundle = lilv_new_file_uri(World(), nullptr, (c.bundle + "/").c_str());
    lilv_world_load_bundle(World(), bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_file_uri(World(), nullptr, (c.bundle + "/preset.ttl").c_str());
    const std::string presetUri = lilv_node_as_uri(uri);
    for (const char* plugin : {lv2ports::kMonoURI, lv2ports::kStereoURI})
      EXPECT_EQ(ListedLabel(Plugin(plugin), presetUri), c.label) << plugin;

    // Slot 3's file as a file URI that names the very path.
    {
      LilvNode* stateKey = lilv_new_uri(World(), LV2_STATE__state);
      LilvNode* fileKey = lilv_new_uri(World(), lv2ports::FileURI(2).c_str());
      LilvNode* body = lilv_world_get(World(), uri, stateKey, nullptr);
      ASSERT_NE(body, nullptr);
      LilvNode* file = lilv_world_get(World(), body, fileKey, nullptr);
      ASSERT_NE(file, nullptr);
      char* path = lilv_file_uri_parse(lilv_node_as_uri(file), nullptr);
      EXPECT_EQ(std::string(path ? path : ""), odd);
      lilv_free(path);
      lilv_node_free(file);
      lilv_node_free(body);
      lilv_node_free(fileKey);
      lilv_node_free(stateKey);
    }
    LilvState* state = lilv_state_new_from_world(World(), Map(), uri);
    lilv_node_free(uri);
    ASSERT_NE(state, nullptr);
    Host host(Plugin(lv2ports::kStereoURI), in.rate);
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(host.RestoreState(state));
    lilv_state_free(state);
    host.Settle();
    EXPECT_EQ(host.Chunk(), chunk);
    // The preset set the ports to the chunk's values.
    EXPECT_EQ(host.Param(kVolume1), 0.7f);
    EXPECT_EQ(host.Param(kLatency), 2.0f);
    const std::vector<float> out = host.Render(in.samples, 2, 5000, 256);
    EXPECT_EQ(out, expected.samples);
    EXPECT_EQ(host.Chunk(), chunk);
  }
}

TEST(Lv2Preset, RefusedStatesAndBadUsageWriteNothing)
{
  vtest::TempDir dir;
  const Material m(dir);
  ASSERT_EQ(Vorlane({"render", m.mono, dir.File("x.wav"), "--ir", "1=" + m.ir[0], "--save-state",
                     dir.File("s.chunk")}).status, 0);
  const std::vector<uint8_t> chunk = ReadBytes(dir.File("s.chunk"));
  WriteBytes(dir.File("cut.chunk"), std::vector<uint8_t>(chunk.begin(), chunk.begin() + 40));
  dir.Write("plain.txt", {'n', 'o'});
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
    {"a chunk cut short", {"lv2-preset", dir.File("cut.chunk"), dir.File("a.preset.lv2")}},
    {"a missing state", {"lv2-preset", dir.File("none.chunk"), dir.File("b.preset.lv2")}},
    {"OUT is a file", {"lv2-preset", dir.File("s.chunk"), dir.File("plain.txt")}},
    {"no OUT", {"lv2-preset", dir.File("s.chunk")}},
    {"an unknown option", {"lv2-preset", dir.File("s.chunk"), dir.File("c.preset.lv2"), "--label", "x"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const lv2test::Run run = Vorlane(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("vorlane: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  for (const char* name : {"a.preset.lv2", "b.preset.lv2", "c.preset.lv2"})
    EXPECT_FALSE(Exists(dir.File(name))) << name;
}
