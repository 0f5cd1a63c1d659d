// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane plot: what a render with the same options would do to a sound, as pictures. Every
// curve is measured by rendering an impulse through the processor itself, never a model of it,
// so the picture cannot drift from the sound: the mix on a processor set up exactly as render
// sets one up, each slot on a fresh one in that one's state with every other slot switched off,
// and each slot's IR on a fresh one where the slot passes its IR unchanged (filters off, no
// delay, centred, unit gain).

#include "cli/Cli.h"
#include "cli/Plot.h"

#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace cli {
namespace {

constexpr int kDefaultRate = 44100;
constexpr int kHostBuffer = 512;
// A slot's volume glides to its setting by 0.1 % a frame; after this many frames it is there to
// double precision, so the impulse meets the settled gains of a running render.
constexpr int64_t kSettleFrames = 40000;
// The longest IR a slot keeps is under 8192 samples at any rate.
constexpr int64_t kLongestIR = 8192;
// Points on the frequency axis: 48 an octave from 20 Hz, then the Nyquist frequency.
constexpr double kLowestHz = 20.0;
constexpr double kPointsPerOctave = 48.0;
// Samples below this part of a response's peak add nothing a plot can show.
constexpr double kNegligible = 1e-10;
// A response that stays that small for this many frames has rung out.
constexpr int64_t kRungOut = 4096;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMinSide = 240;
constexpr int kMaxSide = 8192;

struct PlotOptions
{
  std::string png;
  std::string csv; // empty: none
  std::string saveState; // empty: none
  HostOptions host;
  int rate = 0; // 0: the default
  PlotWhat what = PlotWhat::Response;
  int width = 1200;
  int height = 700;
};

bool ParseSide(const std::string& text, int* side)
{
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *side = std::atoi(text.c_str());
  return *side >= kMinSide && *side <= kMaxSide;
}

bool ParsePlotOptions(int argc, char** argv, PlotOptions* o, std::string* error)
{
  // The options that render knows mean here what they mean there, so render's own parser reads
  // them; its INPUT and OUTPUT get stand-ins.
  std::vector<std::string> forwarded = {"-", "-"};
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i)
  {
    const std::string word = argv[i];
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0)
    {
      positional.push_back(word);
      continue;
    }
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    if (name == "--allow-missing-ir")
    {
      forwarded.push_back(word);
      continue;
    }
    if (name != "--state" && name != "--ir" && name != "--set" && name != "--rate" &&
        name != "--save-state" && name != "--what" && name != "--size" && name != "--csv")
    {
      *error = "plot: unknown option " + name;
      return false;
    }
    std::string value;
    if (!OptionValue(argc, argv, &i, &value, error))
      return false;

    if (name == "--what")
    {
      if (value == "response")
        o->what = PlotWhat::Response;
      else if (value == "ir")
        o->what = PlotWhat::Ir;
      else if (value == "both")
        o->what = PlotWhat::Both;
      else
      {
        *error = "--what takes response, ir or both, not '" + value + "'";
        return false;
      }
    }
    else if (name == "--size")
    {
      const size_t x = value.find('x');
      if (x == std::string::npos || !ParseSide(value.substr(0, x), &o->width) ||
          !ParseSide(value.substr(x + 1), &o->height))
      {
        *error = "--size takes WIDTHxHEIGHT in pixels, each from " + std::to_string(kMinSide) +
                 " to " + std::to_string(kMaxSide) + ", not '" + value + "'";
        return false;
      }
    }
    else if (name == "--csv")
    {
      if (value.empty())
      {
        *error = "--csv needs a file name";
        return false;
      }
      o->csv = value;
    }
    else
    {
      forwarded.push_back(name);
      forwarded.push_back(value);
    }
  }
  if (positional.size() != 1 || positional[0].empty())
  {
    *error = CommandUsage("plot");
    return false;
  }
  o->png = positional[0];

  std::vector<char*> words;
  for (std::string& w : forwarded)
    words.push_back(&w[0]);
  RenderOptions render;
  if (!ParseRenderOptions(static_cast<int>(words.size()), words.data(), &render, error))
    return false;
  o->host = render.host;
  o->rate = render.rate;
  o->saveState = render.saveState;
  return true;
}

