#pragma once
// The desktop's own open-file dialog through the XDG desktop portal on the session bus
// (org.freedesktop.portal.FileChooser.OpenFile): the call goes out and returns, and the
// Request's Response signal is picked up later by non-blocking reads of the connection, so the
// UI's loop never waits for the user. Only the set-up asks the bus anything that waits for an
// answer, each time for a fraction of a second. Editor thread.

#include "lv2ui/ChildDialog.h"

#include <memory>
#include <string>

// The object path of the Request the portal makes for a call with handle_token token from the
// connection with unique name sender (":1.42" -> "1_42").
std::string PortalRequestPath(const std::string& sender, const std::string& token);
// The local path of a file:// URI as the portal returns it (percent-escapes decoded, an empty
// or "localhost" authority); false for anything else.
bool PathOfFileUri(const std::string& uri, std::string* path);
// The portal's name for an X window ("x11:1a2b3c"); "" for 0, where the window is not known.
std::string PortalParentWindow(unsigned long window);

class PortalDialog
{
public:
  PortalDialog();
  // An open request is closed: the portal takes its dialog down.
  ~PortalDialog();
  PortalDialog(const PortalDialog&) = delete;
  PortalDialog& operator=(const PortalDialog&) = delete;

  // Whether this build talks to D-Bus at all.
  static bool Built();
  // Sends the call; false, quickly, when there is no session bus, no portal on it, or the
  // call could not be sent.
  bool Start(const std::string& folder, unsigned long parent);
  // Never waits. Failed when the portal refused the call, went away before it answered or does
  // not answer it within seconds: the caller may try another dialog.
  DialogState Poll(std::string* path);
  bool Running() const;
  void Close();

private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};
