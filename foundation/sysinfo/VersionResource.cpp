/*
 * Extracts the version resource from a Windows PE image and parses it into a tree of keyed nodes,
 * using plain byte reads and no Windows calls. FindVersionResource walks the headers, the section
 * table and the three levels of the resource directory through a TByteSource, so files and memory
 * share one path. ParseVersionResource turns the bytes it returns into nodes, which Child, Text
 * and QueryVersionValue then read. Sizes and offsets come from the input, so they are checked
 * before use, and a malformed image gives an empty result.
 */
#include "foundation/sysinfo/VersionResource.h"

#include "platform/rtl/SysUtils.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

constexpr uint32_t RT_VERSION = 16;
// Limits the buffer allocated for a size that the image itself states.
constexpr size_t MaxVersionResource = 1 << 20;
// The usual tree needs depths 0 to 3: root, StringFileInfo, table, string. The limit keeps nested
// input from exhausting the stack.
constexpr int MaxBlockDepth = 8;

// Assembled byte by byte, so neither alignment nor the host's byte order matters. The caller must
// make sure the bytes are there.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

bool read16(const TByteSource& s, uint64_t off, uint16_t& v)
{
    uint8_t b[2];
    if (!s.Read(off, b, 2)) return false;
    v = le16(b);
    return true;
}

bool read32(const TByteSource& s, uint64_t off, uint32_t& v)
{
    uint8_t b[4];
    if (!s.Read(off, b, 4)) return false;
    v = le32(b);
    return true;
}

// Takes over the descriptor and closes it when destroyed; a copy would close it a second time. The
// size is taken once, and anything but a regular file counts as empty, so the first header read
// fails.
class TFileByteSource : public TByteSource {
public:
    explicit TFileByteSource(int fd) : m_fd(fd)
    {
        struct stat st;
        m_size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    }
    ~TFileByteSource() override { ::close(m_fd); }
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* buffer, size_t count) const override
    {
        // Written as a subtraction because offset + count could wrap around; the first test keeps
        // the subtraction from doing so.
        if (offset > m_size || count > m_size - offset) return false;
        auto* p = static_cast<uint8_t*>(buffer);
        while (count) {
            // pread leaves the file position alone and may return less than asked, hence the loop.
            // A result of 0 means the file has become shorter since its size was taken, and the
            // read fails.
            ssize_t n = ::pread(m_fd, p, count, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            offset += uint64_t(n);
            count -= size_t(n);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size = 0;
};

struct Section {
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// Maps an RVA of the image to an offset in the file, with `count` bytes available from there.
std::optional<uint64_t> rvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t count)
{
    for (const Section& s : sections) {
        // The two sizes may differ because of padding or zero-filled space, so the larger decides
        // which section owns the address, while only the raw size counts as file data. With
        // address 0x3000, raw offset 0x1200 and raw size 0x400, RVA 0x3010 maps to 0x1210.
        uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva < s.virtualAddress || rva - uint64_t(s.virtualAddress) >= extent) continue;
        // 64-bit arithmetic keeps the sum with count from wrapping.
        uint64_t inSection = rva - uint64_t(s.virtualAddress);
        if (inSection + count > s.rawSize) return std::nullopt; // not backed by file bytes
        return uint64_t(s.rawOffset) + inSection;
    }
    return std::nullopt;
}

// The first entry of a resource directory level; with `wantedId` the entry with that numeric id.
// Gives the entry's OffsetToData field.
std::optional<uint32_t> directoryEntry(const TByteSource& src, uint64_t dirOffset, std::optional<uint32_t> wantedId)
{
    uint16_t named, ids;
    // The 16-byte directory header ends with the counts of named and numbered entries; entries of
    // 8 bytes follow, the named ones first.
    if (!read16(src, dirOffset + 12, named) || !read16(src, dirOffset + 14, ids)) return std::nullopt;
    uint32_t total = uint32_t(named) + ids;
    for (uint32_t i = 0; i < total; ++i) {
        uint32_t name, data;
        uint64_t at = dirOffset + 16 + uint64_t(i) * 8;
        if (!read32(src, at, name) || !read32(src, at + 4, data)) return std::nullopt;
        // A set high bit means the entry has a name string instead of an id, so it cannot match a
        // wanted id. Without a wanted id the first entry is taken, whatever its kind.
        if (!wantedId || (!(name & 0x80000000u) && name == *wantedId)) return data;
    }
    return std::nullopt;
}

size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

// Parses the block at `offset` of `data`, which may not run past `end`.
std::optional<TVersionNode> parseBlock(const rtl::Bytes& data, size_t offset, size_t end, int depth)
{
    // Six bytes are the three header words: length, value length and type.
    if (depth > MaxBlockDepth || offset > end || end - offset < 6) return std::nullopt;
    const uint8_t* p = data.data();
    size_t length = le16(p + offset);
    size_t valueLength = le16(p + offset + 2);
    TVersionNode node;
    node.Type = le16(p + offset + 4);
    if (length < 6) return std::nullopt;
    // A length that runs past the parent is cut to the parent's end, so a truncated resource still
    // gives the nodes that fit.
    size_t blockEnd = std::min(offset + length, end);

    size_t at = offset + 6;
    bool terminated = false;
    while (at + 2 <= blockEnd) {
        rtl::Char c = rtl::Char(le16(p + at));
        at += 2;
        if (c == 0) {
            terminated = true;
            break;
        }
        node.Key.push_back(c);
    }
    if (!terminated) return std::nullopt;

    // Padding is counted from the start of the whole resource, not of this block, so offsets must
    // stay relative to data. It can move past blockEnd, which the tests below allow for.
    at = align4(at);
    // Text values count characters, binary values bytes.
    size_t valueBytes = node.Type == 1 ? valueLength * 2 : valueLength;
    if (at < blockEnd && valueBytes) {
        size_t take = std::min(valueBytes, blockEnd - at);
        node.Value.assign(p + at, p + at + take);
        at += take;
    }
    at = align4(at);
    while (at + 6 <= blockEnd) {
        size_t childLength = le16(p + at);
        // A length below the header size, such as zero padding, ends the list; going on with 0
        // would never advance.
        if (childLength < 6) break;
        // A child that cannot be parsed is left out, and its stated length still leads to the next
        // sibling.
        if (auto child = parseBlock(data, at, blockEnd, depth + 1)) node.Children.push_back(std::move(*child));
        at = align4(at + childLength);
    }
    return node;
}

} // namespace

