// libdbus, loaded when the program first talks to the session bus (the desktop portal's file
// chooser), not linked: linked, it brings the system's service-manager library and its
// compression and crypto libraries into every start. These definitions stand in for the functions
// the chooser calls; each opens the library once and forwards. Without the library there is no
// bus: opening a connection gives none, and the chooser falls back as it does without a session
// bus.

#include "platform/rtl/OnDemandLibrary.h"

#include <dbus/dbus.h>

#include <cstdarg>

namespace {

rtl::TOnDemandLibrary& Dbus()
{
    static rtl::TOnDemandLibrary library("libdbus-1.so.3", "libdbus-1.so");
    return library;
}

// The address of libdbus's function of this name and type, looked up once.
#define TSL_DBUS_FN(name) static const auto fn = Dbus().Function<decltype(&::name)>(#name)

} // namespace

extern "C" {

// DBusError is the caller's own record: set up and tested here when the library is missing.
void dbus_error_init(DBusError* error)
{
    TSL_DBUS_FN(dbus_error_init);
    if (fn) {
        fn(error);
        return;
    }
    *error = DBusError{};
}

dbus_bool_t dbus_message_get_args(DBusMessage* message, DBusError* error, int first_arg_type, ...)
{
    TSL_DBUS_FN(dbus_message_get_args_valist);
    va_list args;
    va_start(args, first_arg_type);
    const dbus_bool_t read = fn ? fn(message, error, first_arg_type, args) : FALSE;
    va_end(args);
    return read;
}

void dbus_bus_add_match(DBusConnection* connection, const char* rule, DBusError* error)
{
    TSL_DBUS_FN(dbus_bus_add_match);
    if (fn) fn(connection, rule, error);
}

const char* dbus_bus_get_unique_name(DBusConnection* connection)
{
    TSL_DBUS_FN(dbus_bus_get_unique_name);
    return fn ? fn(connection) : nullptr;
}

dbus_bool_t dbus_bus_register(DBusConnection* connection, DBusError* error)
{
    TSL_DBUS_FN(dbus_bus_register);
    return fn ? fn(connection, error) : FALSE;
}

void dbus_connection_close(DBusConnection* connection)
{
    TSL_DBUS_FN(dbus_connection_close);
    if (fn) fn(connection);
}

DBusConnection* dbus_connection_open_private(const char* address, DBusError* error)
{
    TSL_DBUS_FN(dbus_connection_open_private);
    return fn ? fn(address, error) : nullptr;
}

DBusMessage* dbus_connection_pop_message(DBusConnection* connection)
{
    TSL_DBUS_FN(dbus_connection_pop_message);
    return fn ? fn(connection) : nullptr;
}

dbus_bool_t dbus_connection_read_write(DBusConnection* connection, int timeout_milliseconds)
{
    TSL_DBUS_FN(dbus_connection_read_write);
    return fn ? fn(connection, timeout_milliseconds) : FALSE;
}

DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection, DBusMessage* message, int timeout_milliseconds, DBusError* error)
{
    TSL_DBUS_FN(dbus_connection_send_with_reply_and_block);
    return fn ? fn(connection, message, timeout_milliseconds, error) : nullptr;
}

void dbus_connection_set_exit_on_disconnect(DBusConnection* connection, dbus_bool_t exit_on_disconnect)
{
    TSL_DBUS_FN(dbus_connection_set_exit_on_disconnect);
    if (fn) fn(connection, exit_on_disconnect);
}

void dbus_connection_unref(DBusConnection* connection)
{
    TSL_DBUS_FN(dbus_connection_unref);
    if (fn) fn(connection);
}

void dbus_error_free(DBusError* error)
{
    TSL_DBUS_FN(dbus_error_free);
    if (fn) fn(error);
}

dbus_bool_t dbus_error_is_set(const DBusError* error)
{
    TSL_DBUS_FN(dbus_error_is_set);
    return fn ? fn(error) : FALSE;
}

dbus_bool_t dbus_message_has_path(DBusMessage* message, const char* object_path)
{
    TSL_DBUS_FN(dbus_message_has_path);
    return fn ? fn(message, object_path) : FALSE;
}

dbus_bool_t dbus_message_is_signal(DBusMessage* message, const char* iface, const char* signal_name)
{
    TSL_DBUS_FN(dbus_message_is_signal);
    return fn ? fn(message, iface, signal_name) : FALSE;
}

dbus_bool_t dbus_message_iter_append_basic(DBusMessageIter* iter, int type, const void* value)
{
    TSL_DBUS_FN(dbus_message_iter_append_basic);
    return fn ? fn(iter, type, value) : FALSE;
}

dbus_bool_t dbus_message_iter_append_fixed_array(DBusMessageIter* iter, int element_type, const void* value, int n_elements)
{
    TSL_DBUS_FN(dbus_message_iter_append_fixed_array);
    return fn ? fn(iter, element_type, value, n_elements) : FALSE;
}

dbus_bool_t dbus_message_iter_close_container(DBusMessageIter* iter, DBusMessageIter* sub)
{
    TSL_DBUS_FN(dbus_message_iter_close_container);
    return fn ? fn(iter, sub) : FALSE;
}

int dbus_message_iter_get_arg_type(DBusMessageIter* iter)
{
    TSL_DBUS_FN(dbus_message_iter_get_arg_type);
    return fn ? fn(iter) : DBUS_TYPE_INVALID;
}

void dbus_message_iter_get_basic(DBusMessageIter* iter, void* value)
{
    TSL_DBUS_FN(dbus_message_iter_get_basic);
    if (fn) fn(iter, value);
}

dbus_bool_t dbus_message_iter_init(DBusMessage* message, DBusMessageIter* iter)
{
    TSL_DBUS_FN(dbus_message_iter_init);
    return fn ? fn(message, iter) : FALSE;
}

void dbus_message_iter_init_append(DBusMessage* message, DBusMessageIter* iter)
{
    TSL_DBUS_FN(dbus_message_iter_init_append);
    if (fn) fn(message, iter);
}

dbus_bool_t dbus_message_iter_next(DBusMessageIter* iter)
{
    TSL_DBUS_FN(dbus_message_iter_next);
    return fn ? fn(iter) : FALSE;
}

dbus_bool_t dbus_message_iter_open_container(DBusMessageIter* iter, int type, const char* contained_signature, DBusMessageIter* sub)
{
    TSL_DBUS_FN(dbus_message_iter_open_container);
    return fn ? fn(iter, type, contained_signature, sub) : FALSE;
}

void dbus_message_iter_recurse(DBusMessageIter* iter, DBusMessageIter* sub)
{
    TSL_DBUS_FN(dbus_message_iter_recurse);
    if (fn) fn(iter, sub);
}

DBusMessage* dbus_message_new_method_call(const char* bus_name, const char* path, const char* iface, const char* method)
{
    TSL_DBUS_FN(dbus_message_new_method_call);
    return fn ? fn(bus_name, path, iface, method) : nullptr;
}

void dbus_message_unref(DBusMessage* message)
{
    TSL_DBUS_FN(dbus_message_unref);
    if (fn) fn(message);
}

} // extern "C"
