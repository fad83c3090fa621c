// Feeds arbitrary bytes to the PE version-resource reader as a file image, and the same bytes to
// the block parser as a resource. Beyond "no crash and no read outside the data", it checks that
// every text the tree holds stays within the resource it came from.
#include "foundation/sysinfo/VersionResource.h"

#include <cstdint>
#include <cstdlib>

namespace {

size_t countNodes(const foundation::TVersionNode& node, size_t limit, size_t& seen)
{
    if (++seen > limit) std::abort(); // more blocks than bytes could hold
    for (const auto& child : node.Children) countNodes(child, limit, seen);
    if (node.Text().size() * 2 > node.Value.size()) std::abort();
    return seen;
}

void parse(const rtl::Bytes& resource)
{
    if (auto root = foundation::ParseVersionResource(resource)) {
        size_t seen = 0;
        countNodes(*root, resource.size() / 6 + 1, seen);
        foundation::QueryVersionValue(*root, u"\\StringFileInfo\\040904B0\\FileVersion");
        foundation::QueryVersionValue(*root, u"\\VarFileInfo\\Translation");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    foundation::TMemoryByteSource source(data, size);
    if (auto resource = foundation::FindVersionResource(source)) {
        if (resource->size() > size) std::abort();
        parse(*resource);
    }
    parse(rtl::Bytes(data, data + size));
    return 0;
}
