// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's picture, drawn with cairo: anti-aliased lines, the editor's font (fontconfig finds
// "Arial" or its metric twin), and cairo's own PNG writer. Sizes follow the picture's, so a
// small picture keeps the proportions of the default 1200 x 700.

#include "cli/Plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace cli {
namespace {

constexpr const char* kFont = "Arial";
constexpr double kDbSpan = 60.0; // the response panel shows this many dB below its top
constexpr double kDbStep = 6.0;

struct Rect
{
  double l, t, r, b;
  double W() const { return r - l; }
  double H() const { return b - t; }
};

void Colour(cairo_t* cr, PlotColour c)
{
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void Grey(cairo_t* cr, double level)
{
  cairo_set_source_rgb(cr, level, level, level);
}

// Text at (x, y): align 0 puts its left edge there, 0.5 its middle, 1 its right edge; the point
// is the text's vertical middle.
double ShowText(cairo_t* cr, double x, double y, const std::string& text, double align)
{
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_move_to(cr, x - align * te.x_advance, y + (fe.ascent - fe.descent) / 2.0);
  cairo_show_text(cr, text.c_str());
  return te.x_advance;
}

double TextWidth(cairo_t* cr, const std::string& text)
{
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  return te.x_advance;
}

// text cut at the end with "..." so it fits in width.
// A note in lines of at most width, broken between words (a word too long alone is cut).
std::vector<std::string> Wrap(cairo_t* cr, const std::string& text, double width);

std::string Fit(cairo_t* cr, std::string text, double width)
{
  if (TextWidth(cr, text) <= width)
    return text;
  while (!text.empty() && TextWidth(cr, text + "...") > width)
  {
    text.pop_back();
    // Never end inside a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.pop_back();
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0)
      text.pop_back();
  }
  return text + "...";
}

std::vector<std::string> Wrap(cairo_t* cr, const std::string& text, double width)
{
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size())
  {
    const size_t space = text.find(' ', pos);
    const std::string word = text.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
    pos = space == std::string::npos ? text.size() : space + 1;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (line.empty() || TextWidth(cr, longer) <= width)
      line = longer;
    else
    {
      lines.push_back(Fit(cr, line, width));
      line = word;
    }
  }
  if (!line.empty())
    lines.push_back(Fit(cr, line, width));
  return lines;
}

// Text stays readable in the smallest pictures.
constexpr double kSmallestFont = 10.0;

