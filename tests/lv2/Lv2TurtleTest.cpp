// What a generic host UI reads from the Turtle: each control in the editor's units, the names of
// the groups, the maker, the slot's on switch called so, and the six file properties.

#include "lv2/Lv2Host.h"
#include "params/ParamUnits.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <string>

namespace {

using namespace lv2test;

// Owns one lilv node and frees it at the end of the scope. Copying is deleted because two owners
// would free the same node twice.
struct Node
{
  explicit Node(LilvNode* n) : node(n) {}
  ~Node() { lilv_node_free(node); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  LilvNode* node;
};

Node Uri(const char* uri)
{
  // The node is built straight in the caller's variable. With copying deleted there is no move
  // either, so this return relies on C++17's guaranteed elision.
  return Node(lilv_new_uri(World(), uri));
}

const LilvPort* PortOf(const LilvPlugin* plugin, int param)
{
  return lilv_plugin_get_port_by_index(plugin, uint32_t(lv2ports::PortOfParam(param)));
}

// Gives the URI of the port's first units:unit value, or an empty string when it has none, so a
// missing unit shows up as a failed comparison.
std::string UnitOf(const LilvPlugin* plugin, int param)
{
  const Node pred = Uri(LV2_UNITS__unit);
  LilvNodes* units = lilv_port_get_value(plugin, PortOf(plugin, param), pred.node);
  // The string copies the URI, which belongs to the collection freed on the next line.
  std::string unit = units && lilv_nodes_size(units) ? lilv_node_as_uri(lilv_nodes_get_first(units)) : "";
  lilv_nodes_free(units);
  return unit;
}

std::string StringOf(const LilvNode* subject, const char* predicate)
{
  const Node pred = Uri(predicate);
  // The null object is a wildcard: lilv returns a value matching subject and predicate, as a new
  // node that has to be freed here.
  LilvNode* value = lilv_world_get(World(), subject, pred.node, nullptr);
  const std::string s = value ? lilv_node_as_string(value) : "";
  lilv_node_free(value);
  return s;
}

TEST(Lv2Turtle, ControlsCarryTheEditorsUnits)
{
  const LilvPlugin* plugin = Plugin(lv2ports::kStereoURI);
  ASSERT_NE(plugin, nullptr);
  // Ranges are in the port's units, not the plug-in's internal values: pan runs from -100 to 100
  // percent, for example.
  const struct { int param; const char* unit; float min, max; bool logarithmic; } cases[] = {
    {kHPF1, LV2_UNITS__hz, 10.0f, 1000.0f, true},
    {kLPF6, LV2_UNITS__hz, 1000.0f, 12000.0f, true},
    {kDelay3, LV2_UNITS__ms, 0.0f, 5.0f, false},
    {kPan2, LV2_UNITS__pc, -100.0f, 100.0f, false},
    {kVolume4, LV2_UNITS__db, float(kGainFloorDb), 0.0f, false},
    {kOutput, LV2_UNITS__db, float(kGainFloorDb), 13.9794f, false},
  };
  const Node logarithmic = Uri(LV2_PORT_PROPS__logarithmic);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(GetParamSpec(c.param).identifier);
    const LilvPort* port = PortOf(plugin, c.param);
    EXPECT_EQ(UnitOf(plugin, c.param), c.unit);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    // lilv hands out new nodes for the range, so all three are freed below, the unchecked default
    // included.
    lilv_port_get_range(plugin, port, &def, &min, &max);
    EXPECT_FLOAT_EQ(lilv_node_as_float(min), c.min);
    EXPECT_FLOAT_EQ(lilv_node_as_float(max), c.max);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    // Equality tests both directions: a linear control wrongly marked logarithmic fails as well.
    EXPECT_EQ(lilv_port_has_property(plugin, port, logarithmic.node), c.logarithmic);
  }
  // Labels where the editor shows words, switches toggled.
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, PortOf(plugin, kPhase1));
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(lilv_scale_points_size(points), 2u);
  lilv_scale_points_free(points);
  const Node toggled = Uri(LV2_CORE__toggled);
  for (int param : {int(kBypass1), int(kSolo2), int(kLink34), int(kGlobalBypass)})
    EXPECT_TRUE(lilv_port_has_property(plugin, PortOf(plugin, param), toggled.node))
      << GetParamSpec(param).identifier;
}

TEST(Lv2Turtle, GroupsMakerAndTheSlotsOnSwitchAreNamed)
{
  for (const char* uri : {lv2ports::kMonoURI, lv2ports::kStereoURI})
  {
    SCOPED_TRACE(uri);
    const LilvPlugin* plugin = Plugin(uri);
    ASSERT_NE(plugin, nullptr);
    LilvNode* maker = lilv_plugin_get_author_name(plugin);
    ASSERT_NE(maker, nullptr);
    EXPECT_STREQ(lilv_node_as_string(maker), "Tessaly plugins");
    lilv_node_free(maker);
    for (int s = 0; s < kNumSlots; ++s)
    {
      LilvNode* name = lilv_port_get_name(plugin, PortOf(plugin, kBypass1 + s));
      // Slots count from 0 in the code and from 1 in the name, so s = 0 must read "Slot 1 On".
      EXPECT_EQ(std::string(lilv_node_as_string(name)), "Slot " + std::to_string(s + 1) + " On");
      lilv_node_free(name);
      // Unlike the name, the symbol is still owned by the port and must not be freed. Hosts
      // identify ports by symbol in saved state, so the displayed name can change but "bypass1"
      // can't.
      const LilvNode* symbol = lilv_port_get_symbol(plugin, PortOf(plugin, kBypass1 + s));
      EXPECT_EQ(std::string(lilv_node_as_string(symbol)), "bypass" + std::to_string(s + 1))
        << "symbols stay";
    }
    // Every group a port is in has a name, under both predicates hosts read.
    const Node groupPred = Uri("http://lv2plug.in/ns/ext/port-groups#group");
    // The first kNumSlots parameters are skipped; each one after them must be in exactly one
    // group.
    for (int p = kNumSlots; p < kNumParams; ++p)
    {
      LilvNodes* groups = lilv_port_get_value(plugin, PortOf(plugin, p), groupPred.node);
      // Stops the test before the first group is read from a null or empty collection.
      ASSERT_TRUE(groups && lilv_nodes_size(groups) == 1) << GetParamSpec(p).identifier;
      const LilvNode* group = lilv_nodes_get_first(groups);
      // Checked apart from the comparison below, since two missing names would both come back
      // empty and compare equal.
      EXPECT_FALSE(StringOf(group, LV2_CORE__name).empty()) << lilv_node_as_uri(group);
      EXPECT_EQ(StringOf(group, LV2_CORE__name),
                StringOf(group, "http://www.w3.org/2000/01/rdf-schema#label"));
      // Freed last because group points into this collection.
      lilv_nodes_free(groups);
    }
  }
}

} // namespace
