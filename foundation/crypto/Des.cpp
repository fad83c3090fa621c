/*
 * Runs DES over single blocks, hexadecimal texts and streams. A key text is folded to 8 bytes,
 * DesKeySchedule turns those into 16 round keys in G, and DesBlock then passes a block through 16
 * rounds with them. Direction lives solely in the order of G, so a schedule must be set up before
 * the first DesBlock call and again when key or direction changes. Blocks are ciphered
 * independently of one another. The text and stream methods add padding, framing and length checks
 * around this core, and the free functions create a fresh TDescrypt for each call.
 */
#include "foundation/crypto/Des.h"

#include "platform/rtl/Exceptions.h"

#include <optional>
#include <vector>

namespace foundation {

namespace {

// The standard's tables. Entries number the input bits from 1 = most significant.
constexpr uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Exact inverse of IP: IP moves input bit 58 to place 1, and entry 58 here is 1, which moves it
// back. Changing one table without the other breaks deciphering.
constexpr uint8_t FP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                            38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                            36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                            34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens the 32-bit half to 48 bits by repeating the bits at the edges of each group of four. The
// first entry 32 and the last entry 1 wrap around the ends.
constexpr uint8_t E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                           12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                           22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The first 28 entries fill the upper half of the key register, the other 28 the lower half.
// Multiples of 8 are absent, which is why the parity bits have no effect.
constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                             10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                             63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The rotations add up to 28, a full turn of each 28-bit half.
constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 laid end to end, indexed as row * 16 + column.
constexpr uint8_t SBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}};

// Output bit k (of `outBits`, from the most significant) = input bit table[k] of an
// `inBits`-bit value.
template<size_t N> uint64_t Permute(uint64_t in, int inBits, const uint8_t (&table)[N])
{
    // Bits enter at the low end, so the first table entry finishes as the most significant of N
    // bits. For IP, entry 58 of a 64-bit value means a right shift by 64 - 58 = 6.
    uint64_t out = 0;
    for (size_t k = 0; k < N; ++k) out = (out << 1) | ((in >> (inBits - table[k])) & 1);
    return out;
}

uint64_t ToBits(const DesBlock8& b)
{
    // Byte 0 becomes the most significant byte, the numbering the tables rely on.
    uint64_t v = 0;
    for (uint8_t byte : b) v = (v << 8) | byte;
    return v;
}

DesBlock8 FromBits(uint64_t v)
{
    // Filled from the last byte backwards, taking the low 8 bits each time; this is the inverse of
    // ToBits.
    DesBlock8 b{};
    for (int i = 7; i >= 0; --i, v >>= 8) b[size_t(i)] = uint8_t(v);
    return b;
}

// Expects v within 28 bits. The mask removes the bits that the left shift pushes above bit 27,
// which would otherwise spill into the other half when the two are joined.
uint32_t Rotl28(uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFF; }

constexpr char HexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is no digit; callers must test for it before doing arithmetic with
    // the value.
    return -1;
}

// Pairs of digits from the start; an odd final digit is a byte by itself.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text)
{
    // "ABC" gives AB and 0C. An empty text gives an empty vector rather than nullopt, so the
    // caller has to check for both.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexValue(text[i]);
        if (i + 1 == text.size()) {
            if (hi < 0) return std::nullopt;
            bytes.push_back(uint8_t(hi));
            break;
        }
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    return bytes;
}

DesBlock8 BlockAt(const uint8_t* data, size_t available)
{
    // Starts from zeros, so a short final piece is zero-padded. With nothing available, data is
    // not read at all, which is what an empty text needs.
    DesBlock8 block{};
    for (size_t i = 0; i < 8 && i < available; ++i) block[i] = data[i];
    return block;
}

std::string KeyBytes(const String& key) { return rtl::StringToAnsi(key); }

} // namespace

DesBlock8 FoldDesKey(std::string_view keyText)
{
    DesBlock8 key{};
    // Key text "A" (0x41) gives 00 41 00 00 00 00 00 00. The eighth byte lands in slot 0 and the
    // ninth is added to slot 1 again, wrapping at 256.
    for (size_t i = 0; i < keyText.size(); ++i) key[(i + 1) % 8] = uint8_t(key[(i + 1) % 8] + uint8_t(keyText[i]));
    return key;
}

