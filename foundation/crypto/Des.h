#pragma once
// DES (FIPS 46-3) in electronic-code-book mode for the product's stored files, with two outer
// forms: a text form (the cipher blocks as upper-case hexadecimal) and a stream form (the cipher
// blocks followed by the plain length as 4 little-endian bytes).
//
// Keys are texts of any length folded to the 8-byte DES key: byte i of the key text is added
// (mod 256) to key byte (i + 1) mod 8. The lowest bit of each key byte (the parity bit) has no
// effect. Plain texts are zero-padded to whole blocks; the text form cuts at the first zero byte
// when deciphering, the stream form keeps the exact length.
//
// DES with a key in the program protects nothing against a reader of the program; it keeps the
// formats the product's files already have.

#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/String.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

using rtl::String;
using DesBlock8 = std::array<uint8_t, 8>;

// Folds the bytes of a key text to the 8-byte DES key.
DesBlock8 FoldDesKey(std::string_view keyText);

// One block with a key text (folded here). Never raises.
DesBlock8 DesEncryptBlock(const DesBlock8& block, std::string_view keyText);
DesBlock8 DesDecryptBlock(const DesBlock8& block, std::string_view keyText);

// Holds the working state of one operation: an instance serves one operation at a time.
class TDescrypt : public rtl::TObject {
public:
    // The 16 round keys of `key` for the direction.
    void DesKeySchedule(const DesBlock8& key, bool encrypt);
    // One block with the current round keys.
    DesBlock8 DesBlock(const DesBlock8& in);

    // Text form. Bytes in the single-byte code page (the callers' texts and keys are 7-bit).
    // Encrypting always gives at least one block (16 digits); decrypting bad hexadecimal or an
    // empty text gives an empty text and never raises.
    std::string EnCryptStrAnsi(std::string_view aStr, std::string_view aKey);
    std::string DeCryptStrAnsi(std::string_view aStr, std::string_view aKey);

    // Stream form; both do nothing when a stream is missing or the key is empty. The source is
    // read from its start and not changed. DECryptStream raises rtl::Exception "Invalid data
    // size!" (writing nothing) for a source that cannot have come from EnCryptStream.
    void EnCryptStream(rtl::TStream* infile, rtl::TStream* outfile, const String& aKey);
    void DECryptStream(rtl::TStream* infile, rtl::TStream* outfile, const String& aKey);

private:
    uint64_t G[16] = {}; // round keys, 48 bits each, in the order of the direction
    uint32_t L = 0, R = 0, F = 0;
    uint64_t C = 0; // the 56-bit key register
};

// One-call forms over UTF-16 texts (converted to and from the single-byte code page).
String EncryptStringDes(const String& Text, const String& Key);
String DecryptStringDes(const String& Text, const String& Key);
void EncryptStreamDes(rtl::TStream* source, rtl::TStream* destination, const String& Key);
void DecryptStreamDes(rtl::TStream* source, rtl::TStream* destination, const String& Key);

} // namespace foundation
