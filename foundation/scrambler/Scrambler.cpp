/*
 * Scrambles payloads by XOR-ing their bytes with a repeating key and writing the result as Base64,
 * and turns such text back. The whole-text and stream encoders meet in encodeBytes, while the
 * block and piece-by-piece forms write straight into a buffer the caller provides. Both of those
 * depend on two cycles staying in step: the key length and the three-byte Base64 group.
 * TScrambleWriter carries that state between calls, so its pieces must arrive in text order and
 * Finish comes last.
 */
#include "foundation/scrambler/Scrambler.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/codec/UrlEncode.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace foundation {

namespace {

// Returned by value, so the key outlives the whole call that receives it as a view.
std::string keyA() { return DeploymentSettings()->ScrambleKeyA; }
std::string keyB() { return DeploymentSettings()->ScrambleKeyB; }

rtl::String asciiToString(const std::string& ascii) { return rtl::String(ascii.begin(), ascii.end()); }

rtl::String encodeBytes(uint8_t* data, size_t size, std::string_view key)
{
    if (size == 0) return {};
    ScrambleXor(data, size, key);
    return asciiToString(packs::Base64Encode(data, size));
}

rtl::String encodeText(rtl::StringView text, std::string_view key)
{
    std::string bytes = rtl::StringToUtf8(text);
    return encodeBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), key);
}

rtl::String encodeStream(rtl::TCustomMemoryStream* stream, std::string_view key)
{
    if (!stream) return {};
    // The XOR changes the stream's own memory, so a second call with the same key would restore
    // the plain bytes and return their Base64.
    return encodeBytes(stream->Memory(), size_t(stream->Size()), key);
}

} // namespace

void ScrambleXor(uint8_t* data, size_t size, std::string_view key)
{
    // Besides leaving the data unchanged, this keeps the block loop from stepping by zero for
    // ever.
    if (key.empty()) return;
    const size_t n = key.size();
    // Whole key-length blocks first: the inner loop has a fixed trip count the compiler can unroll.
    size_t i = 0;
    for (; i + n <= size; i += n)
        for (size_t k = 0; k < n; ++k) data[i + k] ^= uint8_t(key[k]);
    // i is a multiple of n here, so the tail starts at key byte 0: with 23 bytes and a 22-byte
    // key, byte 22 meets key byte 0.
    for (size_t k = 0; i < size; ++i, ++k) data[i] ^= uint8_t(key[k]);
}

void ScrambleXorBase64(uint8_t* data, size_t size, std::string_view key, char* out)
{
    // Blocks that hold whole key periods and whole Base64 groups, so both restart cleanly.
    const size_t period = key.empty() ? 3 : std::lcm<size_t>(3, key.size());
    // A 22-byte key has period 66, and 65536 / 66 = 992 periods make a block of 65472 bytes. The
    // minimum of one period keeps the block from becoming zero when the period exceeds 64 KiB.
    const size_t block = period * std::max<size_t>(1, (size_t(64) << 10) / period);
    for (size_t done = 0; done < size; done += block) {
        const size_t n = std::min(block, size - done);
        ScrambleXor(data + done, n, key);
        packs::Base64EncodeTo(data + done, n, out + done / 3 * 4);
    }
}

void TScrambleWriter::Append(uint8_t* data, size_t size)
{
    if (size == 0) return;
    if (!m_key.empty()) {
        // The key from where the text has got to, then whole key periods.
        const size_t start = m_offset % m_key.size();
        // At offset 25 with a 22-byte key, start is 3 and up to 19 bytes finish the current key
        // period.
        const size_t head = std::min(size, m_key.size() - start);
        for (size_t k = 0; k < head; ++k) data[k] ^= uint8_t(m_key[start + k]);
        ScrambleXor(data + head, size - head, m_key);
    }
    // Must come before the early return below, or a piece that only feeds the carry would leave
    // the key position behind.
    m_offset += size;
    size_t i = 0;
    if (m_carried) {
        while (m_carried < 3 && i < size) m_carry[m_carried++] = data[i++];
        if (m_carried < 3) return;
        packs::Base64EncodeTo(m_carry, 3, m_out + m_written);
        m_written += 4;
        m_carried = 0;
    }
    // With 11 bytes and one already used for the carry, whole is 9: 12 characters are written and
    // one byte is carried.
    const size_t whole = (size - i) / 3 * 3;
    packs::Base64EncodeTo(data + i, whole, m_out + m_written);
    m_written += whole / 3 * 4;
    for (i += whole; i < size; ++i) m_carry[m_carried++] = data[i];
}

size_t TScrambleWriter::Finish()
{
    if (m_carried) {
        packs::Base64EncodeTo(m_carry, m_carried, m_out + m_written);
        m_written += 4;
        m_carried = 0;
    }
    return m_before + m_written;
}

rtl::String ScrambleEncodeA(rtl::StringView Text) { return encodeText(Text, keyA()); }
rtl::String ScrambleEncodeB(rtl::StringView Text) { return encodeText(Text, keyB()); }
rtl::String ScrambleEncodeA(rtl::TCustomMemoryStream* Stream) { return encodeStream(Stream, keyA()); }
rtl::String ScrambleEncodeB(rtl::TCustomMemoryStream* Stream) { return encodeStream(Stream, keyB()); }

rtl::String ScrambleEncodeUrlB(rtl::StringView Text) { return packs::UrlEncode(rtl::StringView(ScrambleEncodeB(Text))); }

std::string ScrambleEncodeABytes(std::string& bytes)
{
    if (bytes.empty()) return {};
    ScrambleXor(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), keyA());
    return packs::Base64Encode(bytes);
}

rtl::String ScrambleDecodeA(rtl::StringView Text)
{
    if (Text.empty()) return {};
    std::string ascii;
    ascii.reserve(Text.size());
    for (char16_t c : Text) {
        // Without this check the narrowing cast could turn a foreign character into a valid one,
        // as U+0141 would become "A".
        if (c > 0x7F) return {};
        ascii.push_back(char(c));
    }
    std::string bytes;
    if (!packs::Base64Decode(ascii, bytes)) return {};
    ScrambleXor(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), keyA());
    if (!rtl::IsValidUtf8(bytes)) return {};
    return rtl::Utf8ToString(bytes);
}

} // namespace foundation
