#pragma once
// vorlane plot: the curves it measures, and the picture and the table it makes of them. The
// measuring (Plot.cpp) knows the processor only through the host entry points; the drawing
// (PlotDraw.cpp) knows only these curves.

#include <cstdint>
#include <string>
#include <vector>

class Processor;

namespace cli {

enum class PlotWhat { Response, Ir, Both };

struct PlotColour
{
  uint8_t r, g, b;
};

// One style per slot, then the mix's left and right outputs. Hues that colour-blind readers
// tell apart, and every slot has its own dash pattern so a grey print keeps them apart too.
constexpr int kPlotStyles = 8;
constexpr int kMixLeftStyle = 6;
constexpr int kMixRightStyle = 7;
constexpr PlotColour kPlotColours[kPlotStyles] = {
  {0x00, 0x72, 0xB2}, // slot 1: blue
  {0xD5, 0x5E, 0x00}, // slot 2: vermilion
  {0x00, 0x9E, 0x73}, // slot 3: bluish green
  {0xCC, 0x79, 0xA7}, // slot 4: reddish purple
  {0xE6, 0x9F, 0x00}, // slot 5: orange
  {0x56, 0xB4, 0xE9}, // slot 6: sky blue
  {0x00, 0x00, 0x00}, // mix left: black
  {0x66, 0x66, 0x77}, // mix right: slate grey, dashed
};

struct PlotCurve
{
  std::string label;  // in the legend: "1  cab.wav", "Mix left"
  std::string column; // in the table: "slot1_db", "left_db"
  int style = 0;      // index into kPlotColours
  std::vector<double> y; // one per x of the panel; -inf where nothing is heard
  bool silent = false;   // nothing heard at all: in the legend, not drawn
  std::string note;      // why it is silent, for the legend
};

struct PlotPanel
{
  std::string title;
  std::string xColumn; // "frequency_hz", "time_ms"
  std::vector<double> x;
  std::vector<PlotCurve> curves;
  std::vector<std::string> notes; // legend lines below the curves
};

struct PlotFigure
{
  int width = 1200;
  int height = 700;
  double rate = 44100.0;
  PlotWhat what = PlotWhat::Response;
  PlotPanel response; // dB over a logarithmic Hz axis
  PlotPanel ir;       // amplitude over ms
};

// A response panel at rate with no curves yet.
void StartResponsePanel(int rate, PlotPanel* panel);
// The response of slot (0..5) of plug as heard alone, measured as plot measures it on a fresh
// processor in plug's state, added to panel under label in style.
bool MeasureSlotResponse(Processor* plug, int slot, const std::string& label, int style,
                         PlotPanel* panel, std::string* error);

// The figure as a PNG file's bytes.
bool DrawPlot(const PlotFigure& figure, std::vector<uint8_t>* png, std::string* error);
// The same curves as comma-separated numbers: one table per panel drawn, a header line naming
// the columns, and an empty line between two tables.
std::string PlotCsv(const PlotFigure& figure);

} // namespace cli
