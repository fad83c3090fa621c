// A stand-in of the desktop portal's file chooser for the tests, on the session bus that the test
// started: owns "org.freedesktop.portal.Desktop", answers one OpenFile call with the request's
// object path, writes what it was asked into a record file, then sends the Response signal with
// the answer from its command line and ends. Ends by itself after ten seconds in any case.
//
// usage: vcl_portal_standin RECORD RESPONSE [URI...]      (prints "READY" once it owns the name)
//        RESPONSE "none": it ends after the reply without ever answering, as a portal that dies.

#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A value as text: strings as they are, arrays [a,b], structures (a,b), byte arrays as their text.
std::string Describe(DBusMessageIter* it)
{
    // Reads the value under the iterator without moving it; the caller steps on. Containers are
    // walked through an iterator of their own, so nesting of any depth works by recursion.
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
        const char* s = nullptr;
        dbus_message_iter_get_basic(it, &s);
        return s;
    }
    case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(it, &b);
        return b ? "true" : "false";
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t u = 0;
        dbus_message_iter_get_basic(it, &u);
        return std::to_string(u);
    }
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        // The variant leaves no mark in the text: a variant holding a boolean reads just "true".
        dbus_message_iter_recurse(it, &inner);
        return Describe(&inner);
    }
    case DBUS_TYPE_ARRAY:
        // Has to come before the general array branch, because bytes have no case of their own and
        // would each come out as "?". The length ends the text, not a terminator, so a NUL sent
        // within the array stays in it.
        if (dbus_message_iter_get_element_type(it) == DBUS_TYPE_BYTE) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            const char* bytes = nullptr;
            int n = 0;
            dbus_message_iter_get_fixed_array(&inner, &bytes, &n);
            return "bytes:" + std::string(bytes, size_t(n));
        }
        [[fallthrough]];
    case DBUS_TYPE_STRUCT: {
        // Arrays fall through to here and share the walk with structures. An array holding the
        // structure ("Images", 0) gives [(Images,0)], and an empty array gives [].
        const bool array = dbus_message_iter_get_arg_type(it) == DBUS_TYPE_ARRAY;
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        std::string text = array ? "[" : "(";
        for (bool first = true; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner), first = false)
            text += (first ? "" : ",") + Describe(&inner);
        return text + (array ? "]" : ")");
    }
    default: return "?";
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The exit code tells the failed step: 2 for missing arguments, 3 for no session bus, 4 for a
    // name that could not be owned. Running into the time limit still ends with 0.
    if (argc < 3) return 2;
    const std::string record = argv[1];
    const bool answers = std::string(argv[2]) != "none";
    // "none" converts to 0 here, but that value is not sent, as the loop ends before the signal.
    const dbus_uint32_t response = dbus_uint32_t(std::atoi(argv[2]));
    std::vector<std::string> uris(argv + 3, argv + argc);

    DBusError error;
    dbus_error_init(&error);
    // A private connection, because libdbus does not let a program close a shared one, as the end
    // of main does.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) return 3;
    // By default libdbus ends the process when the bus goes away; switched off, the loop sees the
    // disconnect and main returns normally.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Without queueing, a name that already has an owner fails at once instead of leaving this
    // process waiting in line for it.
    if (dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        return 4;
    std::printf("READY\n");
    // Output into a pipe is buffered, so without the flush a parent waiting for "READY" would not
    // see it in time.
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each wait lasts at most 100 ms, so the deadline is checked regularly even on a silent bus; a
    // lost connection ends the loop too.
    while (std::chrono::steady_clock::now() < end && dbus_connection_read_write(bus, 100)) {
        DBusMessage* m = dbus_connection_pop_message(bus);
        if (!m) continue;
        if (!dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile")) {
            // Other method calls get an error so that their caller need not wait for a timeout.
            // Signals and the like expect no reply and are just dropped.
            if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                DBusMessage* e = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not here");
                dbus_connection_send(bus, e, nullptr);
                dbus_message_unref(e);
            }
            dbus_message_unref(m);
            continue;
        }
        // What was asked: parent, title, then the options one per line.
        std::ofstream out(record);
        DBusMessageIter args, dict;
        dbus_message_iter_init(m, &args);
        out << "parent=" << Describe(&args) << "\n";
        dbus_message_iter_next(&args);
        out << "title=" << Describe(&args) << "\n";
        dbus_message_iter_next(&args);
        std::string token;
        dbus_message_iter_recurse(&args, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&dict, &entry);
            const std::string key = Describe(&entry);
            dbus_message_iter_next(&entry);
            const std::string value = Describe(&entry);
            // The caller's token becomes the last part of the request path below, which lets the
            // caller work out the path and listen there before the reply arrives.
            if (key == "handle_token") token = value;
            out << key << "=" << value << "\n";
        }
        // Closed before the reply goes out, so whoever has seen the reply finds the record
        // complete.
        out.close();
        std::string sender = dbus_message_get_sender(m) + 1; // without ":"
        for (char& c : sender)
            if (c == '.') c = '_';
        // Sender ":1.42" with token "t1" gives a path ending in "/request/1_42/t1"; a dot is not
        // allowed in an object path.
        const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* p = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
        dbus_message_unref(m);
        if (!answers) break;

        // Sent from the same path that the reply named, and after the reply, so the caller can
        // match the answer to its request.
        DBusMessage* signal = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter s, results, entry, variant, list;
        dbus_message_iter_init_append(signal, &s);
        dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &response);
        // The body is the response code and a dictionary with the single entry "uris", a variant
        // holding a string array. Each container must be closed before the one around it, hence
        // the reverse order below. Without URIs on the command line the entry is still sent, with
        // an empty array.
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "{sv}", &results);
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
        for (const std::string& uri : uris) {
            const char* u = uri.c_str();
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &u);
        }
        dbus_message_iter_close_container(&variant, &list);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
        dbus_message_iter_close_container(&s, &results);
        dbus_connection_send(bus, signal, nullptr);
        dbus_message_unref(signal);
        // Sending may only queue the message; the flush waits until it is written, before the
        // connection is closed.
        dbus_connection_flush(bus);
        break;
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
