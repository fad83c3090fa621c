#pragma once
// The JSON pack: JSON values whose object members keep their insertion order, integers that stay
// exact over the whole 64-bit range, and compact generated text. Values are nlohmann's
// ordered_json; this header adds the few operations the system's code needs in the shape it
// uses them, and one generator that is fast on the very long strings the feedback body carries.

#include "platform/rtl/String.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace packs {

using TJsonValue = nlohmann::ordered_json;

// A new, empty object.
inline TJsonValue JsonNewObject() { return TJsonValue::object(); }

// Appends (or replaces, keeping its place) a string member; texts are stored as UTF-8.
void JsonAddString(TJsonValue& object, rtl::StringView name, rtl::StringView value);
// The same for a value that already is UTF-8 (moved in: no copy of a large value).
void JsonAddUtf8(TJsonValue& object, std::string_view name, std::string&& utf8Value);

// Compact text: no blanks between tokens; strings escape '"', '\\' and control characters and
// keep every other character as UTF-8. Integers are written exactly.
std::string JsonGenerate(const TJsonValue& value);

// Parses a whole text (UTF-8); nothing when it is not one JSON value (trailing data included).
std::optional<TJsonValue> JsonParse(std::string_view utf8);

// The string member `name` of an object; nothing when the value is no object, has no such
// member, or the member is not a string.
std::optional<rtl::String> JsonGetString(const TJsonValue& object, std::string_view name);

} // namespace packs