std::vector<NamedFile> Writes(const PlotOptions& o)
{
  std::vector<NamedFile> writes = {{o.png, "OUT.png", false}};
  if (!o.csv.empty())
    writes.push_back({o.csv, "--csv", false});
  if (!o.saveState.empty())
    writes.push_back({o.saveState, "--save-state", true});
  return writes;
}

// ---- Measuring ---------------------------------------------------------------------------------

// What the processor would say about its files was said by the first one, on the terminal.
ProcessorListener sQuietHost;

struct ParamValue
{
  int index;
  double value;
};

// A fresh processor in the state of the one the user's options set up, then extra host
// parameter sets. The state holds every parameter and slot file, so it sounds as that one does,
// and what the options said about the files (warnings, refusals) is not said again.
std::unique_ptr<Processor> OpenLike(const std::vector<uint8_t>& state, int rate,
                                    const std::vector<ParamValue>& extra, std::string* error)
{
  std::unique_ptr<Processor> plug = OpenProcessor(rate, kHostBuffer);
  if (!plug)
  {
    *error = "the processor could not be created";
    return nullptr;
  }
  plug->SetListener(&sQuietHost);
  if (!plug->RestoreState(state))
  {
    *error = "the processor refused its own state";
    return nullptr;
  }
  for (const ParamValue& p : extra)
    plug->SetParam(p.index, p.value);
  plug->WaitForPendingLoads();
  return plug;
}

struct Outputs
{
  std::vector<double> left, right; // from the frame of the impulse on
};

