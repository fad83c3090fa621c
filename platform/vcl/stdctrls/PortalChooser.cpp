/*
 * Asks the desktop portal over D-Bus for files to open and blocks until the answer comes. OpenFile
 * connects to the session bus, subscribes to the answer signal, sends the call that AppendRequest
 * fills, then waits; ReadResponse takes the file URIs from the signal and PathOfFileUri turns them
 * into local paths. The subscription has to precede the call, since the answer is a separate
 * signal and not the call's reply. No value means the portal could not be asked; an empty list
 * means it was asked but gave no usable file.
 */
#include "platform/vcl/stdctrls/PortalChooser.h"

#include "platform/rtl/SysUtils.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace vcl::portal {

namespace {

constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* ChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";

// Owns a private connection, which libdbus requires to be closed before its last reference is
// dropped. OpenFile declares it ahead of its messages, so they are released first.
struct Connection {
    DBusConnection* c = nullptr;
    ~Connection()
    {
        if (!c) return;
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};

// Owns one reference to a message and drops it on every way out of the scope.
struct Message {
    DBusMessage* m = nullptr;
    ~Message()
    {
        if (m) dbus_message_unref(m);
    }
};

void AppendString(DBusMessageIter* it, const std::string& s)
{
    const char* p = s.c_str();
    // For strings libdbus wants the address of the character pointer, not the pointer itself.
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// One filter as (sa(us)): its name and glob patterns (kind 0).
void AppendFilter(DBusMessageIter* it, const std::pair<std::string, std::vector<std::string>>& filter)
{
    // Containers nest, and each must be closed before its parent is written to or closed. A struct
    // is opened with a null signature, while an array has to name its element type.
    DBusMessageIter st, patterns, pattern;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
    AppendString(&st, filter.first);
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "(us)", &patterns);
    for (const std::string& glob : filter.second) {
        dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
        const dbus_uint32_t kind = 0;
        dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind);
        AppendString(&pattern, glob);
        dbus_message_iter_close_container(&patterns, &pattern);
    }
    dbus_message_iter_close_container(&st, &patterns);
    dbus_message_iter_close_container(it, &st);
}

// An entry of the options dictionary; `fill` writes the variant's value.
template<class Fill> void AppendOption(DBusMessageIter* dict, const char* key, const char* signature, Fill fill)
{
    // The signature must describe exactly what `fill` appends, as the variant carries it for the
    // receiver.
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

void AppendRequest(DBusMessage* call, const TOpenFileRequest& r, const std::string& token)
{
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call, &args);
    AppendString(&args, ""); // no parent window the portal could know
    AppendString(&args, r.title);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    AppendOption(&dict, "handle_token", "s", [&](DBusMessageIter* v) { AppendString(v, token); });
    // A D-Bus boolean is appended from a 32-bit dbus_bool_t; the address of a C++ bool would have
    // too few bytes behind it.
    const dbus_bool_t multiple = r.multiple, modal = TRUE;
    AppendOption(&dict, "multiple", "b", [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &multiple); });
    AppendOption(&dict, "modal", "b", [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &modal); });
    if (!r.filters.empty()) {
        AppendOption(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
            DBusMessageIter list;
            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
            for (const auto& f : r.filters) AppendFilter(&list, f);
            dbus_message_iter_close_container(v, &list);
        });
    }
    // The current filter is sent as a full copy of its entry, not as a position. A negative or too
    // large index leaves the option out.
    if (r.currentFilter >= 0 && size_t(r.currentFilter) < r.filters.size())
        AppendOption(&dict, "current_filter", "(sa(us))", [&](DBusMessageIter* v) { AppendFilter(v, r.filters[size_t(r.currentFilter)]); });
    if (!r.currentFolder.empty()) {
        // A byte string with its closing zero.
        AppendOption(&dict, "current_folder", "ay", [&](DBusMessageIter* v) {
            DBusMessageIter bytes;
            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &bytes);
            const char* data = r.currentFolder.c_str();
            // The size is one more than the text, to include the zero: "/tmp" is sent as 5 bytes.
            dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, int(r.currentFolder.size() + 1));
            dbus_message_iter_close_container(v, &bytes);
        });
    }
    dbus_message_iter_close_container(&args, &dict);
}

// The files of a Response signal: (u response, a{sv} results) with "uris" among the results.
std::vector<rtl::String> ReadResponse(DBusMessage* signal)
{
    // Every unexpected shape or missing part leads to an empty or shorter list, never to an error.
    // The strings read here belong to the signal, so they are copied into the result before it is
    // released.
    std::vector<rtl::String> files;
    DBusMessageIter args, dict;
    if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) return files;
    // Starts as a non-zero value, so a response code that was not read cannot pass for success,
    // which is 0.
    dbus_uint32_t response = 2;
    dbus_message_iter_get_basic(&args, &response);
    if (response != 0 || !dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) return files;
    dbus_message_iter_recurse(&args, &dict);
    // Past the last entry the iterator reports the invalid type, which ends the loop; the inner
    // loop over the URIs ends the same way.
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, uris;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // The step from the key to its variant happens only for "uris"; other results are passed
        // over.
        if (std::string(key) != "uris" || !dbus_message_iter_next(&entry)) continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&variant, &uris);
        for (; dbus_message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING; dbus_message_iter_next(&uris)) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&uris, &uri);
            const std::string path = PathOfFileUri(uri);
            // A URI that names no local file gives an empty path and is left out.
            if (!path.empty()) files.push_back(rtl::Utf8ToString(path));
        }
    }
    return files;
}

