// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the bundle's Turtle (manifest.ttl and vorlane.ttl) from the parameter table, at build
// time, so the ports a host sees can never drift from the processor's parameters.
//
// usage: vorlane_lv2_ttl BUNDLE_DIR

#include "lv2/Lv2Ports.h"
#include "params/ParamTable.h"
#include "params/ParamUnits.h"
#include "params/Texts.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace lv2ports;

namespace {

const char kPrefixes[] =
  "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
  "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
  "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
  "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
  "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
  "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
  "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
  "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
  "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n";

// Numbers as Turtle decimals (a bare integer would be an xsd:integer, which is fine for lv2 but
// a decimal keeps every range of one type).
std::string Num(double v)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// A port value as Turtle, exactly the float the plug-in makes of it, so that a host starting
// from the Turtle's default sets nothing the processor does not hold already.
std::string PortNum(float v)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string t = text;
  if (t.find_first_of(".eE") == std::string::npos)
    t += ".0";
  return t;
}

std::string Quoted(const std::string& s)
{
  std::string out = "\"";
  for (char c : s)
  {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string GroupLabel(const std::string& symbol)
{
  if (symbol == "links")
    return "Links";
  if (symbol == "global")
    return "Global";
  return "Slot " + symbol.substr(4);
}

// What a generic UI calls a port: the host name, but the slot's on switch says so.
std::string PortName(int param)
{
  if (param >= kBypass1 && param < kBypass1 + kNumSlots)
    return "Slot " + std::to_string(param - kBypass1 + 1) + " On";
  return GetParamSpec(param).hostName;
}

void ScalePoint(std::ostream& o, const std::string& label, float value)
{
  o << " ;\n\t\tlv2:scalePoint [ rdfs:label " << Quoted(label) << " ; rdf:value " << PortNum(value)
    << " ]";
}

// The continuous ports in the editor's units, with the ends that mean something named.
void WriteUnit(std::ostream& o, int param)
{
  const ParamUnit& unit = GetParamUnit(param);
  switch (unit.kind)
  {
    case UnitKind::Hertz:
      o << " ;\n\t\tunits:unit units:hz ;\n\t\tlv2:portProperty pprops:logarithmic";
      // The filter is off at the end of its travel.
      ScalePoint(o, "OFF", static_cast<float>(param < kLPF1 ? unit.min : unit.max));
      break;
    case UnitKind::Milliseconds:
      o << " ;\n\t\tunits:unit units:ms";
      break;
    case UnitKind::PanPercent:
      // -100 is all left, 100 all right, as the editor's text says.
      o << " ;\n\t\tunits:unit units:pc";
      ScalePoint(o, UnitRangeText(param, false), static_cast<float>(unit.min));
      ScalePoint(o, UnitText(param, 0.5), 0.0f);
      ScalePoint(o, UnitRangeText(param, true), static_cast<float>(unit.max));
      break;
    case UnitKind::Decibels:
      o << " ;\n\t\tunits:unit units:db";
      ScalePoint(o, "-inf", static_cast<float>(unit.min));
      break;
    case UnitKind::Plain:
    case UnitKind::Toggle:
    case UnitKind::Label:
      break;
  }
}

void WriteControlPort(std::ostream& o, int port)
{
  const int param = ParamOfPort(port);
  const ParamSpec& entry = GetParamSpec(param);
  const PortKind kind = KindOfParam(param);
  o << "\t[\n"
    << "\t\ta lv2:InputPort, lv2:ControlPort ;\n"
    << "\t\tlv2:index " << port << " ;\n"
    << "\t\tlv2:symbol " << Quoted(SymbolOfParam(param)) << " ;\n"
    << "\t\tlv2:name " << Quoted(PortName(param)) << " ;\n"
    << "\t\tpg:group <" << GroupURI(GroupOfParam(param)) << "> ;\n"
    << "\t\tlv2:default " << PortNum(ToPortValue(param, entry.defaultValue)) << " ;\n"
    << "\t\tlv2:minimum " << PortNum(ToPortValue(param, entry.min)) << " ;\n"
    << "\t\tlv2:maximum " << PortNum(ToPortValue(param, entry.max));
  switch (kind)
  {
    case PortKind::Continuous:
      WriteUnit(o, param);
      break;
    case PortKind::Toggle:
      o << " ;\n\t\tlv2:portProperty lv2:toggled";
      break;
    case PortKind::Trigger:
      o << " ;\n\t\tlv2:portProperty lv2:toggled, pprops:trigger";
      break;
    case PortKind::Enabled:
      o << " ;\n\t\tlv2:designation lv2:enabled ;\n\t\tlv2:portProperty lv2:toggled";
      break;
    case PortKind::Enumeration:
      o << " ;\n\t\tlv2:portProperty lv2:integer, lv2:enumeration";
      for (int v = static_cast<int>(entry.min); v <= static_cast<int>(entry.max); ++v)
        o << " ;\n\t\tlv2:scalePoint [ rdfs:label " << Quoted(ScalePointLabel(param, v))
          << " ; rdf:value " << Num(v) << " ]";
      break;
  }
  o << "\n\t]";
}

void WritePlugin(std::ostream& o, bool stereo)
{
  o << "<" << (stereo ? kStereoURI : kMonoURI) << ">\n"
    << "\ta lv2:Plugin, <" << kCabinetClassURI << "> ;\n"
    << "\tdoap:name " << Quoted(stereo ? "Vorlane" : "Vorlane Mono") << " ;\n"
    << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
    << "\tdoap:maintainer [ foaf:name \"Tessaly plugins\" ] ;\n"
    << "\trdfs:comment " << Quoted(std::string(stereo ? "Stereo" : "Mono") +
                                   " in, stereo out: six impulse-response slots convolved "
                                   "with the input and mixed.") << " ;\n"
    << "\tlv2:minorVersion " << VORLANE_VERSION_MINOR << " ;\n"
    << "\tlv2:microVersion " << VORLANE_VERSION_PATCH << " ;\n"
    << "\tlv2:requiredFeature urid:map, work:schedule ;\n"
    << "\tlv2:optionalFeature lv2:hardRTCapable, log:log, opts:options ;\n"
    << "\tlv2:extensionData state:interface, work:interface ;\n"
    << "\tui:ui <" << kUiURI << "> ;\n"
    << "\tpatch:writable";
  for (int s = 0; s < kNumSlots; ++s)
    o << (s ? ", " : " ") << "<" << FileURI(s) << ">";
  o << " ;\n\tlv2:port\n";

  o << "\t[\n"
    << "\t\ta lv2:InputPort, atom:AtomPort ;\n"
    << "\t\tatom:bufferType atom:Sequence ;\n"
    << "\t\tatom:supports patch:Message ;\n"
    << "\t\tlv2:designation lv2:control ;\n"
    << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
    << "\t\tlv2:index " << kControlPort << " ;\n"
    << "\t\tlv2:symbol \"control\" ;\n"
    << "\t\tlv2:name \"Control\"\n"
    << "\t] , [\n"
    << "\t\ta lv2:OutputPort, atom:AtomPort ;\n"
    << "\t\tatom:bufferType atom:Sequence ;\n"
    << "\t\tatom:supports patch:Message, <" << kPortValueURI << "> ;\n"
    << "\t\tlv2:designation lv2:control ;\n"
    << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
    << "\t\trsz:minimumSize 16384 ;\n"
    << "\t\tlv2:index " << kNotifyPort << " ;\n"
    << "\t\tlv2:symbol \"notify\" ;\n"
    << "\t\tlv2:name \"Notify\"\n"
    << "\t] , [\n"
    << "\t\ta lv2:OutputPort, lv2:ControlPort ;\n"
    << "\t\tlv2:designation lv2:latency ;\n"
    << "\t\tlv2:portProperty lv2:reportsLatency, lv2:integer, pprops:notOnGUI ;\n"
    << "\t\tunits:unit units:frame ;\n"
    << "\t\tlv2:index " << kLatencyPort << " ;\n"
    << "\t\tlv2:symbol \"reported_latency\" ;\n"
    << "\t\tlv2:name \"Reported latency\" ;\n"
    << "\t\tlv2:minimum 0 ;\n"
    // The longest block and the delay line's one sample.
    << "\t\tlv2:maximum " << static_cast<int>(LatencyBlockLength(3)) + 1 << "\n"
    << "\t]";
  for (int port = kFirstParamPort; port < kFirstAudioPort; ++port)
  {
    o << " ,\n";
    WriteControlPort(o, port);
  }
  const char* const inSymbols[2][2] = {{"in", nullptr}, {"in_l", "in_r"}};
  const char* const inNames[2][2] = {{"Input", nullptr}, {"Input L", "Input R"}};
  int port = kFirstAudioPort;
  for (int c = 0; c < AudioInPorts(stereo); ++c, ++port)
    o << " , [\n\t\ta lv2:InputPort, lv2:AudioPort ;\n\t\tlv2:index " << port
      << " ;\n\t\tlv2:symbol \"" << inSymbols[stereo][c] << "\" ;\n\t\tlv2:name \""
      << inNames[stereo][c] << "\"\n\t]";
  const char* const outSymbols[] = {"out_l", "out_r"};
  const char* const outNames[] = {"Output L", "Output R"};
  for (int c = 0; c < 2; ++c, ++port)
    o << " , [\n\t\ta lv2:OutputPort, lv2:AudioPort ;\n\t\tlv2:index " << port
      << " ;\n\t\tlv2:symbol \"" << outSymbols[c] << "\" ;\n\t\tlv2:name \"" << outNames[c]
      << "\"\n\t]";
  o << " .\n\n";
}

std::string PluginsTtl()
{
  std::ostringstream o;
  o << kPrefixes << "\n";
  o << "<" << kPortValueURI << ">\n\ta rdfs:Class ;\n\trdfs:label \"Port value\" ;\n"
    << "\trdfs:comment \"On the notify port: the plug-in set the parameter of one of its control "
       "input ports itself (a slot switched on by its file or off because the file is missing, "
       "what a link copies to the partner slot). A UI writes the value to the port, so that the "
       "host's port and its saved session hold it.\" .\n\n"
    << "<" << kPortIndexURI << ">\n\ta rdf:Property ;\n\trdfs:label \"port index\" ;\n"
    << "\trdfs:comment \"The lv2:index of the control input port.\" ;\n"
    << "\trdfs:range atom:Int .\n\n"
    << "<" << kPortValueKeyURI << ">\n\ta rdf:Property ;\n\trdfs:label \"port value\" ;\n"
    << "\trdfs:comment \"The value the plug-in holds for the port.\" ;\n"
    << "\trdfs:range atom:Float .\n\n";
  std::string groups[kNumSlots + 2];
  for (int s = 0; s < kNumSlots; ++s)
    groups[s] = "slot" + std::to_string(s + 1);
  groups[kNumSlots] = "links";
  groups[kNumSlots + 1] = "global";
  for (const std::string& g : groups)
    // Hosts take a group's heading from lv2:name (jalv) or rdfs:label.
    o << "<" << GroupURI(g) << ">\n\ta pg:Group ;\n\tlv2:symbol " << Quoted(g)
      << " ;\n\tlv2:name " << Quoted(GroupLabel(g)) << " ;\n\trdfs:label " << Quoted(GroupLabel(g))
      << " .\n\n";
  WritePlugin(o, false);
  WritePlugin(o, true);
  return o.str();
}

std::string ManifestTtl()
{
  std::ostringstream o;
  o << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
  // The six file properties here, where a host finds them before it reads a plug-in's own file:
  // jalv's generic UI looks their type up at once, and shows no file chooser for one declared
  // only in vorlane.ttl. (A parameter has no port group, so jalv places their rows where its
  // sort happens to put them.)
  for (int s = 0; s < kNumSlots; ++s)
    o << "<" << FileURI(s) << ">\n\ta lv2:Parameter ;\n\trdfs:label \"File " << s + 1
      << "\" ;\n\trdfs:comment \"The impulse-response WAV file of slot " << s + 1
      << "\" ;\n\trdfs:range atom:Path .\n\n";
  // The plug-ins' class, a kind of simulator. Hosts show its label as the category, and Ardour
  // searches it as the plug-in's tags: the words people type when they look for an IR loader
  // find Vorlane by it. The plug-ins name it as their only class besides lv2:Plugin, since lilv
  // gives a host the first class it meets, and lv2:SimulatorPlugin would come first.
  o << "<" << kCabinetClassURI << ">\n\ta rdfs:Class ;\n\trdfs:subClassOf lv2:SimulatorPlugin, doap:Project ;\n"
    << "\trdfs:label \"Cabinet simulator, IR convolution (impulse responses)\" .\n\n";
  for (const char* uri : {kMonoURI, kStereoURI})
    o << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << kBinary
      << "> ;\n\trdfs:seeAlso <vorlane.ttl> .\n\n";
  o << "<" << kUiURI << ">\n\ta <http://lv2plug.in/ns/extensions/ui#X11UI> ;\n\tlv2:binary <"
    << kUiBinary << "> ;\n\trdfs:seeAlso <vorlane_ui.ttl> .\n\n";
  return o.str();
}

// The editor: embedded in the host's window, idled by the host, fixed at 850 x 520; it hears the
// plug-in's file and port value announcements on the notify port, and tells a host that offers
// ui:touch when a gesture on a control begins and ends.
std::string UiTtl()
{
  std::ostringstream o;
  o << kPrefixes << "\n"
    << "<" << kUiURI << ">\n"
    << "\ta ui:X11UI ;\n"
    << "\tlv2:requiredFeature urid:map, ui:parent ;\n"
    << "\tlv2:optionalFeature ui:resize, ui:fixedSize, ui:noUserResize, ui:touch, opts:options, log:log ;\n"
    << "\tlv2:extensionData ui:idleInterface ;\n"
    << "\topts:supportedOption <http://lv2plug.in/ns/ext/parameters#sampleRate>";
  for (const char* uri : {kMonoURI, kStereoURI})
    o << " ;\n\tui:portNotification [\n\t\tui:plugin <" << uri
      << "> ;\n\t\tlv2:symbol \"notify\" ;\n\t\tui:notifyType atom:Object\n\t]";
  o << " .\n";
  return o.str();
}

bool Write(const std::string& path, const std::string& text)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f)
  {
    std::fprintf(stderr, "vorlane_lv2_ttl: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: vorlane_lv2_ttl BUNDLE_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  return Write(dir + "/manifest.ttl", ManifestTtl()) && Write(dir + "/vorlane.ttl", PluginsTtl()) &&
             Write(dir + "/vorlane_ui.ttl", UiTtl())
           ? 0
           : 1;
}
