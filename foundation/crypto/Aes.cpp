/*
 * Encrypts and decrypts text with AES in ECB or CBC mode through OpenSSL's EVP interface, with the
 * ciphertext as hex or as Base64 lines. Encryption takes the text as UTF-8, pads it, runs the
 * cipher and writes the result as text; decryption goes the same way back. Key and IV texts are
 * used as raw bytes, zero-filled or cut to length, with no derivation step. The functions share no
 * state, and key buffers are wiped when a call ends.
 */
#include "foundation/crypto/Aes.h"

#include "platform/packs/codec/Base64.h"
#include "platform/rtl/Streams.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace foundation {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr size_t Base64LineLength = 76;

int HexValue(rtl::Char c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// "=" and line breaks give -1 too, which is how Base64DecodeLenient comes to pass over them.
int Base64Value(rtl::Char c)
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

// A zeroed buffer of `size` with the text's UTF-8 bytes at its start (cut to the size).
Bytes PrepareKey(const String& text, size_t size)
{
    Bytes buffer(size, 0);
    std::string utf8 = rtl::StringToUtf8(text);
    // The length counts UTF-8 bytes, not characters, so a cut can fall inside a character.
    for (size_t i = 0; i < size && i < utf8.size(); ++i) buffer[i] = uint8_t(utf8[i]);
    OPENSSL_cleanse(utf8.data(), utf8.size());
    return buffer;
}

// Wipes a key buffer when the call ends, however it ends.
struct Wiped {
    // Holds a reference, so declare it after its buffer: it is then destroyed first, while the
    // buffer still exists.
    Bytes& bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

size_t KeyBytesFor(int KeySize)
{
    switch (KeySize) {
    case AesKey128: return 16;
    case AesKey192: return 24;
    case AesKey256: return 32;
    default: return 0;
    }
}

const EVP_CIPHER* CipherFor(size_t keyBytes, int Mode)
{
    if (Mode == AesModeECB) {
        if (keyBytes == 16) return EVP_aes_128_ecb();
        if (keyBytes == 24) return EVP_aes_192_ecb();
        if (keyBytes == 32) return EVP_aes_256_ecb();
    } else if (Mode == AesModeCBC) {
        if (keyBytes == 16) return EVP_aes_128_cbc();
        if (keyBytes == 24) return EVP_aes_192_cbc();
        if (keyBytes == 32) return EVP_aes_256_cbc();
    }
    return nullptr;
}

} // namespace

String BytesToHex(const Bytes& bytes)
{
    String hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        hex += rtl::Char(HexDigits[b >> 4]);
        hex += rtl::Char(HexDigits[b & 15]);
    }
    return hex;
}

Bytes HexToBytes(const String& text)
{
    Bytes bytes;
    // An odd last digit stands for a byte by itself: "ABC" gives AB 0C.
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexValue(text[i]);
        int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : 0;
        if (hi < 0 || lo < 0) throw EAesCodecError(u"Invalid hexadecimal text");
        bytes.push_back(i + 1 < text.size() ? uint8_t(hi * 16 + lo) : uint8_t(hi));
    }
    return bytes;
}

Bytes PadPKCS7(const String& text)
{
    std::string utf8 = rtl::StringToUtf8(text);
    Bytes bytes(utf8.begin(), utf8.end());
    // Ranges from 1 to 16: a text of 5 bytes gets 11 bytes of value 11, and one of 16 bytes gets a
    // whole extra block, so there is always a last byte that tells the length.
    const uint8_t n = uint8_t(16 - bytes.size() % 16);
    bytes.insert(bytes.end(), n, n);
    return bytes;
}

String UnpadPKCS7ToString(const Bytes& bytes)
{
    // The check for empty comes first because back() needs at least one byte.
    if (bytes.empty() || bytes.back() > bytes.size()) throw EAesCodecError(u"Invalid padding");
    const size_t length = bytes.size() - bytes.back();
    return rtl::DecodeText(bytes.data(), length, &rtl::TEncoding::UTF8NoBOM());
}

void ClearAesKey(int) {}

