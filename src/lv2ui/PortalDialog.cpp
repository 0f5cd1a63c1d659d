// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/PortalDialog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifdef VORLANE_HAVE_DBUS
#include <dbus/dbus.h>
#endif

std::string PortalRequestPath(const std::string& sender, const std::string& token)
{
  std::string name = sender.size() && sender[0] == ':' ? sender.substr(1) : sender;
  for (char& c : name)
    if (c == '.')
      c = '_';
  return "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
}

namespace {

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

bool PathOfFileUri(const std::string& uri, std::string* path)
{
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0)
    return false;
  size_t at = scheme.size();
  const size_t slash = uri.find('/', at);
  if (slash == std::string::npos)
    return false;
  const std::string authority = uri.substr(at, slash - at);
  if (!authority.empty() && authority != "localhost")
    return false; // a file on another machine is no file here
  std::string out;
  for (size_t i = slash; i < uri.size(); ++i)
  {
    if (uri[i] != '%')
    {
      out += uri[i];
      continue;
    }
    const int hi = i + 2 < uri.size() ? HexValue(uri[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(uri[i + 2]) : -1;
    if (lo < 0)
      return false;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0')
      return false;
    out += byte;
    i += 2;
  }
  *path = out;
  return true;
}

std::string PortalParentWindow(unsigned long window)
{
  if (!window)
    return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "x11:%lx", window);
  return text;
}

#ifndef VORLANE_HAVE_DBUS

struct PortalDialog::Impl
{
};
PortalDialog::PortalDialog() = default;
PortalDialog::~PortalDialog() = default;
bool PortalDialog::Built() { return false; }
bool PortalDialog::Start(const std::string&, unsigned long) { return false; }
DialogState PortalDialog::Poll(std::string*) { return DialogState::Failed; }
bool PortalDialog::Running() const { return false; }
void PortalDialog::Close() {}

#else

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
// Each question the set-up asks the bus; a bus that takes longer is not worth waiting for.
constexpr int kSetupTimeoutMs = 300;
// The portal answers the call itself at once (the dialog comes later); one that does not within
// this long is not going to.
constexpr auto kCallAnswer = std::chrono::seconds(5);

// The session bus's address, never one that would start a bus (autolaunch): with no address in
// the environment, the per-user socket where a desktop session keeps it.
std::string SessionBusAddress()
{
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env && *env)
    return std::string(env).compare(0, 11, "autolaunch:") == 0 ? std::string() : env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime)
    return std::string();
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st;
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
    return std::string();
  return "unix:path=" + socket;
}

// A call to the bus itself, waiting at most kSetupTimeoutMs; null on any error.
DBusMessage* AskBus(DBusConnection* c, const char* method, const char* argument)
{
  DBusMessage* m = dbus_message_new_method_call(kBusName, kBusPath, kBusName, method);
  if (!m)
    return nullptr;
  if (argument)
    dbus_message_append_args(m, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, kSetupTimeoutMs, &error);
  dbus_message_unref(m);
  dbus_error_free(&error);
  return reply;
}

bool PortalOnBus(DBusConnection* c)
{
  bool found = false;
  if (DBusMessage* r = AskBus(c, "NameHasOwner", kPortalName))
  {
    dbus_bool_t owned = FALSE;
    if (dbus_message_get_args(r, nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID))
      found = owned;
    dbus_message_unref(r);
  }
  if (found)
    return true;
  // Not running, but the bus starts it on the first call (the usual case in a desktop session).
  if (DBusMessage* r = AskBus(c, "ListActivatableNames", nullptr))
  {
    DBusMessageIter it, names;
    if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY)
    {
      dbus_message_iter_recurse(&it, &names);
      while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING)
      {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&names, &name);
        if (name && std::string(name) == kPortalName)
          found = true;
        dbus_message_iter_next(&names);
      }
    }
    dbus_message_unref(r);
  }
  return found;
}

// ---- Building the call's a{sv} options ------------------------------------------------------

void AppendString(DBusMessageIter* it, const std::string& s)
{
  const char* p = s.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

void AppendEntry(DBusMessageIter* dict, const char* key, const char* signature,
                 void (*value)(DBusMessageIter*, const void*), const void* data)
{
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  value(&variant, data);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

void StringValue(DBusMessageIter* it, const void* data)
{
  AppendString(it, *static_cast<const std::string*>(data));
}

void BoolValue(DBusMessageIter* it, const void* data)
{
  const dbus_bool_t b = *static_cast<const bool*>(data) ? TRUE : FALSE;
  dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
}

// The folder as the portal takes it: its bytes with a terminating zero.
void BytesValue(DBusMessageIter* it, const void* data)
{
  const std::string& s = *static_cast<const std::string*>(data);
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array);
  const char* bytes = s.c_str();
  dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &bytes, static_cast<int>(s.size() + 1));
  dbus_message_iter_close_container(it, &array);
}

