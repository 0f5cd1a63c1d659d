/*
 * Lays out the control ports and derives a parameter's port index, kind, symbol, group and value
 * labels. One table holds the port order in both directions and stays constant once built, so the
 * two index lookups are inverses of each other. The other functions work from their arguments and
 * the parameter specs, without the table.
 */
#include "lv2/Lv2Ports.h"

#include "params/Texts.h"

#include <cctype>

namespace lv2ports {
namespace {

// Port order of the parameters.
struct Order
{
  int paramOfPort[kNumParamPorts];
  int portOfParam[kNumParams];
  Order()
  {
    int n = 0;
    for (int p : {int(kGlobalBypass), int(kLatency), int(kOutput)})
      paramOfPort[n++] = p;
    const int perSlot[] = {kBypass1, kVolume1, kPan1, kPhase1, kChannel1, kSolo1,
                           kHPF1, kLPF1, kDelay1, kPrevious1, kNext1};
    // Relies on a family's six parameters being consecutive. Slot 2's volume (s = 1) becomes entry
    // 3 + 11 + 1 = 15, which is port 18.
    for (int s = 0; s < kNumSlots; ++s)
      for (int first : perSlot)
        paramOfPort[n++] = first + s;
    for (int p = kLink12; p <= kLink56; ++p)
      paramOfPort[n++] = p;
    // Parameters the loops above left out keep -1, meaning no port.
    for (int& p : portOfParam)
      p = -1;
    for (int i = 0; i < n; ++i)
      portOfParam[paramOfPort[i]] = kFirstParamPort + i;
  }
};

const Order& TheOrder()
{
  // Built on the first call; C++ makes this initialization thread-safe.
  static const Order order;
  return order;
}

} // namespace

int PortOfParam(int param)
{
  return param < 0 || param >= kNumParams ? -1 : TheOrder().portOfParam[param];
}

int ParamOfPort(int port)
{
  return port < kFirstParamPort || port >= kFirstAudioPort
           ? -1
           : TheOrder().paramOfPort[port - kFirstParamPort];
}

std::string FileURI(int slot)
{
  return VORLANE_LV2_URI "file" + std::to_string(slot + 1);
}

std::string GroupURI(const std::string& symbol)
{
  return VORLANE_LV2_URI "group-" + symbol;
}

PortKind KindOfParam(int param)
{
  if (param == kGlobalBypass)
    return PortKind::Enabled;
  // The special cases come before the general test, since the final return would take whatever is
  // left as a toggle.
  if (InFamily(param, kNext1) || InFamily(param, kPrevious1))
    return PortKind::Trigger;
  if (InFamily(param, kPhase1) || InFamily(param, kChannel1) || param == kLatency)
    return PortKind::Enumeration;
  if (GetParamSpec(param).kind == ParamKind::Double)
    return PortKind::Continuous;
  return PortKind::Toggle; // links, slot on switches, solos
}

std::string SymbolOfParam(int param)
{
  std::string symbol;
  // The cast matters because tolower is undefined for negative char values.
  for (const char* c = GetParamSpec(param).identifier + 1; *c; ++c)
    symbol += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return symbol;
}

std::string GroupOfParam(int param)
{
  if (param >= kLink12 && param <= kLink56)
    return "links";
  if (param == kLatency || param == kOutput || param == kGlobalBypass)
    return "global";
  const int families[] = {kPhase1, kVolume1, kPan1, kHPF1, kLPF1, kBypass1, kDelay1,
                          kChannel1, kSolo1, kNext1, kPrevious1};
  for (int first : families)
    if (InFamily(param, first))
      return "slot" + std::to_string(param - first + 1);
  return "global";
}

std::string ScalePointLabel(int param, int value)
{
  if (InFamily(param, kPhase1))
    return PhaseText(static_cast<float>(value));
  if (InFamily(param, kChannel1))
    return ChannelText(static_cast<float>(value));
  // A latency value without a positive block length falls through to the plain number.
  if (param == kLatency && LatencyBlockLength(value) > 0.0)
    return std::to_string(static_cast<int>(LatencyBlockLength(value))) + " samples";
  return std::to_string(value);
}

} // namespace lv2ports