void TDescrypt::DesKeySchedule(const DesBlock8& key, bool encrypt)
{
    C = Permute(ToBits(key), 64, PC1);
    // The halves rotate separately in local copies; C keeps the register as it was before the
    // first rotation.
    uint32_t c = uint32_t(C >> 28), d = uint32_t(C & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        c = Rotl28(c, Shifts[round]);
        d = Rotl28(d, Shifts[round]);
        uint64_t k = Permute((uint64_t(c) << 28) | d, 56, PC2);
        // Deciphering uses the same rounds with the keys reversed: the key of round 0 goes to
        // G[15].
        G[encrypt ? round : 15 - round] = k;
    }
}

DesBlock8 TDescrypt::DesBlock(const DesBlock8& in)
{
    uint64_t block = Permute(ToBits(in), 64, IP);
    L = uint32_t(block >> 32);
    R = uint32_t(block);
    for (int round = 0; round < 16; ++round) {
        uint64_t x = Permute(uint64_t(R), 32, E) ^ G[round];
        uint32_t s = 0;
        for (int box = 0; box < 8; ++box) {
            // x holds 48 bits, so box 0 takes the top six (shift 42) and box 7 the lowest six
            // (shift 0).
            unsigned six = unsigned(x >> (42 - 6 * box)) & 0x3F;
            // The outer two bits choose the row and the inner four the column. Six bits 011011
            // give row 1, column 13, and in the first box that entry is 5.
            unsigned row = ((six >> 4) & 2) | (six & 1), col = (six >> 1) & 0xF;
            s = (s << 4) | SBox[box][row * 16 + col];
        }
        F = uint32_t(Permute(uint64_t(s), 32, P));
        // The new right half needs the old L, so it is computed before L is overwritten.
        uint32_t next = L ^ F;
        L = R;
        R = next;
    }
    // The halves swap once more after the last round.
    return FromBits(Permute((uint64_t(R) << 32) | L, 64, FP));
}

DesBlock8 DesEncryptBlock(const DesBlock8& block, std::string_view keyText)
{
    try {
        TDescrypt des;
        des.DesKeySchedule(FoldDesKey(keyText), true);
        return des.DesBlock(block);
    } catch (...) {
        // An exception becomes an all-zero block, which keeps the function from raising.
        return DesBlock8{};
    }
}

DesBlock8 DesDecryptBlock(const DesBlock8& block, std::string_view keyText)
{
    try {
        TDescrypt des;
        des.DesKeySchedule(FoldDesKey(keyText), false);
        return des.DesBlock(block);
    } catch (...) {
        return DesBlock8{};
    }
}

std::string TDescrypt::EnCryptStrAnsi(std::string_view aStr, std::string_view aKey)
{
    DesKeySchedule(FoldDesKey(aKey), true);
    const auto* data = reinterpret_cast<const uint8_t*>(aStr.data());
    std::string hex;
    size_t offset = 0;
    // The test comes after the body so that an empty text still yields one block. Nine bytes run
    // the loop twice and give 32 digits.
    do {
        DesBlock8 out = DesBlock(BlockAt(data + offset, aStr.size() - offset));
        for (uint8_t b : out) {
            hex += HexDigits[b >> 4];
            hex += HexDigits[b & 15];
        }
        offset += 8;
    } while (offset < aStr.size());
    return hex;
}

std::string TDescrypt::DeCryptStrAnsi(std::string_view aStr, std::string_view aKey)
{
    auto bytes = ParseHex(aStr);
    if (!bytes || bytes->empty()) return {};
    DesKeySchedule(FoldDesKey(aKey), false);
    std::string plain;
    // A byte count that is no multiple of 8 is accepted: BlockAt fills the last block with zeros.
    for (size_t offset = 0; offset < bytes->size(); offset += 8) {
        DesBlock8 out = DesBlock(BlockAt(bytes->data() + offset, bytes->size() - offset));
        plain.append(reinterpret_cast<const char*>(out.data()), out.size());
    }
    // Removes the zero padding, and with it everything after a zero byte that belonged to the text
    // itself.
    size_t zero = plain.find('\0');
    if (zero != std::string::npos) plain.resize(zero);
    return plain;
}

