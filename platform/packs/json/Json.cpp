/*
 * Generates compact JSON text with its own recursive writer and leaves parsing, storage and number
 * formatting to nlohmann. JsonGenerate first walks the value to estimate its size, then walks it
 * again to append everything to one buffer. Wide strings are turned into UTF-8 on the way in and
 * back on look-up, so stored values are UTF-8 throughout. The writer copies bytes from 0x80 up
 * unchanged, so values put in by other means must be UTF-8 already.
 */
#include "platform/packs/json/Json.h"

#include <cstring>

namespace packs {

namespace {

void writeString(std::string& out, const std::string& s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    // The uint8_t cast in the run scan matters where char is signed: UTF-8 bytes from 0x80 up
    // would be negative there and be taken for control characters. A run may be empty, as between
    // two adjacent quotes.
    while (p < end) {
        // Copy the longest run that needs no escape in one go.
        const char* run = p;
        while (p < end && uint8_t(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
        out.append(run, size_t(p - run));
        // The run reached the end, so there is no character left to escape or read.
        if (p == end) break;
        const char c = *p++;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out.push_back(hex[uint8_t(c) >> 4]);
            out.push_back(hex[uint8_t(c) & 15]);
        }
    }
    out.push_back('"');
}

void writeValue(std::string& out, const TJsonValue& v)
{
    switch (v.type()) {
    case TJsonValue::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            writeString(out, it.key());
            out.push_back(':');
            writeValue(out, it.value());
        }
        out.push_back('}');
        break;
    }
    case TJsonValue::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out.push_back(',');
            first = false;
            writeValue(out, item);
        }
        out.push_back(']');
        break;
    }
    case TJsonValue::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    default: out += v.dump(); break; // numbers, booleans, null: nlohmann writes them exactly
    }
}

// Estimates the length without counting escapes, so it only sets the capacity; a text with many
// escapes makes the buffer grow. The 4 per member covers two quotes, a colon and a comma:
// {"a":"b"} gives 2 + 1 + 4 + 3 = 10 for 9 real characters. The 24 leaves room for the 20
// characters of the longest 64-bit integer.
size_t estimateSize(const TJsonValue& v)
{
    switch (v.type()) {
    case TJsonValue::value_t::object: {
        size_t n = 2;
        for (auto it = v.begin(); it != v.end(); ++it) n += it.key().size() + 4 + estimateSize(it.value());
        return n;
    }
    case TJsonValue::value_t::array: {
        size_t n = 2;
        for (const auto& item : v) n += 1 + estimateSize(item);
        return n;
    }
    case TJsonValue::value_t::string: return v.get_ref<const std::string&>().size() + 2;
    default: return 24;
    }
}

} // namespace

void JsonAddString(TJsonValue& object, rtl::StringView name, rtl::StringView value)
{
    JsonAddUtf8(object, rtl::StringToUtf8(name), rtl::StringToUtf8(value));
}

void JsonAddUtf8(TJsonValue& object, std::string_view name, std::string&& utf8Value)
{
    // operator[] finds the present member or appends a new one, which is what keeps the order. It
    // turns a null value into an object and throws for other types that are not objects.
    object[std::string(name)] = TJsonValue(std::move(utf8Value));
}

std::string JsonGenerate(const TJsonValue& value)
{
    std::string out;
    out.reserve(estimateSize(value) + 16); // plain text needs no growth: one buffer, no copies
    writeValue(out, value);
    return out;
}

std::optional<TJsonValue> JsonParse(std::string_view utf8)
{
    // With exceptions off, a syntax error or invalid UTF-8 comes back as a discarded value, which
    // the next line turns into nullopt.
    TJsonValue v = TJsonValue::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

std::optional<rtl::String> JsonGetString(const TJsonValue& object, std::string_view name)
{
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(name));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return rtl::Utf8ToString(it->get_ref<const std::string&>());
}

} // namespace packs
