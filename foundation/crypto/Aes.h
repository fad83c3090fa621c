#pragma once
// The AES string codec: a text becomes its UTF-8 bytes, PKCS #7 padding, AES (128, 192 or 256-bit
// key; ECB or CBC) and then upper-case hexadecimal or Base64 in lines of 76 characters, each line
// ended by CR LF. Deciphering undoes that and gives the text back.
//
// Keys and IVs are texts whose UTF-8 bytes fill a zeroed buffer of the key size (16 for the IV);
// longer ones are cut. The codec keeps no key between calls.
//
// Malformed input (bad hexadecimal, a length that is no whole number of blocks, empty or badly
// padded plain data, an unknown key size or mode) raises EAesCodecError; nothing else escapes.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

#include <cstdint>

namespace foundation {

using rtl::Bytes;
using rtl::String;

class EAesCodecError : public rtl::Exception {
public:
    using Exception::Exception;
};

// Key sizes: 0 = 128 bits, 1 = 192 bits, 2 = 256 bits. Modes: 0 = ECB, 1 = CBC.
enum : int { AesKey128 = 0, AesKey192 = 1, AesKey256 = 2 };
enum : int { AesModeECB = 0, AesModeCBC = 1 };

// Encryption with an unknown key size or mode gives an empty text.
String AesEncryptString(const String& Text, const String& Key, int KeySize, int Mode, const String& IV, bool OutputHex);
String AesDecryptString(const String& Text, const String& Key, int KeySize, int Mode, const String& IV, bool InputHex);

String BytesToHex(const Bytes& bytes);
// Digit pairs from the start, an odd final digit a byte by itself; a bad pair raises.
Bytes HexToBytes(const String& text);
Bytes PadPKCS7(const String& text);
// Drops as many bytes as the last one says, then decodes by byte-order mark (UTF-8 without one).
String UnpadPKCS7ToString(const Bytes& bytes);
// Kept for callers of the codec's interface: the codec holds no key buffers between calls (each
// call wipes its own), so there is nothing left to clear.
void ClearAesKey(int KeySize);

// The cipher layer under the codec: whole 16-byte blocks in ECB or CBC with a prepared key of 16,
// 24 or 32 bytes and a 16-byte IV (CBC). Raises EAesCodecError for a partial block.
Bytes AesCipherBlocks(const Bytes& key, int Mode, const Bytes& iv, const Bytes& data, bool encrypt);

// Base64 in the codec's line form: RFC 4648 alphabet with "=" padding, CR LF after every 76
// output characters (after the last line too when it is full). Decoding skips every character
// outside the alphabet.
String Base64EncodeLines(const Bytes& bytes);
Bytes Base64DecodeLenient(const String& text);

} // namespace foundation
