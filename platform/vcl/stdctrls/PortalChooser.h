#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on the session bus): the
// open-file dialog asks it first, and falls back to a chooser program when there is no portal.

#include "platform/rtl/String.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vcl::portal {

struct TOpenFileRequest {
    std::string title;
    bool multiple = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters; // (name, glob patterns)
    int currentFilter = -1;                                                // index into filters
    std::string currentFolder;                                             // empty: the portal's choice
};

// Asks the portal and waits for the user's answer. Nothing (nullopt) when there is no session bus
// or no portal on it, so the caller may ask another chooser; otherwise the chosen files (empty:
// cancelled or failed). Only local files ("file://" URIs) are taken.
std::optional<std::vector<rtl::String>> OpenFile(const TOpenFileRequest& request);

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that
// socket exists; empty when there is none (no bus is started for us).
std::string SessionBusAddress();

// The local path of a "file://" URI (percent escapes undone); empty for any other URI.
std::string PathOfFileUri(const std::string& uri);

} // namespace vcl::portal