bool TMemoryByteSource::Read(uint64_t offset, void* buffer, size_t count) const
{
    if (offset > m_size || count > m_size - offset) return false;
    // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
    if (count) std::memcpy(buffer, m_data + offset, count);
    return true;
}

std::optional<rtl::Bytes> FindVersionResource(const TByteSource& src)
{
    uint8_t mz[2];
    if (!src.Read(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return std::nullopt;
    uint32_t peOffset;
    // The DOS header keeps the offset of the PE signature at 0x3C.
    if (!read32(src, 0x3C, peOffset)) return std::nullopt;
    uint8_t sig[4];
    if (!src.Read(peOffset, sig, 4) || std::memcmp(sig, "PE\0\0", 4) != 0) return std::nullopt;

    uint16_t sectionCount, optionalSize, magic;
    uint64_t coff = uint64_t(peOffset) + 4;
    if (!read16(src, coff + 2, sectionCount) || !read16(src, coff + 16, optionalSize)) return std::nullopt;
    // The COFF header is 20 bytes long; the optional header follows it, and its magic tells PE32
    // (0x10b) from PE32+ (0x20b), whose wider fields move the directories 16 bytes further.
    uint64_t optional = coff + 20;
    if (!read16(src, optional, magic)) return std::nullopt;
    uint64_t countField, directories;
    if (magic == 0x10b) {
        countField = 92;
        directories = 96;
    } else if (magic == 0x20b) {
        countField = 108;
        directories = 112;
    } else {
        return std::nullopt;
    }
    uint32_t directoryCount, resourceRva, resourceSize;
    // The resource directory has index 2, so at least three must be declared, and all three must
    // fit in the optional header. Its address and size are at 16 and 20 bytes past the start of
    // the directories.
    if (!read32(src, optional + countField, directoryCount) || directoryCount <= 2) return std::nullopt;
    if (directories + 3 * 8 > optionalSize) return std::nullopt;
    if (!read32(src, optional + directories + 16, resourceRva) || !read32(src, optional + directories + 20, resourceSize))
        return std::nullopt;
    if (resourceRva == 0 || resourceSize == 0) return std::nullopt;

    std::vector<Section> sections;
    // The section table starts where the optional header's stated size ends, not at a fixed place.
    uint64_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint8_t h[40];
        if (!src.Read(table + uint64_t(i) * 40, h, 40)) return std::nullopt;
        // The header stores the virtual size (offset 8) before the virtual address (12), the
        // reverse of the order in Section.
        sections.push_back({le32(h + 12), le32(h + 8), le32(h + 16), le32(h + 20)});
    }

    auto root = rvaToOffset(sections, resourceRva, 16);
    if (!root) return std::nullopt;
    // Offsets inside the resource tree are relative to its root; the high bit marks a sub-directory.
    auto typeEntry = directoryEntry(src, *root, RT_VERSION);
    if (!typeEntry || !(*typeEntry & 0x80000000u)) return std::nullopt;
    // The levels are type, name and language. The first name and first language are taken, so
    // other language versions of the resource are not looked at.
    auto nameEntry = directoryEntry(src, *root + (*typeEntry & 0x7FFFFFFFu), std::nullopt);
    if (!nameEntry || !(*nameEntry & 0x80000000u)) return std::nullopt;
    auto langEntry = directoryEntry(src, *root + (*nameEntry & 0x7FFFFFFFu), std::nullopt);
    if (!langEntry || (*langEntry & 0x80000000u)) return std::nullopt;

    uint32_t dataRva, dataSize;
    // The leaf's own position is relative to the tree root, but the data address in it is an RVA
    // of the image and has to go through the sections again.
    uint64_t leaf = *root + *langEntry;
    if (!read32(src, leaf, dataRva) || !read32(src, leaf + 4, dataSize)) return std::nullopt;
    if (dataSize < 6 || dataSize > MaxVersionResource) return std::nullopt;
    auto dataOffset = rvaToOffset(sections, dataRva, dataSize);
    if (!dataOffset) return std::nullopt;
    rtl::Bytes bytes(dataSize);
    if (!src.Read(*dataOffset, bytes.data(), dataSize)) return std::nullopt;
    return bytes;
}

std::optional<rtl::Bytes> FindVersionResourceInFile(rtl::StringView fileName)
{
    int fd = ::open(rtl::ToSysPath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // From here source owns the descriptor and closes it on return, whatever the search gives.
    TFileByteSource source(fd);
    return FindVersionResource(source);
}

const TVersionNode* TVersionNode::Child(rtl::StringView key) const
{
    // With duplicate keys the first child wins. The pointer refers into this node's Children and
    // lasts only as long as they stay unchanged.
    for (const TVersionNode& c : Children)
        if (rtl::SameText(c.Key, key)) return &c;
    return nullptr;
}

rtl::String TVersionNode::Text() const
{
    rtl::String s;
    // Stops at the first zero character, so the terminator and anything after it are dropped; an
    // odd last byte is ignored.
    for (size_t i = 0; i + 1 < Value.size(); i += 2) {
        rtl::Char c = rtl::Char(le16(Value.data() + i));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

std::optional<TVersionNode> ParseVersionResource(const rtl::Bytes& resource)
{
    auto root = parseBlock(resource, 0, resource.size(), 0);
    // The root key tells a version resource from other data that happens to parse as a block.
    if (!root || !rtl::SameText(root->Key, u"VS_VERSION_INFO")) return std::nullopt;
    return root;
}

const TVersionNode* QueryVersionValue(const TVersionNode& root, rtl::StringView path)
{
    const TVersionNode* node = &root;
    for (const rtl::String& piece : rtl::SplitString(path, u"\\")) {
        // The leading backslash of a path such as "\VarFileInfo\Translation" yields an empty
        // piece. A path with no names in it gives the root itself.
        if (piece.empty()) continue;
        node = node->Child(piece);
        if (!node) return nullptr;
    }
    return node;
}

} // namespace foundation