Bytes AesCipherBlocks(const Bytes& key, int Mode, const Bytes& iv, const Bytes& data, bool encrypt)
{
    // The key's length alone picks the AES variant, so the buffer must be exactly 16, 24 or 32
    // bytes.
    const EVP_CIPHER* cipher = CipherFor(key.size(), Mode);
    if (!cipher) throw EAesCodecError(u"Invalid key size or mode");
    if (data.size() % 16 != 0) throw EAesCodecError(u"Data length is not a multiple of the block size");
    if (Mode == AesModeCBC && iv.size() != 16) throw EAesCodecError(u"Invalid initialisation vector");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), Mode == AesModeCBC ? iv.data() : nullptr, encrypt ? 1 : 0) != 1)
        throw EAesCodecError(u"Cipher set-up failed");
    // Otherwise OpenSSL would add a second padding when encrypting and strip one when decrypting,
    // before UnpadPKCS7ToString sees it. It has to follow the initialisation.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0); // the codec pads by itself
    // One spare block, as OpenSSL may ask for more room than the input's length; the surplus is
    // cut off below.
    Bytes out(data.size() + 16);
    int written = 0, final = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), int(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final) != 1)
        throw EAesCodecError(u"Cipher failed");
    out.resize(size_t(written + final));
    return out;
}

String Base64EncodeLines(const Bytes& bytes)
{
    const std::string line = packs::Base64Encode(bytes);
    String out;
    out.reserve(line.size() + line.size() / Base64LineLength * 2 + 2);
    for (size_t i = 0; i < line.size(); i += Base64LineLength) {
        const size_t n = std::min(Base64LineLength, line.size() - i);
        for (size_t k = 0; k < n; ++k) out += rtl::Char(line[i + k]);
        // A full line gets its break even when it is the last: 57 bytes make 76 characters and a
        // line break, 58 bytes make 76, a break and 4 more with none after them.
        if (n == Base64LineLength) out += u"\r\n";
    }
    return out;
}

Bytes Base64DecodeLenient(const String& text)
{
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (rtl::Char c : text) {
        const int v = Base64Value(c);
        if (v < 0) continue;
        // At most 12 bits are pending at a time, so what the shift pushes out at the top was
        // already written. "QUI=" gives 18 bits, which are the bytes 41 42, and the 2 bits left
        // over are dropped.
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return out;
}

String AesEncryptString(const String& Text, const String& Key, int KeySize, int Mode, const String& IV, bool OutputHex)
{
    const size_t keyBytes = KeyBytesFor(KeySize);
    // An unknown key size or mode gives an empty text here, whereas AesDecryptString throws. Real
    // output is never empty, because the padding adds at least one byte.
    if (!keyBytes || !CipherFor(keyBytes, Mode)) return {};
    Bytes key = PrepareKey(Key, keyBytes);
    Wiped wipeKey{key};
    Bytes iv = Mode == AesModeCBC ? PrepareKey(IV, 16) : Bytes();
    Bytes cipher = AesCipherBlocks(key, Mode, iv, PadPKCS7(Text), true);
    return OutputHex ? BytesToHex(cipher) : Base64EncodeLines(cipher);
}

String AesDecryptString(const String& Text, const String& Key, int KeySize, int Mode, const String& IV, bool InputHex)
{
    const size_t keyBytes = KeyBytesFor(KeySize);
    if (!keyBytes || !CipherFor(keyBytes, Mode)) throw EAesCodecError(u"Invalid key size or mode");
    Bytes cipher = InputHex ? HexToBytes(Text) : Base64DecodeLenient(Text);
    Bytes key = PrepareKey(Key, keyBytes);
    Wiped wipeKey{key};
    Bytes iv = Mode == AesModeCBC ? PrepareKey(IV, 16) : Bytes();
    // Empty input passes the cipher as empty output and is then refused as invalid padding.
    Bytes plain = AesCipherBlocks(key, Mode, iv, cipher, false);
    // The returned text is made before this wipes the buffer.
    Wiped wipePlain{plain};
    return UnpadPKCS7ToString(plain);
}

} // namespace foundation
