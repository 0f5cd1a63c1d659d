// Lining a slot pair up from the plug-in's own UI in jalv.gtk3 (suil embeds the X11 UI) on a
// virtual X server: a close and a far microphone's IRs in slots 1 and 2, an Alt-click on the
// later slot's Delay knob, and jalv's ports then hold the Delay and Phase that `vorlane align`
// prints for the same pair, and the plug-in, run by jalv from the session it saved, plays the
// two slots in time and in phase. The JACK server runs at 48 kHz, not the 44.1 kHz the UI takes
// when a host does not tell it its rate, so a UI working at the wrong rate shows.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Ports.h"
#include "lv2/UiJalv.h"
#include "framework/ByteChunk.h"
#include "params/ParamUnits.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

constexpr int kRate = 48000;
const char kRenderScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/jalv_render.sh";

int ParamOfIdentifier(const std::string& identifier)
{
  for (int p = 0; p < kNumParams; ++p)
    if (identifier == GetParamSpec(p).identifier)
      return p;
  return -1;
}

// The "--set NAME=VALUE" lines of vorlane align's output, by parameter; *args gets them as
// arguments, as they are printed.
std::map<int, double> SetLines(const std::string& out, std::vector<std::string>* args)
{
  std::map<int, double> sets;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.compare(0, 6, "--set ") != 0)
      continue;
    const size_t eq = line.find('=');
    sets[ParamOfIdentifier(line.substr(6, eq - 6))] = std::strtod(line.c_str() + eq + 1, nullptr);
    args->push_back("--set");
    args->push_back(line.substr(6));
  }
  return sets;
}

// The left channel of a render, and the frame and value of its largest magnitude.
struct Peak
{
  int64_t frame = -1;
  double value = 0.0;
};
Peak PeakOf(const Audio& a)
{
  Peak p;
  for (int64_t f = 0; f < a.Frames(); ++f)
    if (std::fabs(a.samples[size_t(f * a.channels)]) > std::fabs(p.value))
      p = {f, a.samples[size_t(f * a.channels)]};
  return p;
}

