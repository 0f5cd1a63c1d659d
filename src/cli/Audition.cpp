// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane audition: one input through many IRs in a row, a shoot-out in one file. Each part is
// what render writes with the same options and `--ir SLOT=IR` added last, its default tail
// included; silence of the gap's length stands between two parts. Loudness is measured to
// EBU R128 by libebur128.

#include "cli/Plot.h"
#include "cli/RenderLoop.h"

#include "irfiles/LoadIR.h"
#include "params/Texts.h"

#include <ebur128.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace cli {
namespace {

constexpr double kLongestGap = 3600.0;

struct AuditionOptions
{
  RenderOptions render; // input, output and render's options
  std::vector<std::string> irs; // as given: one folder, or IR files
  int slot = 1;
  double gap = 1.0;
  bool matchLoudness = false;
  std::string csv;  // empty: none
  std::string plot; // empty: none
};

bool ParseAuditionOptions(int argc, char** argv, AuditionOptions* o, std::string* error)
{
  // Render's own options mean what they mean there, so render's parser reads them, with INPUT
  // and OUTPUT; the IRs and audition's options are taken out first.
  std::vector<std::string> forwarded, positional;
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
    if (name == "--tail" || name == "--save-state")
    {
      *error = "audition: " + name + " is render's only (each part has render's default tail)";
      if (name == "--save-state")
        *error = "audition: --save-state is render's only (every part has a state of its own)";
      return false;
    }
    if (name == "--match-loudness")
    {
      if (eq != std::string::npos)
      {
        *error = "--match-loudness takes no value";
        return false;
      }
      o->matchLoudness = true;
      continue;
    }
    if (name != "--slot" && name != "--gap" && name != "--csv" && name != "--plot")
    {
      forwarded.push_back(word);
      // Render's options with a value bring it along, so it is not taken for an IR.
      if (eq == std::string::npos && name != "--progress" && name != "--allow-missing-ir" &&
          i + 1 < argc)
        forwarded.push_back(argv[++i]);
      continue;
    }
    std::string value;
    if (!OptionValue(argc, argv, &i, &value, error))
      return false;
    if (name == "--slot")
    {
      if (value.size() != 1 || value[0] < '1' || value[0] > '0' + kNumSlots)
      {
        *error = "--slot takes a slot from 1 to 6, not '" + value + "'";
        return false;
      }
      o->slot = value[0] - '0';
    }
    else if (name == "--gap")
    {
      char* end = nullptr;
      const double gap = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(gap >= 0.0 && gap <= kLongestGap))
      {
        *error = "--gap takes seconds from 0 to 3600, not '" + value + "'";
        return false;
      }
      o->gap = gap;
    }
    else if (value.empty())
    {
      *error = name + " needs a file name";
      return false;
    }
    else
      (name == "--csv" ? o->csv : o->plot) = value;
  }
  if (positional.size() < 3)
  {
    *error = CommandUsage("audition");
    return false;
  }
  o->irs.assign(positional.begin() + 2, positional.end());
  std::vector<std::string> words = {positional[0], positional[1]};
  words.insert(words.end(), forwarded.begin(), forwarded.end());
  std::vector<char*> argvRender;
  for (std::string& w : words)
    argvRender.push_back(&w[0]);
  if (!ParseRenderOptions(static_cast<int>(argvRender.size()), argvRender.data(), &o->render,
                          error))
  {
    // Render's usage line would send the user to the wrong command.
    if (error->compare(0, 6, "usage:") == 0)
      *error = CommandUsage("audition");
    else if (error->compare(0, 8, "render: ") == 0)
      *error = "audition: " + error->substr(8);
    return false;
  }
  return true;
}

