-- ardour_tags.lua: what Ardour 7's plug-in selector searches for each plug-in it found.
-- usage: ardour7-lua ardour_tags.lua DIR
-- Prints "plugin<TAB>URI<TAB>NAME<TAB>CATEGORY" for every LV2 plug-in, then "tags<TAB>FILE":
-- Ardour's list of the plug-ins that no tag file names, with the tags it gives each of them.
local dir = arg[1]
assert(dir, "usage: DIR")
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
-- The plug-in manager scans when a session exists.
local s = assert(create_session(dir, "tags", 48000), "create_session failed")
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LV2 then
    print("plugin\t" .. p.unique_id .. "\t" .. p.name .. "\t" .. p.category)
  end
end
print("tags\t" .. ARDOUR.LuaAPI.dump_untagged_plugins())
close_session()