// How alike two renders' left channels are where they sound, as they stand: 1 when one is the
// other scaled, -1 when inverted, near 0 when they do not line up.
double Correlation(const Audio& a, const Audio& b)
{
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (int64_t f = 0; f < std::min(a.Frames(), b.Frames()); ++f)
  {
    const double x = a.samples[size_t(f * a.channels)], y = b.samples[size_t(f * b.channels)];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Samples of the recording (as long as the input: the render goes on into the tail) that differ
// from the render by more than rounding.
int64_t Mismatches(const Audio& got, const Audio& expected)
{
  int64_t bad = 0;
  for (size_t i = 0; i < got.samples.size(); ++i)
    bad += i >= expected.samples.size() || std::fabs(got.samples[i] - expected.samples[i]) > 1e-6f;
  return bad;
}

} // namespace

TEST(Lv2UiJalv, AnAltClickOnTheLaterSlotsDelayLinesThePairUpAsVorlaneAlignDoes)
{
  for (const char* tool : {"jalv.gtk3", "jalv", "jackd", "ecasound", "Xvfb", "xdotool", "xwd", "compare"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  // The far microphone's IR sounds 37 samples after the close one's, inverted, over the room's
  // bleed; both at the host's rate.
  vtest::WriteShiftedPair(dir, kRate, 37, true, "near.wav", "far.wav");
  const std::string nearIR = dir.File("near.wav"), farIR = dir.File("far.wav");
  const std::string session = dir.MakeDir("session");
  Host host(Plugin(lv2ports::kStereoURI), kRate);
  ASSERT_TRUE(host.Ok());
  host.SendFile(0, nearIR);
  host.SendFile(1, farIR);
  host.Settle();
  const std::vector<uint8_t> chunk = host.Chunk();
  ASSERT_TRUE(host.SaveState(session));
  const std::string state = dir.File("session.chunk");
  WriteBytes(state, chunk);

  const lv2test::Run align =
    lv2test::Vorlane({"align", nearIR, farIR, "--rate", std::to_string(kRate), "--state", state});
  ASSERT_EQ(0, align.status) << align.err;
  std::vector<std::string> setArgs;
  const std::map<int, double> sets = SetLines(align.out, &setArgs);
  ASSERT_EQ(3u, sets.size()) << align.out;
  ASSERT_GT(sets.at(kDelay1), 0.0) << "slot 1 plays the earlier IR and waits";
  ASSERT_EQ(0.0, sets.at(kDelay2));
  ASSERT_EQ(1.0, sets.at(kPhase2)) << "the far microphone's IR is inverted";
  const auto withSets = [&](std::vector<std::string> args) {
    args.insert(args.end(), setArgs.begin(), setArgs.end());
    return args;
  };
  // The same session with align's settings, as a host writing them to the ports holds it.
  for (const auto& set : sets)
    host.SetParam(set.first, float(set.second));
  host.Settle();
  const std::vector<uint8_t> alignedChunk = host.Chunk();

  // What the window shows before the click and once aligned: the processor's own editor at the
  // host's rate (its latency text depends on it) holding each session.
  const auto screenshot = [&](const std::vector<uint8_t>& bytes, const std::string& png) {
    std::unique_ptr<::Vorlane> plug(MakePlug());
    plug->HostActivate(kRate, 0);
    plug->HostInitialize();
    ByteChunk restored(bytes.data(), int(bytes.size()));
    ASSERT_GT(plug->HostSetState(&restored), 0);
    plug->AttachGraphics(BuildEditor(plug.get()));
    plug->GetGUI()->DrawAll();
    ASSERT_TRUE(plug->GetGUI()->WritePNG(png.c_str()));
  };
  const std::string before = dir.Path() + "/before.png";
  const std::string after = dir.Path() + "/after.png";
  screenshot(chunk, before);
  screenshot(alignedChunk, after);
  ASSERT_NE(0, Program("cmp", {"-s", before, after}).status) << "the alignment must show";

  int x = 0, y = 0;
  ControlCentre(kDelay2, &x, &y);
  // As a hand clicks: the pointer moves a little while the button is down.
  const std::string actions = "keydown alt\nmousemove " + std::to_string(x) + " " +
                              std::to_string(y) + " mousedown 1 mousemove " + std::to_string(x) +
                              " " + std::to_string(y - 2) + " mouseup 1\nkeyup alt";
  const std::string out = dir.Path() + "/run";
  const lv2test::Run run =
    Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after},
            {"LV2_PATH=" VORLANE_LV2_DIR, "JALV_ARGS=-l " + session, "UI_ACTIONS=" + actions,
             "RATE=" + std::to_string(kRate)});
  ASSERT_EQ(0, run.status) << run.out << run.err;

  // Every port as the session had it, but for align's settings; the ports hold the editor's
  // units.
  const std::string saved = out + "/state/state.ttl";
  for (int p = kNumSlots; p < kNumParams; ++p)
  {
    if (lv2ports::KindOfParam(p) == lv2ports::PortKind::Trigger)
      continue;
    const double port = SavedPortValue(saved, lv2ports::SymbolOfParam(p));
    const auto set = sets.find(p);
    if (set == sets.end())
      EXPECT_EQ(float(port), ToPortValue(p, ChunkValue(chunk, p))) << GetParamSpec(p).identifier;
    else
      EXPECT_NEAR(FromPortValue(p, float(port)), set->second, 1e-6) << GetParamSpec(p).identifier;
  }

  // jalv plays the session it saved as vorlane render plays the session with align's settings:
  // one click through both slots.
  std::vector<double> click(size_t(2 * kRate), 0.0);
  click[size_t(2 * 14400)] = click[size_t(2 * 14400 + 1)] = 0.25;
  const std::string in = dir.Write("click.wav", vtest::WavFile(32, 2, kRate, click, true));
  const std::string expectedPath = dir.File("aligned-cli.wav");
  lv2test::Run ref = lv2test::Vorlane(withSets({"render", in, expectedPath, "--state", state}));
  ASSERT_EQ(0, ref.status) << ref.err;
  Audio expected;
  ASSERT_TRUE(ReadWav(expectedPath, &expected));
  const std::string jalvPath = dir.File("aligned-jalv.wav");
  int64_t bad = -1;
  for (int attempt = 0; attempt < 5 && bad != 0; ++attempt)
  {
    const lv2test::Run jalv =
      Program("bash", {kRenderScript, in, jalvPath, lv2ports::kStereoURI, "-l", out + "/state"},
              {"LV2_PATH=" VORLANE_LV2_DIR, "PERIOD=256", "RATE=" + std::to_string(kRate)});
    ASSERT_EQ(jalv.status, 0) << jalv.out << jalv.err;
    Audio got;
    ASSERT_TRUE(ReadWav(jalvPath, &got));
    ASSERT_EQ(got.Frames(), int64_t(click.size() / 2));
    bad = Mismatches(got, expected);
    if (bad)
      std::fprintf(stderr, "jalv attempt %d: %lld samples differ\n", attempt + 1, static_cast<long long>(bad));
  }
  EXPECT_EQ(bad, 0);

  // Aligned, each slot alone plays the same sound at the same time, the same way up.
  Audio slot[2];
  for (int s = 0; s < 2; ++s)
  {
    const std::string path = dir.File("slot" + std::to_string(s + 1) + ".wav");
    ref = lv2test::Vorlane(withSets({"render", in, path, "--state", state, "--set",
                            std::string(GetParamSpec(kBypass1 + 1 - s).identifier) + "=0"}));
    ASSERT_EQ(0, ref.status) << ref.err;
    ASSERT_TRUE(ReadWav(path, &slot[s]));
  }
  ASSERT_NE(slot[0].samples, slot[1].samples) << "one slot each";
  const Peak p1 = PeakOf(slot[0]), p2 = PeakOf(slot[1]), both = PeakOf(expected);
  EXPECT_EQ(p1.frame, p2.frame);
  EXPECT_GT(p1.value * p2.value, 0.0);
  EXPECT_GT(Correlation(slot[0], slot[1]), 0.95);
  // So the pair adds up where it sounds.
  EXPECT_EQ(both.frame, p1.frame);
  EXPECT_NEAR(both.value, p1.value + p2.value, 1e-4);
}