// Silence until the gains have settled, then one frame of 1.0 on both inputs (a mono source on
// a stereo bus), then silence, in host buffers: at least minFrames from the impulse on, then on
// until the outputs have rung out (or maxFrames).
Outputs RenderImpulse(Processor* plug, int64_t minFrames, int64_t maxFrames)
{
  Outputs got;
  std::vector<double> inL(kHostBuffer), inR(kHostBuffer), outL(kHostBuffer), outR(kHostBuffer);
  double* ins[2] = {inL.data(), inR.data()};
  double* outs[2] = {outL.data(), outR.data()};
  double peak = 0.0;
  int64_t quiet = 0; // frames in a row below what a plot can show
  for (int64_t pos = 0;;)
  {
    const int64_t done = pos - kSettleFrames; // frames kept so far
    if (done >= maxFrames || (done >= minFrames && quiet >= kRungOut))
      break;
    const int n = int(done < 0 ? std::min<int64_t>(kHostBuffer, -done) : kHostBuffer);
    for (int i = 0; i < n; ++i)
      inL[size_t(i)] = inR[size_t(i)] = pos + i == kSettleFrames ? 1.0 : 0.0;
    plug->Process(ins, outs, n);
    for (int i = 0; i < n && pos + i - kSettleFrames < maxFrames; ++i)
      if (pos + i >= kSettleFrames)
      {
        const double l = outL[size_t(i)], r = outR[size_t(i)];
        got.left.push_back(l);
        got.right.push_back(r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
        quiet = std::max(std::fabs(l), std::fabs(r)) <= peak * kNegligible ? quiet + 1 : 0;
      }
    pos += n;
  }
  return got;
}

double Energy(const std::vector<double>& h)
{
  double e = 0.0;
  for (double v : h)
    e += v * v;
  return e;
}

// The response without its trailing part that is too small to matter.
size_t UsefulLength(const std::vector<double>& h)
{
  double peak = 0.0;
  for (double v : h)
    peak = std::max(peak, std::fabs(v));
  size_t n = h.size();
  while (n > 0 && std::fabs(h[n - 1]) <= peak * kNegligible)
    --n;
  return n;
}

std::vector<double> LogFrequencies(double rate)
{
  std::vector<double> f;
  const double nyquist = rate / 2.0;
  for (int k = 0;; ++k)
  {
    const double hz = kLowestHz * std::pow(2.0, k / kPointsPerOctave);
    if (hz >= nyquist * (1.0 - 1e-9))
      break;
    f.push_back(hz);
  }
  f.push_back(nyquist);
  return f;
}

// |H(f)| in dB at each frequency, by the transform of the response at exactly those
// frequencies.
std::vector<double> MagnitudeDb(const std::vector<double>& h, const std::vector<double>& hz,
                                double rate)
{
  const size_t n = UsefulLength(h);
  std::vector<double> db(hz.size(), -std::numeric_limits<double>::infinity());
  for (size_t k = 0; k < hz.size(); ++k)
  {
    const double w = -2.0 * kPi * hz[k] / rate;
    const std::complex<double> step = std::polar(1.0, w);
    std::complex<double> sum = 0.0, turn = 1.0;
    for (size_t i = 0; i < n; ++i)
    {
      // The rotating phasor drifts; it is set exactly again now and then.
      if ((i & 4095) == 0)
        turn = std::polar(1.0, w * double(i));
      sum += h[i] * turn;
      turn *= step;
    }
    const double magnitude = std::abs(sum);
    if (magnitude > 0.0)
      db[k] = 20.0 * std::log10(magnitude);
  }
  return db;
}

std::string BaseName(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool On(Processor& plug, int index)
{
  return static_cast<float>(plug.Param(index)) >= 0.5f;
}

struct SlotInfo
{
  int slot;         // 0..5
  std::string file; // the file name, empty without one
};

// What a slot says in the legend: its number and its file.
std::string SlotLabel(const SlotInfo& s)
{
  return std::to_string(s.slot + 1) + "  " + (s.file.empty() ? std::string("(no file)") : s.file);
}

// Why a slot that is on is not heard, as far as its settings tell.
std::string SilenceReason(Processor& plug, const SlotInfo& s)
{
  if (s.file.empty())
    return "silent";
  for (int o = 0; o < kNumSlots; ++o)
    if (On(plug, kSolo1 + o))
      return "silent: another slot is soloed";
  return "silent";
}

std::vector<ParamValue> OnlySlot(int s)
{
  std::vector<ParamValue> sets;
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      sets.push_back({kBypass1 + o, 0.0});
  return sets;
}

// Every slot's IR is through within the latency, the longest delay and the longest IR; the
// filters ring on a little, the lowest high-pass for well under a second.
int64_t ResponseFrames(const Processor& plug, int rate)
{
  return int64_t(plug.Latency()) + int64_t(std::ceil(rate * 0.005)) + kLongestIR;
}

// The slot as heard: the mix of a processor where every other slot is switched off.
bool MeasureSlot(const std::vector<uint8_t>& state, int rate, Processor& plug, const SlotInfo& s,
                 const std::vector<double>& hz, PlotCurve* curve, std::string* error)
{
  std::unique_ptr<Processor> alone = OpenLike(state, rate, OnlySlot(s.slot), error);
  if (!alone)
    return false;
  const int64_t frames = ResponseFrames(*alone, rate);
  const Outputs out = RenderImpulse(alone.get(), frames, frames + 2 * int64_t(rate));
  curve->label = SlotLabel(s);
  curve->column = "slot" + std::to_string(s.slot + 1) + "_db";
  curve->style = s.slot;
  // A pan only ever takes gain from one side, so the louder side is the slot as heard.
  const double eL = Energy(out.left), eR = Energy(out.right);
  curve->silent = eL == 0.0 && eR == 0.0;
  if (curve->silent)
  {
    curve->note = SilenceReason(plug, s);
    curve->y.assign(hz.size(), -std::numeric_limits<double>::infinity());
  }
  else
    curve->y = MagnitudeDb(eL >= eR ? out.left : out.right, hz, rate);
  return true;
}

std::string ResponseTitle(int rate)
{
  char title[160];
  std::snprintf(title, sizeof title, "Magnitude response, one impulse on both inputs, %g kHz",
                rate / 1000.0);
  return title;
}

bool MeasureResponse(const std::vector<uint8_t>& state, int rate, Processor* plug,
                     const std::vector<SlotInfo>& slots, PlotPanel* panel, std::string* error)
{
  const int64_t frames = ResponseFrames(*plug, rate);
  const int64_t longest = frames + 2 * int64_t(rate);
  panel->x = LogFrequencies(rate);
  panel->xColumn = "frequency_hz";
  const bool globalOn = On(*plug, kGlobalBypass);
  if (!globalOn)
    panel->notes.push_back("Global Bypass is off: the input passes unchanged");

  if (globalOn)
    for (const SlotInfo& s : slots)
    {
      PlotCurve curve;
      if (!MeasureSlot(state, rate, *plug, s, panel->x, &curve, error))
        return false;
      panel->curves.push_back(std::move(curve));
    }

  const Outputs mix = RenderImpulse(plug, frames, longest);
  const struct { const char* label; const char* column; int style; const std::vector<double>* h; }
  sides[] = {{"Mix left", "left_db", kMixLeftStyle, &mix.left},
             {"Mix right", "right_db", kMixRightStyle, &mix.right}};
  for (const auto& side : sides)
  {
    PlotCurve curve;
    curve.label = side.label;
    curve.column = side.column;
    curve.style = side.style;
    curve.silent = Energy(*side.h) == 0.0;
    if (curve.silent)
      curve.note = "silent";
    curve.y = MagnitudeDb(*side.h, panel->x, rate);
    panel->curves.push_back(std::move(curve));
  }
  panel->title = ResponseTitle(rate);
  return true;
}

bool MeasureIRs(const std::vector<uint8_t>& state, int rate, const std::vector<SlotInfo>& slots,
                PlotPanel* panel, std::string* error)
{
  panel->xColumn = "time_ms";
  // The scale is the IR's own: each is normalised to a spectral peak of 1, so a cabinet's samples
  // stay well below 1.
  panel->title = "IRs as loaded (resampled, trimmed), amplitude at a spectral peak of 1";
  std::vector<std::vector<double>> irs;
  std::vector<const SlotInfo*> shown;
  size_t longest = 0;
  for (const SlotInfo& s : slots)
  {
    if (s.file.empty())
    {
      panel->notes.push_back("slot " + std::to_string(s.slot + 1) + ": no file");
      continue;
    }
    // The slot alone, heard whatever the solos say, with nothing of its own on the IR: no
    // filters, no delay, centred, in phase, and a mix gain of 5 x Output x Volume = 1.
    std::vector<ParamValue> sets = OnlySlot(s.slot);
    const int k = s.slot;
    sets.insert(sets.end(), {{kGlobalBypass, 1.0}, {kSolo1 + k, 1.0}, {kHPF1 + k, 0.0},
                             {kLPF1 + k, 1.0}, {kDelay1 + k, 0.0}, {kPan1 + k, 0.5},
                             {kPhase1 + k, 0.0}, {kVolume1 + k, 1.0}, {kOutput, 0.2}});
    std::unique_ptr<Processor> alone = OpenLike(state, rate, sets, error);
    if (!alone)
      return false;
    const int64_t latency = alone->Latency();
    Outputs out = RenderImpulse(alone.get(), latency + kLongestIR, latency + kLongestIR);
    std::vector<double> ir(out.left.begin() + latency, out.left.end());
    ir.resize(UsefulLength(ir));
    longest = std::max(longest, ir.size());
    irs.push_back(std::move(ir));
    shown.push_back(&s);
  }
  for (size_t i = 0; i < longest; ++i)
    panel->x.push_back(1000.0 * double(i) / rate);
  for (size_t c = 0; c < irs.size(); ++c)
  {
    PlotCurve curve;
    curve.label = SlotLabel(*shown[c]);
    curve.column = "slot" + std::to_string(shown[c]->slot + 1);
    curve.style = shown[c]->slot;
    curve.y = irs[c];
    curve.y.resize(longest, 0.0);
    curve.silent = irs[c].empty();
    if (curve.silent)
      curve.note = "silent";
    panel->curves.push_back(std::move(curve));
  }
  return true;
}

std::string Number(double v)
{
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

void AppendTable(const PlotPanel& panel, std::string* csv)
{
  *csv += panel.xColumn;
  for (const PlotCurve& c : panel.curves)
    *csv += "," + c.column;
  *csv += "\n";
  for (size_t i = 0; i < panel.x.size(); ++i)
  {
    *csv += Number(panel.x[i]);
    for (const PlotCurve& c : panel.curves)
      *csv += "," + Number(c.y[i]);
    *csv += "\n";
  }
}

} // namespace

void StartResponsePanel(int rate, PlotPanel* panel)
{
  panel->x = LogFrequencies(rate);
  panel->xColumn = "frequency_hz";
  panel->title = ResponseTitle(rate);
}

bool MeasureSlotResponse(Processor* plug, int slot, const std::string& label, int style,
                         PlotPanel* panel, std::string* error)
{
  const std::vector<uint8_t> state = plug->SaveState();
  const int rate = static_cast<int>(plug->Rate());
  PlotCurve curve;
  if (!MeasureSlot(state, rate, *plug, {slot, BaseName(SlotPaths(plug)[size_t(slot)])},
                   panel->x, &curve, error))
    return false;
  curve.label = label;
  curve.column = "ir" + std::to_string(panel->curves.size() + 1) + "_db";
  curve.style = style;
  panel->curves.push_back(std::move(curve));
  return true;
}

std::string PlotCsv(const PlotFigure& figure)
{
  std::string csv;
  if (figure.what != PlotWhat::Ir)
    AppendTable(figure.response, &csv);
  if (figure.what == PlotWhat::Both)
    csv += "\n";
  if (figure.what != PlotWhat::Response)
    AppendTable(figure.ir, &csv);
  return csv;
}

int RunPlot(int argc, char** argv)
{
  PlotOptions o;
  std::string error;
  if (!ParsePlotOptions(argc, argv, &o, &error))
    return Fail(error);

  // Names that cannot be written fail before any work.
  if (!CheckWriteTargets(Writes(o), {}, &error))
    return Fail(error);
  const int rate = o.rate > 0 ? o.rate : kDefaultRate;
  std::unique_ptr<Processor> plug = OpenProcessor(rate, kHostBuffer);
  if (!plug)
    return Fail("the processor could not be created");
  if (!ApplyHostOptions(plug.get(), o.host, &error))
    return Fail(error);
  if (!CheckWriteTargets(Writes(o), FilesRead(plug.get(), o.host, ""), &error))
    return Fail(error);
  WarnLongIRs(plug.get());
  const std::vector<uint8_t> state = plug->SaveState();

  // The slots that are on, as the host sees them.
  std::vector<SlotInfo> slots;
  const std::vector<std::string> paths = SlotPaths(plug.get());
  for (int s = 0; s < kNumSlots; ++s)
    if (On(*plug, kBypass1 + s))
      slots.push_back({s, BaseName(paths[size_t(s)])});

  PlotFigure figure;
  figure.width = o.width;
  figure.height = o.height;
  figure.rate = rate;
  figure.what = o.what;
  if (o.what != PlotWhat::Response && !MeasureIRs(state, rate, slots, &figure.ir, &error))
    return Fail(error);
  // Last: it renders on the processor itself.
  if (o.what != PlotWhat::Ir &&
      !MeasureResponse(state, rate, plug.get(), slots, &figure.response, &error))
    return Fail(error);

  std::vector<uint8_t> png;
  if (!DrawPlot(figure, &png, &error))
    return Fail(error);
  TempFile pngFile;
  if (!pngFile.Create(o.png, &error) || !pngFile.Write(png, &error))
    return Fail("OUT.png: " + error);
  TempFile csvFile;
  if (!o.csv.empty())
  {
    const std::string text = PlotCsv(figure);
    if (!csvFile.Create(o.csv, &error) ||
        !csvFile.Write(std::vector<uint8_t>(text.begin(), text.end()), &error))
      return Fail("--csv: " + error);
  }
  TempFile stateFile;
  if (!o.saveState.empty())
  {
    std::vector<uint8_t> bytes;
    if (!SaveStateBytes(plug.get(), o.saveState, &bytes, &error))
      return Fail(error);
    if (!stateFile.Create(o.saveState, &error) || !stateFile.Write(bytes, &error))
      return Fail("--save-state: " + error);
  }
  if (!pngFile.Commit(&error))
    return Fail(error);
  if (!o.csv.empty() && !csvFile.Commit(&error))
    return Fail("--csv: " + error);
  if (!o.saveState.empty() && !stateFile.Commit(&error))
    return Fail("--save-state: " + error);

  const size_t heard = HeardSlots(plug.get()).size();
  std::printf("%s: %d x %d, %zu slot%s heard at %d Hz\n", o.png.c_str(), o.width, o.height, heard,
              heard == 1 ? "" : "s", rate);
  return 0;
}

} // namespace cli