// One filter (sa(us)): a name and its patterns, 0 for a glob, 1 for a media type.
void WavFilter(DBusMessageIter* it)
{
  DBusMessageIter filter, rules;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &filter);
  AppendString(&filter, "WAV files");
  dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &rules);
  const std::pair<dbus_uint32_t, const char*> patterns[] = {
    {0, "*.wav"}, {0, "*.WAV"}, {1, "audio/x-wav"}, {1, "audio/wav"}};
  for (const auto& p : patterns)
  {
    DBusMessageIter rule;
    dbus_message_iter_open_container(&rules, DBUS_TYPE_STRUCT, nullptr, &rule);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_UINT32, &p.first);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_STRING, &p.second);
    dbus_message_iter_close_container(&rules, &rule);
  }
  dbus_message_iter_close_container(&filter, &rules);
  dbus_message_iter_close_container(it, &filter);
}

void FiltersValue(DBusMessageIter* it, const void*)
{
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(sa(us))", &array);
  WavFilter(&array);
  dbus_message_iter_close_container(it, &array);
}

void FilterValue(DBusMessageIter* it, const void*)
{
  WavFilter(it);
}

// The first file:// path among the Response's results ("uris": as).
bool ChosenPath(DBusMessageIter* results, std::string* path)
{
  if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY)
    return false;
  DBusMessageIter entries;
  dbus_message_iter_recurse(results, &entries);
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entries))
  {
    DBusMessageIter entry, variant, uris;
    dbus_message_iter_recurse(&entries, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
      continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (!key || std::string(key) != "uris" || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY)
      continue;
    dbus_message_iter_recurse(&variant, &uris);
    if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING)
      continue;
    const char* uri = nullptr;
    dbus_message_iter_get_basic(&uris, &uri);
    return uri && PathOfFileUri(uri, path);
  }
  return false;
}

std::atomic<unsigned> gTokens{0};

} // namespace

struct PortalDialog::Impl
{
  DBusConnection* connection = nullptr;
  dbus_uint32_t callSerial = 0;
  std::string expected; // the Request's path as the token makes it
  std::string handle;   // the path the portal's answer named (older portals make their own)
  bool answered = false;
  std::chrono::steady_clock::time_point sent;

  ~Impl() { Drop(); }

  void Drop()
  {
    if (connection)
    {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
    connection = nullptr;
    answered = false;
    expected.clear();
    handle.clear();
  }

  void Watch(const std::string& path)
  {
    const std::string rule = "type='signal',interface='org.freedesktop.portal.Request',"
                             "member='Response',path='" + path + "'";
    // Without an error to fill, the rule goes out and nothing waits for the bus to take it.
    dbus_bus_add_match(connection, rule.c_str(), nullptr);
  }

  bool IsOurs(const char* path) const
  {
    return path && (expected == path || (!handle.empty() && handle == path));
  }

  // Asks the portal to take its dialog down; no answer is awaited.
  void SendClose()
  {
    const std::string& request = handle.empty() ? expected : handle;
    if (!dbus_connection_get_is_connected(connection))
      return;
    if (DBusMessage* m = dbus_message_new_method_call(kPortalName, request.c_str(),
                                                      "org.freedesktop.portal.Request", "Close"))
    {
      dbus_message_set_no_reply(m, TRUE);
      dbus_connection_send(connection, m, nullptr);
      dbus_connection_flush(connection);
      dbus_message_unref(m);
    }
  }
};

PortalDialog::PortalDialog() : mImpl(std::make_unique<Impl>()) {}

PortalDialog::~PortalDialog()
{
  Close();
}

bool PortalDialog::Built()
{
  return true;
}

bool PortalDialog::Running() const
{
  return mImpl->connection != nullptr;
}

bool PortalDialog::Start(const std::string& folder, unsigned long parent)
{
  Close();
  Impl& d = *mImpl;
  const std::string address = SessionBusAddress();
  if (address.empty())
    return false;
  DBusError error;
  dbus_error_init(&error);
  d.connection = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!d.connection)
    return false;
  dbus_connection_set_exit_on_disconnect(d.connection, FALSE);

