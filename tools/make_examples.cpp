// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the example audio in examples/ from code: a dry, double-tracked guitar clip (one take
// on each channel) played by a plucked-string model, and a handful of loudspeaker-cabinet impulse responses built from resonant filters and
// a decaying envelope. Everything is deterministic (one seeded generator, no clock), so running
// it again rewrites the same files.
//
//   make_examples [FOLDER]      (default: examples)

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small generator of its own, so that the files do not depend on a library's distributions.
class Noise
{
public:
  explicit Noise(uint32_t seed) : mState(seed) {}
  double Next() // -1 .. 1
  {
    mState ^= mState << 13;
    mState ^= mState >> 17;
    mState ^= mState << 5;
    return double(mState) / 2147483648.0 - 1.0;
  }

private:
  uint32_t mState;
};

// Second-order sections from the well-known cookbook formulas.
struct Biquad
{
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  static Biquad Make(double b0, double b1, double b2, double a0, double a1, double a2)
  {
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
  }
  static Biquad LowPass(double fs, double f, double Q)
  {
    const double w = 2 * kPi * f / fs, c = std::cos(w), a = std::sin(w) / (2 * Q);
    return Make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
  }
  static Biquad HighPass(double fs, double f, double Q)
  {
    const double w = 2 * kPi * f / fs, c = std::cos(w), a = std::sin(w) / (2 * Q);
    return Make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
  }
  static Biquad Peak(double fs, double f, double Q, double gainDb)
  {
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = 2 * kPi * f / fs, c = std::cos(w), a = std::sin(w) / (2 * Q);
    return Make(1 + a * A, -2 * c, 1 - a * A, 1 + a / A, -2 * c, 1 - a / A);
  }

