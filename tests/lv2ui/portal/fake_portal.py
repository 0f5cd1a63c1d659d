#!/usr/bin/env python3
# A stand-in for the desktop portal's file chooser on a private session bus, for the UI's tests:
# it owns org.freedesktop.portal.Desktop, records each OpenFile call (and each Request.Close) as
# a line of JSON in $FAKE_PORTAL_LOG, and answers as $FAKE_PORTAL_MODE says:
#   choose:URI  Response 0 with that URI, a moment after the call
#   cancel      Response 1
#   error       the call itself fails
#   never       no Response; the request waits to be closed
#   mute        the call itself is never answered (a portal that hangs)
# It writes "ready" to $FAKE_PORTAL_LOG.ready once it owns the name.
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODE = os.environ.get("FAKE_PORTAL_MODE", "cancel")
LOG = os.environ["FAKE_PORTAL_LOG"]


def record(entry):
    with open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        record({"closed": self._object_path})
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.requests = []

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}",
                         out_signature="o", sender_keyword="sender",
                         async_callbacks=("reply", "fail"))
    def OpenFile(self, parent, title, options, sender=None, reply=None, fail=None):
        folder = bytes(options.get("current_folder", b"")).rstrip(b"\0").decode("utf-8", "replace")
        filters = [[str(name), [[int(k), str(p)] for k, p in rules]]
                   for name, rules in options.get("filters", [])]
        record({"parent": str(parent), "title": str(title), "folder": folder, "filters": filters,
                "token": str(options.get("handle_token", "")),
                "multiple": bool(options.get("multiple", False)),
                "modal": bool(options.get("modal", False))})
        if MODE == "error":
            fail(dbus.exceptions.DBusException("refused", name="org.freedesktop.portal.Error.Failed"))
            return
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), options["handle_token"])
        request = Request(self.bus, path)
        self.requests.append(request)
        if MODE == "mute":
            return

        def answer():
            if MODE.startswith("choose:"):
                request.Response(dbus.UInt32(0), dbus.Dictionary(
                    {"uris": dbus.Array([MODE[len("choose:"):]], signature="s")}, signature="sv"))
            elif MODE == "cancel":
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            return False

        if MODE != "never":
            GLib.timeout_add(50, answer)
        reply(dbus.ObjectPath(path))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    portal = Portal(bus)
    with open(LOG + ".ready", "w") as f:
        f.write("ready\n")
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    sys.exit(main())