  // The bus's greeting by hand: the library's own waits for the bus as long as it takes.
  std::string sender;
  if (DBusMessage* r = AskBus(d.connection, "Hello", nullptr))
  {
    const char* name = nullptr;
    if (dbus_message_get_args(r, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) && name)
      sender = name;
    dbus_message_unref(r);
  }
  if (sender.empty() || !dbus_bus_set_unique_name(d.connection, sender.c_str()) ||
      !PortalOnBus(d.connection))
  {
    d.Drop();
    return false;
  }

  const std::string token = "vorlane" + std::to_string(getpid()) + "_" + std::to_string(++gTokens);
  // Watched before the call goes out, so a quick Response cannot come before the rule.
  d.expected = PortalRequestPath(sender, token);
  d.Watch(d.expected);
  // The portal going away ends the dialog with it.
  dbus_bus_add_match(d.connection,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'",
                     nullptr);

  DBusMessage* call = dbus_message_new_method_call(kPortalName, kPortalPath,
                                                   "org.freedesktop.portal.FileChooser", "OpenFile");
  if (!call)
  {
    d.Drop();
    return false;
  }
  DBusMessageIter args, options;
  dbus_message_iter_init_append(call, &args);
  AppendString(&args, PortalParentWindow(parent));
  AppendString(&args, "Open an impulse response");
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
  // Not modal: the host stays in use while the user browses, as beside zenity or kdialog.
  const bool no = false;
  AppendEntry(&options, "handle_token", "s", StringValue, &token);
  AppendEntry(&options, "modal", "b", BoolValue, &no);
  AppendEntry(&options, "multiple", "b", BoolValue, &no);
  AppendEntry(&options, "directory", "b", BoolValue, &no);
  AppendEntry(&options, "filters", "a(sa(us))", FiltersValue, nullptr);
  AppendEntry(&options, "current_filter", "(sa(us))", FilterValue, nullptr);
  AppendEntry(&options, "current_folder", "ay", BytesValue, &folder);
  dbus_message_iter_close_container(&args, &options);
  const bool sent = dbus_connection_send(d.connection, call, &d.callSerial);
  dbus_message_unref(call);
  if (!sent)
  {
    d.Drop();
    return false;
  }
  dbus_connection_flush(d.connection);
  d.sent = std::chrono::steady_clock::now();
  return true;
}

DialogState PortalDialog::Poll(std::string* path)
{
  Impl& d = *mImpl;
  if (!d.connection)
    return DialogState::Failed;
  // Reads and writes what the socket takes now, nothing more.
  dbus_connection_read_write(d.connection, 0);
  DialogState state = DialogState::Running;
  while (state == DialogState::Running)
  {
    DBusMessage* m = dbus_connection_pop_message(d.connection);
    if (!m)
      break;
    const int type = dbus_message_get_type(m);
    const bool toCall = dbus_message_get_reply_serial(m) == d.callSerial;
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && toCall)
    {
      d.answered = true;
      const char* handle = nullptr;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) &&
          handle && d.expected != handle)
      {
        d.handle = handle;
        d.Watch(d.handle);
      }
    }
    else if (type == DBUS_MESSAGE_TYPE_ERROR && toCall)
    {
      state = DialogState::Failed;
    }
    else if (dbus_message_is_signal(m, "org.freedesktop.portal.Request", "Response") &&
             d.IsOurs(dbus_message_get_path(m)))
    {
      DBusMessageIter it;
      dbus_uint32_t response = 2;
      if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32)
      {
        dbus_message_iter_get_basic(&it, &response);
        dbus_message_iter_next(&it);
      }
      // 0: the user chose; 1: cancelled; 2: the dialog ended some other way.
      state = response == 0 && ChosenPath(&it, path) ? DialogState::Chosen : DialogState::Cancelled;
    }
    else if (dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged"))
    {
      const char *name = nullptr, *before = nullptr, *after = nullptr;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                                DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
          name && std::string(name) == kPortalName && after && !*after)
        state = d.answered ? DialogState::Cancelled : DialogState::Failed;
    }
    else if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected"))
    {
      state = d.answered ? DialogState::Cancelled : DialogState::Failed;
    }
    dbus_message_unref(m);
  }
  if (state == DialogState::Running && !dbus_connection_get_is_connected(d.connection))
    state = d.answered ? DialogState::Cancelled : DialogState::Failed;
  if (state == DialogState::Running && !d.answered &&
      std::chrono::steady_clock::now() - d.sent > kCallAnswer)
  {
    // A portal that is slow to start may still show its dialog; it must not come up beside the
    // one that follows.
    d.SendClose();
    state = DialogState::Failed;
  }
  if (state != DialogState::Running)
    d.Drop();
  return state;
}

void PortalDialog::Close()
{
  Impl& d = *mImpl;
  if (!d.connection)
    return;
  d.SendClose();
  d.Drop();
}

#endif