void TDescrypt::EnCryptStream(rtl::TStream* infile, rtl::TStream* outfile, const String& aKey)
{
    if (!infile || !outfile || aKey.empty()) return;
    DesKeySchedule(FoldDesKey(KeyBytes(aKey)), true);
    infile->SetPosition(0);
    const uint32_t length = uint32_t(infile->Size());
    uint8_t buffer[8];
    for (uint32_t done = 0; done < length; done += 8) {
        // A new zeroed block each time, so that a final read of fewer than 8 bytes is padded with
        // zeros and not with leftovers of the previous block.
        DesBlock8 block{};
        int64_t got = infile->Read(buffer, 8);
        for (int64_t i = 0; i < got; ++i) block[size_t(i)] = buffer[i];
        DesBlock8 out = DesBlock(block);
        outfile->WriteBuffer(out.data(), 8);
    }
    outfile->Seek(0, rtl::soEnd);
    // Low byte first. A source of 13 bytes gives two blocks and the tail 0D 00 00 00, 20 bytes
    // together; an empty source gives just the four zero bytes.
    const uint8_t tail[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    outfile->WriteBuffer(tail, 4);
}

void TDescrypt::DECryptStream(rtl::TStream* infile, rtl::TStream* outfile, const String& aKey)
{
    if (!infile || !outfile || aKey.empty()) return;
    const int64_t size = infile->Size();
    // Four bytes is the smallest valid source, the form of an empty plain stream. 20 bytes pass
    // (16 + 4), 13 do not (9 + 4).
    if (size < 4 || (size - 4) % 8 != 0) throw rtl::Exception(u"Invalid data size!");
    uint8_t tail[4];
    infile->SetPosition(size - 4);
    infile->ReadBuffer(tail, 4);
    // Going through int32_t makes a length with its top bit set negative, so the check below
    // catches it.
    const int64_t plainLength = int32_t(uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 | uint32_t(tail[3]) << 24);
    // A length that the blocks cannot hold (or a negative one) never comes from EnCryptStream;
    // taking it would hand out bytes that were never deciphered.
    if (plainLength < 0 || plainLength > size - 4) throw rtl::Exception(u"Invalid data size!");

    DesKeySchedule(FoldDesKey(KeyBytes(aKey)), false);
    infile->SetPosition(0);
    outfile->SetPosition(0);
    DesBlock8 block;
    // Stops before the four length bytes, which are not enciphered.
    for (int64_t done = 0; done < size - 4; done += 8) {
        infile->ReadBuffer(block.data(), 8);
        DesBlock8 out = DesBlock(block);
        outfile->WriteBuffer(out.data(), 8);
    }
    // Cuts the padding: 16 deciphered bytes with a stored length of 13 shrink to 13. The size
    // counts from the start of the stream, hence the SetPosition(0) before writing.
    outfile->SetSize(plainLength);
}

String EncryptStringDes(const String& Text, const String& Key)
{
    TDescrypt des;
    return rtl::AnsiToString(des.EnCryptStrAnsi(rtl::StringToAnsi(Text), rtl::StringToAnsi(Key)));
}

String DecryptStringDes(const String& Text, const String& Key)
{
    TDescrypt des;
    return rtl::AnsiToString(des.DeCryptStrAnsi(rtl::StringToAnsi(Text), rtl::StringToAnsi(Key)));
}

void EncryptStreamDes(rtl::TStream* source, rtl::TStream* destination, const String& Key)
{
    TDescrypt des;
    des.EnCryptStream(source, destination, Key);
}

void DecryptStreamDes(rtl::TStream* source, rtl::TStream* destination, const String& Key)
{
    TDescrypt des;
    des.DECryptStream(source, destination, Key);
}

} // namespace foundation
