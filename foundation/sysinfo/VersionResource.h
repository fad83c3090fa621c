#pragma once
// Version resources of PE files (programs and libraries built for Windows), read without the
// operating system: the RT_VERSION resource is found through the PE headers and the resource
// directory, and its VS_VERSIONINFO block tree is parsed into nodes. Every offset and length in
// the file is checked against the bytes present; damaged input gives "no version information",
// never a read outside the data.

#include "platform/rtl/String.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace foundation {

// Random access to the bytes of a file or a buffer. Read fails when any of the range is missing.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual uint64_t Size() const = 0;
    virtual bool Read(uint64_t offset, void* buffer, size_t count) const = 0;
};

class TMemoryByteSource : public TByteSource {
public:
    TMemoryByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* buffer, size_t count) const override;

private:
    const uint8_t* m_data;
    size_t m_size;
};

// The raw bytes of the first RT_VERSION resource (first name, first language), or nothing when
// the data is not a PE image or has none. Resources larger than 1 MB are refused.
std::optional<rtl::Bytes> FindVersionResource(const TByteSource& source);
std::optional<rtl::Bytes> FindVersionResourceInFile(rtl::StringView fileName);

// One block of the VS_VERSIONINFO tree: its key, its type (0 binary, 1 text) and value, and the
// blocks it holds.
struct TVersionNode {
    rtl::String Key;
    uint16_t Type = 0;
    rtl::Bytes Value;
    std::vector<TVersionNode> Children;

    const TVersionNode* Child(rtl::StringView key) const; // by key, without regard to case
    rtl::String Text() const; // the value as UTF-16 text up to its first zero
};

// Parses a version resource; nothing when its root block is damaged. Damaged children are dropped.
std::optional<TVersionNode> ParseVersionResource(const rtl::Bytes& resource);

// Looks a path such as "\StringFileInfo\040904B0\CompanyName" up in the tree ("\" is the root).
const TVersionNode* QueryVersionValue(const TVersionNode& root, rtl::StringView path);

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;

} // namespace foundation