void Font(cairo_t* cr, double size, bool bold = false)
{
  size = std::max(size, bold ? kSmallestFont + 1.0 : kSmallestFont);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// How a curve is stroked: its colour, a width, and a dash pattern per slot.
void Stroke(cairo_t* cr, int style, double scale, bool waveform)
{
  Colour(cr, kPlotColours[style]);
  static const double kDashes[kPlotStyles][4] = {
    {0, 0, 0, 0}, {9, 4, 0, 0}, {2, 3, 0, 0}, {9, 3, 2, 3},
    {5, 5, 0, 0}, {14, 4, 4, 4}, {0, 0, 0, 0}, {7, 5, 0, 0}};
  static const int kDashCount[kPlotStyles] = {0, 2, 2, 4, 2, 4, 0, 2};
  const bool mix = style >= kMixLeftStyle;
  // No thinner than two pixels: every curve keeps a core of its own colour in a small picture.
  cairo_set_line_width(cr, std::max(waveform ? 1.2 : 2.0, (waveform ? 1.5 : mix ? 4.0 : 2.2) * scale));
  double dashes[4];
  const int count = waveform ? 0 : kDashCount[style];
  for (int i = 0; i < count; ++i)
    dashes[i] = kDashes[style][i] * std::max(scale, 1.0) * (mix ? 1.6 : 1.0);
  cairo_set_dash(cr, dashes, count, 0.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, count ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
}

std::string HzText(double hz)
{
  char text[32];
  if (hz >= 1000.0)
    std::snprintf(text, sizeof text, "%g kHz", hz / 1000.0);
  else
    std::snprintf(text, sizeof text, "%g Hz", hz);
  return text;
}

std::string DbText(double db)
{
  char text[32];
  std::snprintf(text, sizeof text, db > 0.0 ? "+%g dB" : "%g dB", db == 0.0 ? 0.0 : db);
  return text;
}

// A round step (1, 2 or 5 times a power of ten) that splits span into about parts pieces.
double NiceStep(double span, double parts)
{
  const double raw = span / parts;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw)
      return m * power;
  return 10.0 * power;
}

class Painter
{
public:
  Painter(cairo_t* cr, const PlotFigure& f)
    : mCr(cr), mFig(f), mScale(std::max(0.45, std::min(f.width / 1200.0, f.height / 700.0))),
      mTextScale(std::max(mScale, kSmallestFont / 13.0))
  {
  }

  void Panel(const PlotPanel& panel, Rect area, bool response)
  {
    const double s = mScale, ts = mTextScale;
    cairo_t* cr = mCr;
    Grey(cr, 0.1);
    Font(cr, 16.0 * s, true);
    ShowText(cr, area.l + 16.0 * s, area.t + 16.0 * ts, panel.title, 0.0);

    const double legendWidth = 270.0 * s;
    const Rect plot{area.l + 78.0 * ts, area.t + 36.0 * ts, area.r - legendWidth - 24.0 * s,
                    area.b - 34.0 * ts};
    Grey(cr, 1.0);
    cairo_rectangle(cr, plot.l, plot.t, plot.W(), plot.H());
    cairo_fill(cr);
    if (response)
      ResponseAxes(panel, plot);
    else
      TimeAxes(panel, plot);

    cairo_save(cr);
    cairo_rectangle(cr, plot.l, plot.t, plot.W(), plot.H());
    cairo_clip(cr);
    // The mix under the slots, so a slot that is the whole mix still shows its own colour.
    std::vector<const PlotCurve*> order;
    for (const PlotCurve& c : panel.curves)
      if (c.style >= kMixLeftStyle)
        order.push_back(&c);
    for (const PlotCurve& c : panel.curves)
      if (c.style < kMixLeftStyle)
        order.push_back(&c);
    // A curve that a later one covers exactly (a linked pair, two slots on one file) is drawn
    // wider by a band for each that covers it, so it still shows around them.
    for (size_t k = 0; k < order.size(); ++k)
    {
      int covering = 0;
      for (size_t later = k + 1; later < order.size(); ++later)
        covering += !order[later]->silent && Coincide(*order[k], *order[later]);
      if (!order[k]->silent)
        Curve(panel, *order[k], plot, response, 2.5 * mScale * covering);
    }
    cairo_restore(cr);

    Grey(cr, 0.27);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_set_line_width(cr, 1.2 * s);
    cairo_rectangle(cr, plot.l, plot.t, plot.W(), plot.H());
    cairo_stroke(cr);

    Legend(panel, Rect{plot.r + 20.0 * s, plot.t, area.r - 8.0 * s, plot.b}, !response);
  }

private:
  double X(double x, const Rect& p) const { return p.l + (x - mX0) / (mX1 - mX0) * p.W(); }
  double Y(double y, const Rect& p) const { return p.t + (mY1 - y) / (mY1 - mY0) * p.H(); }

  // Labels on every how many grid lines keep apart at this spacing.
  int LabelEvery(double spacing) const
  {
    int every = 1;
    while (spacing * every < 17.0 * mTextScale && every < 64)
      ++every;
    return every;
  }

  void GridLine(double x0, double y0, double x1, double y1, double level, double width)
  {
    Grey(mCr, level);
    cairo_set_line_width(mCr, width * mScale);
    cairo_move_to(mCr, x0, y0);
    cairo_line_to(mCr, x1, y1);
    cairo_stroke(mCr);
  }

  void ResponseAxes(const PlotPanel& panel, const Rect& p)
  {
    const double s = mScale;
    mLog = true;
    mX0 = std::log10(20.0);
    mX1 = std::log10(std::max(mFig.rate / 2.0, 40.0));
    double top = -std::numeric_limits<double>::infinity();
    for (const PlotCurve& c : panel.curves)
      if (!c.silent)
        for (double v : c.y)
          if (std::isfinite(v))
            top = std::max(top, v);
    if (!std::isfinite(top))
      top = 0.0;
    mY1 = kDbStep * std::ceil((top + 1.0) / kDbStep);
    mY0 = mY1 - kDbSpan;

    Font(mCr, 13.0 * s);
    // Lines at every 1, 2, ..., 9 of each decade; labels at 1, 2 and 5 where they fit.
    double lastLabelEnd = -1e9;
    for (double decade = 10.0; decade < mFig.rate; decade *= 10.0)
      for (int m = 1; m <= 9; ++m)
      {
        const double hz = decade * m;
        if (hz < 20.0 || std::log10(hz) > mX1 + 1e-9)
          continue;
        const double x = X(std::log10(hz), p);
        const bool major = m == 1 || m == 2 || m == 5;
        GridLine(x, p.t, x, p.b, major ? 0.80 : 0.91, major ? 1.0 : 0.8);
        if (!major)
          continue;
        const std::string label = HzText(hz);
        const double w = TextWidth(mCr, label);
        if (x - w / 2.0 < lastLabelEnd + 6.0 * s || x + w / 2.0 > p.r + 30.0 * s)
          continue;
        Grey(mCr, 0.1);
        ShowText(mCr, x, p.b + 14.0 * mTextScale, label, 0.5);
        lastLabelEnd = x + w / 2.0;
      }
    const int lines = int(std::lround(kDbSpan / kDbStep));
    const int every = LabelEvery(p.H() / lines);
    for (int i = 0; i <= lines; ++i)
    {
      const double db = mY0 + i * kDbStep;
      const double y = Y(db, p);
      GridLine(p.l, y, p.r, y, db == 0.0 ? 0.62 : 0.84, db == 0.0 ? 1.2 : 1.0);
      if (std::lround(db / kDbStep) % every != 0)
        continue;
      Grey(mCr, 0.1);
      ShowText(mCr, p.l - 8.0 * mTextScale, y, DbText(db), 1.0);
    }
  }

  void TimeAxes(const PlotPanel& panel, const Rect& p)
  {
    const double s = mScale;
    mLog = false;
    const double last = panel.x.empty() ? 0.0 : panel.x.back();
    const double xStep = NiceStep(std::max(last, 1.0), 8.0);
    mX0 = 0.0;
    mX1 = xStep * std::ceil(std::max(last, 1.0) / xStep);
    double peak = 0.0;
    for (const PlotCurve& c : panel.curves)
      for (double v : c.y)
        peak = std::max(peak, std::fabs(v));
    // Silence still gets an axis.
    if (!(peak > 0.0))
      peak = 1.0;
    const double yStep = NiceStep(peak, 4.0);
    mY1 = yStep * std::ceil(peak * 1.04 / yStep);
    mY0 = -mY1;

    Font(mCr, 13.0 * s);
    double lastLabelEnd = -1e9;
    const int columns = int(std::lround(mX1 / xStep));
    for (int i = 0; i <= columns; ++i)
    {
      const double t = i * xStep;
      const double x = X(t, p);
      GridLine(x, p.t, x, p.b, 0.84, 1.0);
      char label[32];
      std::snprintf(label, sizeof label, "%g ms", t);
      const double w = TextWidth(mCr, label);
      if (x - w / 2.0 < lastLabelEnd + 6.0 * mTextScale)
        continue;
      Grey(mCr, 0.1);
      ShowText(mCr, x, p.b + 14.0 * mTextScale, label, 0.5);
      lastLabelEnd = x + w / 2.0;
    }
    const int rows = int(std::lround(2.0 * mY1 / yStep));
    const int every = LabelEvery(p.H() / rows);
    for (int i = 0; i <= rows; ++i)
    {
      const long k = i - rows / 2; // lines from the zero line
      const double v = k * yStep;
      const double y = Y(v, p);
      const bool zero = k == 0;
      GridLine(p.l, y, p.r, y, zero ? 0.62 : 0.84, zero ? 1.2 : 1.0);
      if (k % every != 0)
        continue;
      char label[32];
      std::snprintf(label, sizeof label, "%g", zero ? 0.0 : v);
      Grey(mCr, 0.1);
      ShowText(mCr, p.l - 8.0 * mTextScale, y, label, 1.0);
    }
  }

  static bool Coincide(const PlotCurve& a, const PlotCurve& b)
  {
    if (a.y.size() != b.y.size())
      return false;
    for (size_t i = 0; i < a.y.size(); ++i)
      if (!(a.y[i] == b.y[i] || std::fabs(a.y[i] - b.y[i]) <= 1e-9 * std::max(1.0, std::fabs(a.y[i]))))
        return false;
    return true;
  }

  void Curve(const PlotPanel& panel, const PlotCurve& c, const Rect& p, bool response, double wider)
  {
    // Nothing heard at a frequency sits just below the panel, out of sight.
    const double floor = mY0 - 0.05 * (mY1 - mY0);
    const double ceiling = mY1 + 0.05 * (mY1 - mY0);
    for (size_t i = 0; i < panel.x.size() && i < c.y.size(); ++i)
    {
      const double xv = mLog ? std::log10(std::max(panel.x[i], 1e-9)) : panel.x[i];
      const double yv = std::isnan(c.y[i]) ? floor : std::clamp(c.y[i], floor, ceiling);
      if (i == 0)
        cairo_move_to(mCr, X(xv, p), Y(yv, p));
      else
        cairo_line_to(mCr, X(xv, p), Y(yv, p));
    }
    Stroke(mCr, c.style, mScale, !response);
    cairo_set_line_width(mCr, cairo_get_line_width(mCr) + wider);
    cairo_stroke(mCr);
    cairo_set_dash(mCr, nullptr, 0, 0.0);
  }

  void Legend(const PlotPanel& panel, const Rect& box, bool waveform)
  {
    const double s = mScale;
    Font(mCr, 13.0 * s);
    const double row = 21.0 * mTextScale;
    const double sample = 30.0 * s;
    double y = box.t + 10.0 * mTextScale;
    for (const PlotCurve& c : panel.curves)
    {
      if (y > box.b)
        break;
      const double textX = box.l + sample + 8.0 * s;
      if (c.silent)
      {
        Grey(mCr, 0.45);
        ShowText(mCr, textX, y, Fit(mCr, c.label + "  (" + c.note + ")", box.r - textX), 0.0);
      }
      else
      {
        cairo_move_to(mCr, box.l, y);
        cairo_line_to(mCr, box.l + sample, y);
        Stroke(mCr, c.style, s, waveform);
        cairo_stroke(mCr);
        cairo_set_dash(mCr, nullptr, 0, 0.0);
        Grey(mCr, 0.1);
        ShowText(mCr, textX, y, Fit(mCr, c.label, box.r - textX), 0.0);
      }
      y += row;
    }
    Grey(mCr, 0.35);
    // Notes whole, over as many lines as they need.
    for (const std::string& note : panel.notes)
      for (const std::string& line : Wrap(mCr, note, box.r - box.l))
      {
        if (y > box.b)
          break;
        ShowText(mCr, box.l, y, line, 0.0);
        y += row;
      }
  }

  cairo_t* mCr;
  const PlotFigure& mFig;
  double mScale;
  double mTextScale; // for room that text needs
  bool mLog = true;
  double mX0 = 0.0, mX1 = 1.0, mY0 = 0.0, mY1 = 1.0;
};

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length)
{
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool DrawPlot(const PlotFigure& figure, std::vector<uint8_t>* png, std::string* error)
{
  cairo_surface_t* surface =
    cairo_image_surface_create(CAIRO_FORMAT_RGB24, figure.width, figure.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.96);
  cairo_paint(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);

  Painter painter(cr, figure);
  const double w = figure.width, h = figure.height;
  switch (figure.what)
  {
    case PlotWhat::Response: painter.Panel(figure.response, Rect{0, 0, w, h}, true); break;
    case PlotWhat::Ir: painter.Panel(figure.ir, Rect{0, 0, w, h}, false); break;
    case PlotWhat::Both:
      painter.Panel(figure.response, Rect{0, 0, w, std::round(h * 0.58)}, true);
      painter.Panel(figure.ir, Rect{0, std::round(h * 0.58), w, h}, false);
      break;
  }

  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  png->clear();
  if (status == CAIRO_STATUS_SUCCESS)
    status = cairo_surface_write_to_png_stream(surface, AppendBytes, png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
  {
    *error = std::string("cannot draw the plot: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

} // namespace cli
