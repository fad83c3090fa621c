/*
 * Assembles a version resource and a small PE32+ image around it, byte by byte in little-endian
 * order. Data flows from the inside out: textBlock and block make the leaves, versionResource
 * nests them as a VersionLayout asks, and peImage puts the result behind headers and a three-level
 * resource directory. A parent takes its length from finished children, so these must be built
 * first. writeFile puts the bytes on disk for readers that open a file by name.
 */
#pragma once
// Builds small PE images with a version resource in memory, for tests of the version reader.

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace petest {

using Bytes = std::vector<uint8_t>;

// Like put32, overwrites bytes that must already exist; neither one grows the vector.
inline void put16(Bytes& b, size_t at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
inline void put32(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); }
inline void pad4(Bytes& b) { while (b.size() % 4) b.push_back(0); }
inline void appendUtf16z(Bytes& b, const std::u16string& s)
{
    for (char16_t c : s) { b.push_back(uint8_t(c)); b.push_back(uint8_t(c >> 8)); }
    b.push_back(0); b.push_back(0);
}

// One VS_VERSIONINFO-style block: header, key, value, children, with wLength filled in.
inline Bytes block(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
                   const std::vector<Bytes>& children = {})
{
    // The three 16-bit header fields stay zero until the end, because wLength covers key, padding,
    // value and children. For CompanyName = Vexa: 6 + 24 key bytes, padded to 32, plus 10 value
    // bytes gives 42.
    Bytes b(6, 0);
    appendUtf16z(b, key);
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    // Padding goes before a child, so the length of the last one holds no trailing padding.
    for (const Bytes& c : children) { pad4(b); b.insert(b.end(), c.begin(), c.end()); }
    put16(b, 0, uint16_t(b.size()));
    put16(b, 2, valueLength);
    put16(b, 4, type);
    return b;
}

inline Bytes textBlock(const std::u16string& key, const std::u16string& text)
{
    Bytes v;
    appendUtf16z(v, text);
    // A text value's length counts UTF-16 units with the closing zero, not bytes: 5 for "Vexa".
    return block(key, 1, v, uint16_t(text.size() + 1));
}

// tableKey is independent of language and codePage, so a test can make the string table and the
// translation disagree.
struct VersionLayout {
    bool fixed = true;
    uint16_t v[4] = {4, 1, 0, 5};
    bool translation = true;
    uint16_t language = 0x0409, codePage = 0x04B0;
    std::u16string tableKey = u"040904B0";
    std::vector<std::pair<std::u16string, std::u16string>> strings = {
        {u"CompanyName", u"Vexa"}, {u"FileVersion", u"4.1.0.5 text"}, {u"ProductName", u"Tessaly"}};
};

inline Bytes versionResource(const VersionLayout& layout)
{
    Bytes fixed;
    if (layout.fixed) {
        fixed.assign(52, 0);
        put32(fixed, 0, 0xFEEF04BD);
        put32(fixed, 4, 0x00010000);
        put32(fixed, 8, (uint32_t(layout.v[0]) << 16) | layout.v[1]);
        put32(fixed, 12, (uint32_t(layout.v[2]) << 16) | layout.v[3]);
        put32(fixed, 16, (uint32_t(layout.v[0]) << 16) | layout.v[1]);
        put32(fixed, 20, (uint32_t(layout.v[2]) << 16) | layout.v[3]);
    }
    std::vector<Bytes> strings;
    for (auto& [k, t] : layout.strings) strings.push_back(textBlock(k, t));
    std::vector<Bytes> children = {block(u"StringFileInfo", 1, {}, 0, {block(layout.tableKey, 1, {}, 0, strings)})};
    if (layout.translation) {
        Bytes t(4, 0);
        put16(t, 0, layout.language);
        put16(t, 2, layout.codePage);
        children.push_back(block(u"VarFileInfo", 1, {}, 0, {block(u"Translation", 0, t, 4)}));
    }
    return block(u"VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()), children);
}

// A PE32+ image with one ".rsrc" section; with an empty `version` the image has no resources.
inline Bytes peImage(const Bytes& version)
{
    const uint32_t sectionRva = 0x1000, rawOffset = 0x200;
    Bytes rsrc;
    if (!version.empty()) {
        // Three directories of 16 + 8 bytes start at 0, 24 and 48; the 16-byte data entry at 72
        // ends at 88.
        rsrc.assign(88, 0);
        put16(rsrc, 14, 1);                   // root: one id entry
        put32(rsrc, 16, 16);                  // RT_VERSION
        // The high bit marks a subdirectory; the offset counts from the start of the section.
        put32(rsrc, 20, 0x80000000u | 24);
        put16(rsrc, 24 + 14, 1);              // names
        put32(rsrc, 24 + 16, 1);
        put32(rsrc, 24 + 20, 0x80000000u | 48);
        put16(rsrc, 48 + 14, 1);              // languages
        put32(rsrc, 48 + 16, 0x409);
        put32(rsrc, 48 + 20, 72);
        // Unlike the directory offsets, this is an image address, so the section's RVA is added.
        put32(rsrc, 72, sectionRva + 88);     // data entry
        put32(rsrc, 76, uint32_t(version.size()));
        rsrc.insert(rsrc.end(), version.begin(), version.end());
    }
    Bytes image(rawOffset, 0);
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3C, 64);
    image[64] = 'P';
    image[65] = 'E';
    const size_t coff = 68, optional = coff + 20;
    put16(image, coff, 0x8664);
    put16(image, coff + 2, 1);
    // 112 bytes of fixed fields plus 16 data directories of 8 bytes.
    put16(image, coff + 16, 240);
    put16(image, optional, 0x20b);
    put32(image, optional + 108, 16);
    if (!version.empty()) {
        // The resource directory has index 2, hence 2 * 8 = 16 bytes into the table.
        put32(image, optional + 112 + 16, sectionRva);
        put32(image, optional + 112 + 20, uint32_t(rsrc.size()));
    }
    // The section header starts at 88 + 240 = 328 and ends at 368, below the raw data at 512.
    const size_t section = optional + 240;
    std::string name = ".rsrc";
    for (size_t i = 0; i < name.size(); ++i) image[section + i] = uint8_t(name[i]);
    put32(image, section + 8, uint32_t(rsrc.size()));
    put32(image, section + 12, sectionRva);
    put32(image, section + 16, uint32_t(rsrc.size()));
    put32(image, section + 20, rawOffset);
    image.insert(image.end(), rsrc.begin(), rsrc.end());
    return image;
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace petest
