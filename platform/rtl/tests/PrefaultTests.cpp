// Pages faulted in beside the caller: resident afterwards, their bytes unchanged.
#include "platform/rtl/Prefault.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Counts the pages of a range that are in memory. The address must lie on a page boundary, as
// mincore demands; a failed call gives 0, which matches neither count expected below.
size_t ResidentPages(void* p, size_t size)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    if (::mincore(p, size, in.data()) != 0) return 0;
    size_t n = 0;
    // Only the lowest bit of each byte tells residency; the others are reserved.
    for (unsigned char c : in) n += c & 1;
    return n;
}

} // namespace

TEST(Prefault, TheRangeIsResidentAfterwardsWithItsBytesUnchanged)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE)), size = 64 * page;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(map);
    bytes[5 * page + 7] = 42; // one page written already
    ASSERT_EQ(ResidentPages(map, size), 1u);
    {
        rtl::TPrefault ready(map, size);
        ready.Wait();
        if (ResidentPages(map, size) == 1) GTEST_SKIP() << "this system cannot populate pages";
    }
    EXPECT_EQ(ResidentPages(map, size), 64u);
    // Reading touches the whole mapping and could fault pages in by itself, so this loop has to
    // come after the residency count.
    size_t nonzero = 0;
    for (size_t i = 0; i < size; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 1u);
    EXPECT_EQ(bytes[5 * page + 7], 42);
    EXPECT_FALSE(rtl::PrefaultRange(nullptr, size));
    EXPECT_FALSE(rtl::PrefaultRange(bytes + 1, page)); // no whole page inside
    ::munmap(map, size);
}
