#pragma once
// The payload scrambler: a text's UTF-8 bytes XOR-ed byte by byte with a fixed key and carried as
// Base64. It keeps payloads from casual reading; it is not encryption. Key A (22 characters)
// serves the feedback body and the service client's saved server lists; key B (32 characters)
// the e-mail parameter of the online feedback link. Both keys are deployment settings
// (foundation/deployment) because the receiving side must use the same values.
//
// An empty text (or stream) gives an empty result everywhere, not the Base64 of nothing.
// Safe from any thread.

#include "platform/rtl/Streams.h"
#include "platform/rtl/String.h"

#include <string>
#include <string_view>

namespace foundation {

rtl::String ScrambleEncodeA(rtl::StringView Text);
rtl::String ScrambleEncodeB(rtl::StringView Text);
// ScrambleEncodeB, then URL-encoded so that it can stand as a query value.
rtl::String ScrambleEncodeUrlB(rtl::StringView Text);
// The reverse of ScrambleEncodeA. Text that is not Base64, or bytes that are not UTF-8 after
// the XOR, give an empty text (never an exception): callers decode files that may be damaged.
rtl::String ScrambleDecodeA(rtl::StringView Text);

// Stream forms: XOR the whole memory of the stream in place (from byte 0, whatever the position)
// and return the Base64 of all of it. A missing or empty stream gives an empty result.
rtl::String ScrambleEncodeA(rtl::TCustomMemoryStream* Stream);
rtl::String ScrambleEncodeB(rtl::TCustomMemoryStream* Stream);

// The same on UTF-8 bytes, for callers that hold large payloads as UTF-8 already (the feedback
// body): `bytes` is XOR-ed in place and its Base64 (ASCII) returned.
std::string ScrambleEncodeABytes(std::string& bytes);

// XOR `size` bytes with `key`, byte i with key byte (i mod key length). Used by both directions.
void ScrambleXor(uint8_t* data, size_t size, std::string_view key);

// ScrambleXor and Base64 in one pass over cache-sized blocks (the data is XOR-ed in place):
// writes packs::Base64EncodedLength(size) characters to `out`.
void ScrambleXorBase64(uint8_t* data, size_t size, std::string_view key, char* out);

// ScrambleXorBase64 over a text that arrives piece by piece: each piece is XOR-ed in place (the
// key runs on from the text's first byte) and its Base64 written on after the previous one, so
// the text never needs to be held whole. The characters equal ScrambleXorBase64's over the whole
// text; `out` must hold packs::Base64EncodedLength(total size).
class TScrambleWriter {
public:
    TScrambleWriter(std::string_view key, char* out) : m_key(key), m_out(out) {}
    void Append(uint8_t* data, size_t size);
    // Writes the last group (with Base64 padding); answers the characters written in all.
    size_t Finish();
    // Goes on writing at the start of `out`, for a caller that has taken what went before
    // (`out` must hold what the following pieces make); Written() counts from there.
    void SetOutput(char* out)
    {
        m_out = out;
        m_before += m_written;
        m_written = 0;
    }
    size_t Written() const { return m_written; }

private:
    std::string m_key;
    char* m_out;
    size_t m_offset = 0;  // bytes of the text so far
    size_t m_before = 0;  // characters written to earlier outputs
    size_t m_written = 0; // characters in the present output
    uint8_t m_carry[3] = {};
    size_t m_carried = 0; // bytes of an unfinished Base64 group
};

} // namespace foundation