// Naming the path limits the match to the signals of one request.
std::string MatchRule(const std::string& path)
{
    return "type='signal',interface='" + std::string(RequestInterface) + "',member='Response',path='" + path + "'";
}

} // namespace

// The environment's address wins; otherwise the usual socket is tried, so
// XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus" if a socket exists there. An
// empty result means no session bus, which Execute also checks before it chooses.
std::string SessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st;
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return {};
}

std::string PathOfFileUri(const std::string& uri)
{
    std::string rest;
    if (uri.rfind("file:///", 0) == 0) rest = uri.substr(7);
    else if (uri.rfind("file://localhost/", 0) == 0) rest = uri.substr(16);
    else return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        // Two hex digits make one byte: "%20" gives 2 * 16 + 0 = 32, a space. A percent sign
        // without two digits after it is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
            path.push_back(char(hex(rest[i + 1]) * 16 + hex(rest[i + 2])));
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            // Only a raw mark ends the path; an encoded "%3F" was decoded above and stays part of
            // the name.
            break;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A zero byte would cut the name short somewhere else.
    return path.find('\0') == std::string::npos ? path : std::string();
}

std::optional<std::vector<rtl::String>> OpenFile(const TOpenFileRequest& request)
{
    const std::string address = SessionBusAddress();
    if (address.empty()) return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    Connection bus;
    bus.c = dbus_connection_open_private(address.c_str(), &error);
    // A privately opened connection is not yet known to the bus; registering gives it the unique
    // name needed below.
    if (!bus.c || !dbus_bus_register(bus.c, &error)) {
        dbus_error_free(&error);
        return std::nullopt;
    }
    // Keeps libdbus from ending the whole process when the bus goes away; the wait loop deals with
    // that instead.
    dbus_connection_set_exit_on_disconnect(bus.c, FALSE);

    // The request's object path is known before the call, so its answer cannot be missed.
    std::random_device random;
    const std::string token = "tsl" + std::to_string(random() % 1000000000u);
    // Object paths allow neither colons nor dots, so ":1.42" becomes "1_42" and the path ends in
    // "/request/1_42/" and the token.
    std::string sender = dbus_bus_get_unique_name(bus.c);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    std::string requestPath = std::string(PortalPath) + "/request/" + sender + "/" + token;
    dbus_bus_add_match(bus.c, MatchRule(requestPath).c_str(), &error);
    // Also reports when the portal's name changes hands, without which a crashed portal would
    // leave the loop waiting for ever.
    dbus_bus_add_match(bus.c,
                       ("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                        "arg0='" + std::string(PortalName) + "'").c_str(),
                       &error);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        return std::nullopt;
    }

    Message call;
    call.m = dbus_message_new_method_call(PortalName, PortalPath, ChooserInterface, "OpenFile");
    if (!call.m) return std::nullopt;
    AppendRequest(call.m, request, token);
    Message reply;
    // This reply only confirms the request and names its path; the user's choice arrives later as
    // the Response signal.
    reply.m = dbus_connection_send_with_reply_and_block(bus.c, call.m, DBUS_TIMEOUT_USE_DEFAULT, &error);
    if (!reply.m) {
        dbus_error_free(&error); // no portal (or no file chooser in it): another chooser may answer
        return std::nullopt;
    }
    const char* handle = nullptr;
    if (dbus_message_get_args(reply.m, &error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) && handle &&
        requestPath != handle) {
        // An older portal names its own request path.
        requestPath = handle;
        // With a null error the rule is sent without waiting for the bus to confirm it.
        dbus_bus_add_match(bus.c, MatchRule(requestPath).c_str(), nullptr);
    }
    dbus_error_free(&error);

    // The user takes as long as they take; a portal that goes away ends the wait. The answer may
    // have come in with the reply already, so what is queued is looked at before waiting.
    for (;;) {
        // Popping hands over the reference, which `incoming` releases after each pass, even when
        // the function returns from inside the loop.
        while (DBusMessage* m = dbus_connection_pop_message(bus.c)) {
            Message incoming{m};
            if (dbus_message_is_signal(m, RequestInterface, "Response") && dbus_message_has_path(m, requestPath.c_str()))
                return ReadResponse(m);
            if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) return std::vector<rtl::String>{};
            const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
            // An empty new owner means the portal has left the bus. A handover to another owner
            // does not end the wait.
            if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
                dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner, DBUS_TYPE_STRING,
                                      &newOwner, DBUS_TYPE_INVALID) &&
                std::string(name) == PortalName && !*newOwner)
                return std::vector<rtl::String>{};
        }
        // Blocks without a time limit until there is traffic, and returns false once the
        // connection is closed.
        if (!dbus_connection_read_write(bus.c, -1)) break;
    }
    // After the call was accepted, failures give an empty list, so Execute does not open a second
    // chooser.
    return std::vector<rtl::String>{};
}

} // namespace vcl::portal
