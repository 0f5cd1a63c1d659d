#pragma once
// The LV2 plug-ins' fixed names: URIs, port indices and symbols. Hosts write every one of them
// into saved sessions and presets, so they never change; the Turtle generator, the plug-in and
// the preset writer all take them from here. No LV2 header is needed to read them.

#include "params/ParamTable.h"

#include <string>

namespace lv2ports {

#define VORLANE_LV2_URI "urn:tessaly:vorlane:lv2:"
constexpr const char* kMonoURI = VORLANE_LV2_URI "mono";
constexpr const char* kStereoURI = VORLANE_LV2_URI "stereo";
// The plug-ins' class, a subclass of lv2:SimulatorPlugin declared in the manifest.
constexpr const char* kCabinetClassURI = VORLANE_LV2_URI "CabinetSimulatorPlugin";
// The state keys: the processor's chunk, and the six slot files (also the patch parameters).
constexpr const char* kChunkURI = VORLANE_LV2_URI "chunk";
// What each control port showed when the binding last acted on it (72 floats, port order), so
// that a restore tells the host's stale port values from its changes.
constexpr const char* kPortsURI = VORLANE_LV2_URI "ports";
// Slot s (0..5): VORLANE_LV2_URI "file1" .. "file6".
std::string FileURI(int slot);
// What the plug-in says on its notify port when it sets a control input's parameter itself (a
// slot switched on by its file or off because the file is missing, what a link copies): an
// object of type kPortValueURI with the port's index (kPortIndexURI, atom:Int) and the value
// (kPortValueKeyURI, atom:Float). A plug-in cannot write its input ports, so its UI writes the
// value to the port, and the host's port, its automation and its saved session hold it.
constexpr const char* kPortValueURI = VORLANE_LV2_URI "PortValue";
constexpr const char* kPortIndexURI = VORLANE_LV2_URI "portIndex";
constexpr const char* kPortValueKeyURI = VORLANE_LV2_URI "portValue";
// The port groups: "slot1".."slot6", "links", "global".
std::string GroupURI(const std::string& symbol);

constexpr const char* kBinary = "vorlane.so";
// The editor as an X11 UI, a module of its own so that the plug-in module needs no X library.
constexpr const char* kUiURI = VORLANE_LV2_URI "ui";
constexpr const char* kUiBinary = "vorlane_ui.so";

// Port layout, the same for both plug-ins: the atom ports and the latency first, then one control
// input per parameter a host shows (every parameter but the six file selectors, whose files are
// the patch parameters), then the audio ports.
constexpr int kControlPort = 0; // atom input: patch:Set / patch:Get
constexpr int kNotifyPort = 1;  // atom output: patch:Set of files, PortValue of control values
constexpr int kLatencyPort = 2; // control output, lv2:reportsLatency
constexpr int kFirstParamPort = 3;
constexpr int kNumParamPorts = kNumParams - kNumSlots;
constexpr int kFirstAudioPort = kFirstParamPort + kNumParamPorts;
// Audio: mono has one input, stereo two; both have two outputs after the inputs.
inline int AudioInPorts(bool stereo) { return stereo ? 2 : 1; }
inline int NumPorts(bool stereo) { return kFirstAudioPort + AudioInPorts(stereo) + 2; }

// Parameter index <-> port index; -1 when the parameter has no port (the file selectors). The
// ports run global settings first, then slot by slot, then the links, so hosts that list ports
// in index order show each slot's controls together.
int PortOfParam(int param);
int ParamOfPort(int port);

enum class PortKind
{
  Continuous,  // 0..1
  Toggle,      // lv2:toggled
  Enumeration, // lv2:integer, lv2:enumeration, with scale points
  Trigger,     // a momentary button: each press is one step
  Enabled,     // lv2:enabled (the global switch: 1 = processing)
};
PortKind KindOfParam(int param);
// "volume1", "link12", "globalbypass": the identifier without its k, in lower case.
std::string SymbolOfParam(int param);
// The group a parameter is listed in: "slot1".."slot6", "links" or "global".
std::string GroupOfParam(int param);
// The labels of an enumeration's values min..max.
std::string ScalePointLabel(int param, int value);

} // namespace lv2ports