bool IsFolder(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct IRName
{
  std::string path;  // absolute
  std::string shown; // in messages and the list: as given, or a folder's entry name
};

// The IRs to audition: a folder's WAV files in the order a slot steps through them, or the files
// as given.
bool ListIRs(const std::vector<std::string>& given, std::vector<IRName>* irs, std::string* error)
{
  if (given.size() == 1 && IsFolder(given[0]))
  {
    std::string folder = AbsolutePath(given[0]);
    if (folder.back() != '/')
      folder += '/';
    std::vector<std::string> names;
    int unused = -1;
    if (!ListWavFiles(folder, "", &names, &unused))
    {
      *error = "cannot read the folder " + given[0];
      return false;
    }
    if (names.empty())
    {
      *error = "the folder " + given[0] + " holds no .wav file";
      return false;
    }
    for (const std::string& name : names)
      irs->push_back({folder + name, name});
    return true;
  }
  for (const std::string& path : given)
  {
    if (path.empty() || IsFolder(path))
    {
      *error = "audition takes one FOLDER or IR files, not the folder '" + path + "' among them";
      return false;
    }
    irs->push_back({AbsolutePath(path), path});
  }
  return true;
}

std::string Number(double v, const char* format)
{
  if (std::isinf(v))
    return v < 0 ? "-inf" : "inf";
  if (std::isnan(v))
    return "nan";
  char text[40];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text)
{
  if (text.find_first_of(",\"\n\r") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (const char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

struct PartRow
{
  std::string file;
  bool skipped = false;
  std::string why; // when skipped
  double start = 0.0, length = 0.0; // seconds
  double loudness = 0.0;            // LUFS, as written
  double peak = 0.0;                // sample peak as written, dBFS
  double gainDb = 0.0;
};

// The integrated loudness of stereo frames, fed a buffer at a time.
class LoudnessMeter
{
public:
  explicit LoudnessMeter(int rate)
    : mState(ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I)) {}
  ~LoudnessMeter()
  {
    if (mState)
      ebur128_destroy(&mState);
  }
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  void Add(const double* frames, int count)
  {
    mOk = mOk && mState && ebur128_add_frames_double(mState, frames, size_t(count)) ==
                             EBUR128_SUCCESS;
  }
  // LUFS; -inf for a part too quiet to measure.
  bool Integrated(double* lufs, std::string* error) const
  {
    if (mOk && mState && ebur128_loudness_global(mState, lufs) == EBUR128_SUCCESS)
      return true;
    *error = "the loudness meter failed";
    return false;
  }

private:
  ebur128_state* mState;
  bool mOk = true;
};

// What the processor says about its files it said once, for the first render of a part.
ProcessorListener sQuietHost;

// A processor set up as render sets one up for host; null, with error set, when the options fail.
// Every processor audition drives comes from here.
std::unique_ptr<Processor> Prepared(int rate, int buffer, const HostOptions& host, bool quiet,
                                  std::string* error, std::string* refused = nullptr)
{
  std::unique_ptr<Processor> plug = OpenProcessor(rate, buffer);
  if (!plug)
  {
    *error = "the processor could not be created";
    return nullptr;
  }
  if (quiet)
    plug->SetListener(&sQuietHost);
  if (!ApplyHostOptions(plug.get(), host, error))
  {
    // Why the slot refused the last IR given to it, as the processor decided it.
    if (refused && !host.irs.empty())
      *refused = plug->RefusedFor(host.irs.back().slot - 1);
    return nullptr;
  }
  return plug;
}

} // namespace

int RunAudition(int argc, char** argv)
{
  AuditionOptions o;
  std::string error;
  if (!ParseAuditionOptions(argc, argv, &o, &error))
    return Fail(error);
  const RenderOptions& r = o.render;
  std::vector<IRName> irs;
  if (!ListIRs(o.irs, &irs, &error))
    return Fail(error);

  SndFile input;
  SF_INFO inInfo = {};
  if (!OpenInput(r.input, r.rate, &input, &inInfo, &error))
    return Fail(error);
  std::vector<NamedFile> writes = {{r.output, "OUTPUT", false}};
  if (!o.csv.empty())
    writes.push_back({o.csv, "--csv", false});
  if (!o.plot.empty())
    writes.push_back({o.plot, "--plot", false});
  std::vector<NamedFile> reads = {{r.input, "INPUT", false}};
  for (const IRName& ir : irs)
    reads.push_back({ir.path, "the IR file " + ir.shown, false});
  if (!CheckWriteTargets(writes, reads, &error))
    return Fail(error);

  // The options without the auditioned IR, once: what is wrong with them is wrong for every part.
  const int rate = r.rate > 0 ? r.rate : inInfo.samplerate;
  std::unique_ptr<Processor> base = Prepared(rate, r.buffer, r.host, false, &error);
  if (!base)
    return Fail(error);
  for (const NamedFile& f : FilesRead(base.get(), r.host, r.input))
    reads.push_back(f);
  if (!CheckWriteTargets(writes, reads, &error))
    return Fail(error);

  const int64_t inFrames = inInfo.frames;
  const int64_t partFrames = inFrames + DefaultTail(*base, rate);
  const int64_t gapFrames = static_cast<int64_t>(std::llround(o.gap * rate));
  const int64_t limit = kMaxWavDataBytes / (BytesPerSample(r.format) * 2);
  const int64_t most = int64_t(irs.size()) * partFrames + int64_t(irs.size() - 1) * gapFrames;
  if (most > limit)
    return Fail(std::to_string(most) + " frames do not fit in a WAV file (4 GiB); audition fewer "
                "IRs, a shorter input or gap, or use a smaller --format");
  base.reset();

  TempFile outFile;
  if (!outFile.Create(r.output, &error))
    return Fail("OUTPUT: " + error);
  SndFile output;
  if (!OpenOutput(outFile, r.output, rate, r.format, &output, &error))
    return Fail(error);
  const auto writeFrames = [&](const double* frames, int64_t n) {
    if (sf_writef_double(output.mFile, frames, n) == n)
      return true;
    error = "cannot write OUTPUT " + r.output + ": " + OneLine(sf_strerror(output.mFile));
    return false;
  };

  PlotPanel sheet;
  StartResponsePanel(rate, &sheet);
  char title[200];
  std::snprintf(title, sizeof title, "Magnitude response of slot %d with each IR, one impulse on "
                "both inputs, %g kHz", o.slot, rate / 1000.0);
  sheet.title = title;

  // Matched parts after the first render twice.
  const int64_t work = most + (o.matchLoudness ? int64_t(irs.size() - 1) * partFrames : 0);
  Progress progress(r.progress || isatty(STDERR_FILENO), work, rate, "auditioning");
  std::vector<PartRow> rows;
  std::vector<double> silence, scaled;
  int64_t written = 0, done = 0;
  int loaded = 0;
  double target = 0.0; // the first part's loudness
  RenderStats stats;
  for (const IRName& name : irs)
  {
    const std::string& ir = name.path;
    PartRow row;
    row.file = name.shown;
    HostOptions host = r.host;
    host.irs.push_back({o.slot, ir, name.shown});
    host.warned = true; // by the base processor
    std::string why, refused;
    std::unique_ptr<Processor> plug;
    if (IsReadableFile(ir, &why))
      plug = Prepared(rate, r.buffer, host, false, &why, &refused);
    if (!plug)
    {
      // The reader's own reason, where it has one, says more than the processor's refusal.
      const IRSamples tried = ReadIRSamples(ir, rate, FftSizeForRate(rate));
      if (IsReadableFile(ir, &row.why) && tried.status != IRLoadStatus::Loaded)
        row.why = tried.reason;
      else if (!refused.empty())
        row.why = refused;
      else if (row.why.empty())
        row.why = "it does not load";
      row.skipped = true;
      Warn("IR " + name.shown + " skipped: " + row.why);
      rows.push_back(row);
      done += partFrames * (o.matchLoudness && loaded > 0 ? 2 : 1) + gapFrames;
      progress.Update(done);
      continue;
    }

    // A part is written as it renders, measured on its way. One matched to the first part is
    // rendered once to be measured and once more with its gain, rather than held whole.
    double gain = 1.0;
    if (o.matchLoudness && loaded > 0)
    {
      LoudnessMeter meter(rate);
      const int64_t before = done;
      int64_t got = 0;
      const FrameSink measure = [&](const double* frames, int n, std::string*) {
        meter.Add(frames, n);
        got += n;
        progress.Update(before + got);
        return true;
      };
      double lufs = 0.0;
      if (!RenderThrough(plug.get(), input, inInfo, r.input, partFrames, r.buffer, r.format,
                         measure, nullptr, &stats, &error) ||
          !meter.Integrated(&lufs, &error))
        return Fail(error);
      done += partFrames;
      if (std::isfinite(target) && std::isfinite(lufs))
      {
        gain = std::pow(10.0, (target - lufs) / 20.0);
        plug = Prepared(rate, r.buffer, host, true, &error);
        if (!plug)
          return Fail(error);
      }
      else
        Warn("IR " + name.shown + ": " + (std::isfinite(lufs) ? "the first part" : "its part") +
             " is too quiet to measure; left as it is");
    }

    if (loaded > 0)
    {
      silence.assign(size_t(2 * gapFrames), 0.0);
      if (!writeFrames(silence.data(), gapFrames))
        return Fail(error);
      written += gapFrames;
      done += gapFrames;
    }
    row.start = double(written) / rate;
    row.length = double(partFrames) / rate;
    row.gainDb = 20.0 * std::log10(gain);

    LoudnessMeter meter(rate);
    double peak = 0.0;
    const int64_t before = done;
    int64_t got = 0;
    const FrameSink write = [&](const double* frames, int n, std::string* why) {
      const double* out = frames;
      if (gain != 1.0)
      {
        scaled.assign(frames, frames + 2 * n);
        for (double& v : scaled)
          v *= gain;
        out = scaled.data();
      }
      for (int i = 0; i < 2 * n; ++i)
        TakePeak(AsWritten(out[i], r.format), &peak);
      meter.Add(out, n);
      got += n;
      progress.Update(before + got);
      if (writeFrames(out, n))
        return true;
      *why = error;
      return false;
    };
    if (!RenderThrough(plug.get(), input, inInfo, r.input, partFrames, r.buffer, r.format, write,
                       nullptr, &stats, &error) ||
        !meter.Integrated(&row.loudness, &error))
      return Fail(error);
    done += partFrames;
    written += partFrames;
    if (loaded == 0)
      target = row.loudness;
    row.peak = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    ++loaded;

    if (!o.plot.empty())
    {
      const std::string label = std::to_string(rows.size() + 1) + "  " +
                                ir.substr(ir.find_last_of('/') + 1);

      if (!MeasureSlotResponse(plug.get(), o.slot - 1, label, (loaded - 1) % kNumSlots, &sheet,
                               &error))
        return Fail(error);
    }
    rows.push_back(row);
  }
  progress.Finish();

  if (loaded == 0)
    return Fail("none of the " + std::to_string(irs.size()) + " IRs loads; OUTPUT " + r.output +
                " not written");
  if (output.Close() != 0)
    return Fail("cannot write OUTPUT " + r.output);

  TempFile csvFile;
  if (!o.csv.empty())
  {
    std::string text = "index,file,start_s,length_s,integrated_lufs,sample_peak_dbfs,gain_db,"
                       "note\n";
    for (size_t i = 0; i < rows.size(); ++i)
    {
      const PartRow& row = rows[i];
      text += std::to_string(i + 1) + "," + CsvField(row.file) + ",";
      if (row.skipped)
        text += ",,,,," + CsvField("skipped: " + row.why);
      else
        text += Number(row.start, "%.6f") + "," + Number(row.length, "%.6f") + "," +
                Number(row.loudness, "%.2f") + "," + Number(row.peak, "%.2f") + "," +
                Number(row.gainDb, "%.2f") + ",";
      text += "\n";
    }
    if (!csvFile.Create(o.csv, &error) ||
        !csvFile.Write(std::vector<uint8_t>(text.begin(), text.end()), &error))
      return Fail("--csv: " + error);
  }
  TempFile plotFile;
  if (!o.plot.empty())
  {
    PlotFigure figure;
    figure.rate = rate;
    figure.what = PlotWhat::Response;
    figure.response = sheet;
    std::vector<uint8_t> png;
    if (!DrawPlot(figure, &png, &error))
      return Fail(error);
    if (!plotFile.Create(o.plot, &error) || !plotFile.Write(png, &error))
      return Fail("--plot: " + error);
  }

  if (!outFile.Commit(&error))
    return Fail(error);
  if (!o.csv.empty() && !csvFile.Commit(&error))
    return Fail("--csv: " + error);
  if (!o.plot.empty() && !plotFile.Commit(&error))
    return Fail("--plot: " + error);

  if (stats.nonFinite > 0)
    Warn("INPUT " + r.input + " holds samples that are not finite (NaN or infinity); the slots "
         "took them as silence");
  const size_t skipped = rows.size() - size_t(loaded);
  std::printf("%s: %d part%s", Escaped(r.output).c_str(), loaded, loaded == 1 ? "" : "s");
  if (skipped > 0)
    std::printf(" (%zu IR%s skipped)", skipped, skipped == 1 ? "" : "s");
  std::printf(", %.2f s at %d Hz\n", double(written) / rate, rate);
  return 0;
}

} // namespace cli