  double Run(double x)
  {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct Resonance
{
  double freq, q, gainDb;
};

struct CabinetShape
{
  double highPass;   // Hz, where the cabinet's low end falls away
  double lowPass;    // Hz, where the speaker's cone stops following
  double decayMs;    // time constant of the envelope
  double reflection; // level of one early reflection from the floor, 0..1
  double reflectionMs;
  std::vector<Resonance> resonances;
};

void NormalisePeak(std::vector<double>& x, double peak)
{
  double m = 0;
  for (double v : x)
    m = std::max(m, std::fabs(v));
  if (m > 0)
    for (double& v : x)
      v *= peak / m;
}

// An impulse and a short burst of noise through the cabinet's filters, shaped by its decay.
std::vector<double> CabinetIR(const CabinetShape& shape, double fs, int frames, uint32_t seed)
{
  Noise noise(seed);
  std::vector<double> x(static_cast<size_t>(frames), 0.0);
  const int predelay = 6; // the microphone sits a little in front of the cone
  const int reflectAt = predelay + static_cast<int>(shape.reflectionMs * 0.001 * fs);
  for (int i = predelay; i < frames; ++i)
  {
    const double t = (i - predelay) / fs;
    double v = i == predelay ? 1.0 : 0.0;
    v += 0.3 * noise.Next() * std::exp(-t / 0.0015);
    if (i == reflectAt)
      v += shape.reflection;
    x[size_t(i)] = v;
  }

  std::vector<Biquad> chain = {Biquad::HighPass(fs, shape.highPass, 0.707),
                               Biquad::LowPass(fs, shape.lowPass, 0.9),
                               Biquad::LowPass(fs, shape.lowPass * 1.4, 0.6)};
  for (const Resonance& r : shape.resonances)
    chain.push_back(Biquad::Peak(fs, r.freq, r.q, r.gainDb));
  for (int i = 0; i < frames; ++i)
  {
    double v = x[size_t(i)];
    for (Biquad& q : chain)
      v = q.Run(v);
    const double t = std::max(0, i - predelay) / fs;
    x[size_t(i)] = v * std::exp(-t / (shape.decayMs * 0.001));
  }
  NormalisePeak(x, 0.9);
  return x;
}

// A plucked string: a delay line of one period whose averaged feedback loses the highs first,
// tuned by a first-order all-pass for the fraction of a sample.
class PluckedString
{
public:
  PluckedString(double fs, double freq, double decay, double brightness, Noise& noise)
    : mDecay(decay)
  {
    const double period = fs / freq - 0.5; // the averaging filter adds half a sample
    const int n = std::max(2, static_cast<int>(period));
    const double frac = period - n;
    mAllpass = (1.0 - frac) / (1.0 + frac);
    mLine.resize(static_cast<size_t>(n));
    // The pick: noise, darker for a softer pluck.
    double smooth = 0.0;
    for (double& v : mLine)
    {
      smooth += brightness * (noise.Next() - smooth);
      v = smooth;
    }
  }

  double Next()
  {
    const double out = mLine[mPos];
    const double next = mLine[(mPos + 1) % mLine.size()];
    const double averaged = mDecay * 0.5 * (out + next);
    const double tuned = mAllpass * (averaged - mApOut) + mApIn;
    mApIn = averaged;
    mApOut = tuned;
    mLine[mPos] = tuned;
    mPos = (mPos + 1) % mLine.size();
    return out;
  }

private:
  std::vector<double> mLine;
  size_t mPos = 0;
  double mDecay;
  double mAllpass;
  double mApIn = 0.0, mApOut = 0.0;
};

struct Note
{
  double start; // s
  double length; // s, then the string is damped
  int midi;
  double level;
  bool muted; // palm-muted: short and dark
};

double MidiToHz(int midi)
{
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A short riff in E: power chords, palm-muted chugs and a few single notes over two bars.
std::vector<Note> Riff()
{
  std::vector<Note> notes;
  const double beat = 60.0 / 112.0;
  const auto chord = [&](double at, int root, double len, double level, bool muted) {
    const int shape[] = {0, 7, 12};
    for (int k = 0; k < 3; ++k)
      notes.push_back({at + 0.012 * k, len, root + shape[k], level * (k == 0 ? 1.0 : 0.8), muted});
  };
  for (int bar = 0; bar < 2; ++bar)
  {
    const double t0 = bar * 4 * beat;
    chord(t0, 40, beat * 0.9, 0.9, false);           // E5
    for (int i = 0; i < 4; ++i)
      chord(t0 + beat + i * beat / 2, 40, beat * 0.3, 0.6, true);
    chord(t0 + 3 * beat, bar == 0 ? 43 : 45, beat * 0.9, 0.85, false); // G5, then A5
  }
  const double t1 = 8 * beat;
  const int line[] = {52, 55, 57, 59, 57, 55, 52};
  for (int i = 0; i < 7; ++i)
    notes.push_back({t1 + i * beat / 2, beat * 0.6, line[i], 0.7, false});
  chord(t1 + 4 * beat, 40, beat * 2.5, 1.0, false);
  return notes;
}

// One take of the riff. A second take (another seed) plays it a little off the first, as a
// player double-tracking a part does: a few milliseconds early or late, a little louder or softer.
std::vector<double> GuitarTake(double fs, double seconds, uint32_t seed, bool loose)
{
  Noise noise(seed);
  std::vector<double> out(static_cast<size_t>(seconds * fs), 0.0);
  for (Note n : Riff())
  {
    if (loose)
    {
      n.start = std::max(0.0, n.start + 0.006 * noise.Next());
      n.level *= 1.0 + 0.1 * noise.Next();
    }
    PluckedString string(fs, MidiToHz(n.midi), n.muted ? 0.985 : 0.9985, n.muted ? 0.25 : 0.7, noise);
    const size_t start = static_cast<size_t>(n.start * fs);
    const size_t ring = static_cast<size_t>(n.length * fs);
    const size_t damp = static_cast<size_t>(0.03 * fs); // the fretting hand lifts
    for (size_t i = 0; i < ring + damp && start + i < out.size(); ++i)
    {
      const double fade = i < ring ? 1.0 : 1.0 - double(i - ring) / double(damp);
      out[start + i] += n.level * fade * string.Next();
    }
  }
  // The guitar's body and pickup: a low resonance and a gentle roll-off.
  Biquad body = Biquad::Peak(fs, 110.0, 1.2, 4.0);
  Biquad pickup = Biquad::Peak(fs, 2500.0, 0.9, 3.0);
  Biquad top = Biquad::LowPass(fs, 7000.0, 0.707);
  for (double& v : out)
    v = top.Run(pickup.Run(body.Run(v)));
  NormalisePeak(out, 0.7);
  return out;
}

bool WriteWav(const std::string& path, int rate, int format, const std::vector<double>& left,
              const std::vector<double>* right)
{
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = right ? 2 : 1;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f)
  {
    std::fprintf(stderr, "make_examples: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  // No time-stamped PEAK chunk: the files must come out the same every time.
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::vector<double> frames;
  for (size_t i = 0; i < left.size(); ++i)
  {
    frames.push_back(left[i]);
    if (right)
      frames.push_back((*right)[i]);
  }
  const sf_count_t n = static_cast<sf_count_t>(left.size());
  const bool ok = sf_writef_double(f, frames.data(), n) == n;
  sf_close(f);
  if (!ok)
    std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
  return ok;
}

struct IRFile
{
  const char* name;
  int rate;
  int format;
  bool stereo;
  CabinetShape shape;
  CabinetShape secondMic; // stereo files only
};

} // namespace

int main(int argc, char** argv)
{
  const std::string folder = argc > 1 ? argv[1] : "examples";
  const std::string irFolder = folder + "/ir";
  mkdir(folder.c_str(), 0777);
  mkdir(irFolder.c_str(), 0777);

  const CabinetShape closed412 = {75, 5200, 9, 0.35, 1.1, {{110, 1.4, 5}, {1800, 1.2, 3}, {3300, 2.0, 5}}};
  const CabinetShape open212 = {95, 6000, 6, 0.25, 0.8, {{140, 1.0, 3}, {1200, 0.9, 2}, {2600, 1.6, 4}}};
  const CabinetShape combo112 = {110, 4800, 5, 0.3, 0.6, {{180, 1.1, 4}, {900, 1.5, 3}, {2200, 1.8, 6}}};
  const CabinetShape comboFar = {100, 3800, 11, 0.45, 2.3, {{170, 1.0, 4}, {950, 1.2, 2}, {2100, 1.4, 4}}};
  const CabinetShape bass410 = {45, 3500, 12, 0.2, 1.4, {{70, 1.3, 4}, {700, 1.0, 2}, {1600, 1.5, 3}}};
  const CabinetShape bass410Off = {50, 2900, 14, 0.3, 1.9, {{75, 1.2, 4}, {650, 1.0, 3}, {1400, 1.2, 2}}};
  const CabinetShape small18 = {160, 4200, 4, 0.15, 0.5, {{320, 1.4, 5}, {1500, 1.1, 4}, {3000, 1.5, 3}}};

  const IRFile irs[] = {
    {"closed-4x12-44k-16bit.wav", 44100, SF_FORMAT_PCM_16, false, closed412, {}},
    {"open-2x12-48k-24bit.wav", 48000, SF_FORMAT_PCM_24, false, open212, {}},
    {"combo-1x12-44k-24bit-stereo.wav", 44100, SF_FORMAT_PCM_24, true, combo112, comboFar},
    {"bass-4x10-48k-16bit-stereo.wav", 48000, SF_FORMAT_PCM_16, true, bass410, bass410Off},
    {"small-1x8-44k-float.wav", 44100, SF_FORMAT_FLOAT, false, small18, {}},
  };

  uint32_t seed = 1;
  for (const IRFile& ir : irs)
  {
    constexpr int kFrames = 2048;
    const std::vector<double> left = CabinetIR(ir.shape, ir.rate, kFrames, seed++);
    const std::vector<double> right =
      ir.stereo ? CabinetIR(ir.secondMic, ir.rate, kFrames, seed++) : std::vector<double>();
    if (!WriteWav(irFolder + "/" + ir.name, ir.rate, ir.format, left, ir.stereo ? &right : nullptr))
      return 1;
  }

  // Two takes, left and right, for a stereo pair of slots.
  const std::vector<double> left = GuitarTake(44100, 8.0, 0x5eed1234u, false);
  const std::vector<double> right = GuitarTake(44100, 8.0, 0x0badf00du, true);
  if (!WriteWav(folder + "/guitar-dry.wav", 44100, SF_FORMAT_PCM_16, left, &right))
    return 1;
  return 0;
}
