// The code-patch engine on routines of the tests' own: in the test binary (near and far jumps)
// and in a shared object the tests build (by jump and by GOT entry), with restore, a refused
// second install, import stubs followed to their routine, and the memory map's answers.

#include "CommonLib/QvControl/codepatch/CodePatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int TslLibValue(int x);
extern "C" int TslLibTwice(int x);
extern "C" void TslLibRet();

using namespace qv;

namespace {

#define TSL_PAD asm volatile("nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop")

__attribute__((noinline, noclone)) int Original(int x)
{
    TSL_PAD;
    return x + 1;
}

__attribute__((noinline, noclone)) int Replacement(int x)
{
    TSL_PAD;
    return x * 10;
}

__attribute__((noinline, noclone)) int LibReplacement(int x)
{
    TSL_PAD;
    return -x;
}

// Calls through a pointer the compiler cannot see through, so the routine itself runs.
int (*volatile callOriginal)(int) = &Original;

void* Code(int (*f)(int)) { return reinterpret_cast<void*>(f); }

// A page of machine code far from the test binary (more than 2 GiB away, so jumps there are
// absolute): `mov eax, 42; ret`, then an import stub at offset 64.
struct FarCode {
    uint8_t* page = nullptr;
    size_t size = size_t(sysconf(_SC_PAGESIZE));
    FarCode()
    {
        const uintptr_t self = uintptr_t(&Original);
        for (uintptr_t hint : {self + (uintptr_t(64) << 32), self - (uintptr_t(64) << 32), uintptr_t(0x10000000000)}) {
            void* p = mmap(reinterpret_cast<void*>(hint & ~uintptr_t(size - 1)), size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) continue;
            const int64_t d = int64_t(uintptr_t(p)) - int64_t(self);
            if (d > INT32_MAX || d < INT32_MIN) {
                page = static_cast<uint8_t*>(p);
                break;
            }
            munmap(p, size);
        }
        if (!page) return;
        const uint8_t fortyTwo[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
        std::memcpy(page, fortyTwo, sizeof fortyTwo);
        mprotect(page, size, PROT_READ | PROT_EXEC);
    }
    ~FarCode()
    {
        if (page) munmap(page, size);
    }
    int (*Routine() const)(int) { return reinterpret_cast<int (*)(int)>(page); }
};

TEST(CodePatch, RedirectsARoutineOfTheProgramAndRestoresIt)
{
    uint8_t before[5];
    std::memcpy(before, Code(&Original), 5);
    TCodeHookSave save;
    ASSERT_TRUE(InstallCodeHook(Code(&Original), Code(&Replacement), save));
    EXPECT_EQ(save.Size, 5) << "a replacement within reach gets the relative jump";
    EXPECT_EQ(save.Address, Code(&Original));
    EXPECT_EQ(std::memcmp(save.Code, before, 5), 0);
    EXPECT_EQ(static_cast<const uint8_t*>(Code(&Original))[0], 0xE9);
    EXPECT_EQ(callOriginal(3), 30);

    // a second install finds the jump and leaves the first one as it is
    TCodeHookSave second;
    EXPECT_FALSE(InstallCodeHook(Code(&Original), Code(&LibReplacement), second));
    EXPECT_FALSE(second.Installed());
    EXPECT_EQ(callOriginal(3), 30);
    EXPECT_FALSE(RemoveCodeHook(Code(&Original), second)) << "an empty save removes nothing";
    EXPECT_EQ(callOriginal(3), 30);

    EXPECT_TRUE(RemoveCodeHook(Code(&Original), save));
    EXPECT_FALSE(save.Installed());
    EXPECT_EQ(std::memcmp(Code(&Original), before, 5), 0);
    EXPECT_EQ(callOriginal(3), 4);

    // and once more, removed through what the save remembers
    ASSERT_TRUE(InstallCodeHook(Code(&Original), Code(&Replacement), save));
    EXPECT_EQ(callOriginal(2), 20);
    EXPECT_TRUE(RemoveSavedCodeHook(save));
    EXPECT_EQ(callOriginal(2), 3);
    EXPECT_FALSE(RemoveSavedCodeHook(save));
}

TEST(CodePatch, AFarReplacementGetsTheAbsoluteJump)
{
    FarCode far;
    ASSERT_NE(far.page, nullptr);
    TCodeHookSave save;
    ASSERT_TRUE(InstallCodeHook(Code(&Original), Code(far.Routine()), save));
    EXPECT_EQ(save.Size, 14);
    const uint8_t* entry = static_cast<const uint8_t*>(Code(&Original));
    EXPECT_EQ(entry[0], 0xFF);
    EXPECT_EQ(entry[1], 0x25);
    EXPECT_EQ(callOriginal(7), 42);
    TCodeHookSave again;
    EXPECT_FALSE(InstallCodeHook(Code(&Original), Code(&Replacement), again)) << "the absolute jump is seen too";
    EXPECT_TRUE(RemoveCodeHook(Code(&Original), save));
    EXPECT_EQ(callOriginal(7), 8);

    // and the other way: a routine far away redirected back into the program
    ASSERT_TRUE(InstallCodeHook(Code(far.Routine()), Code(&Replacement), save));
    EXPECT_EQ(save.Size, 14);
    EXPECT_EQ(far.Routine()(4), 40);
    EXPECT_TRUE(RemoveSavedCodeHook(save));
    EXPECT_EQ(far.Routine()(4), 42);
    EXPECT_EQ(far.page[0], 0xB8) << "the page's protection was put back (still executable, readable)";
}

TEST(CodePatch, ImportStubsLeadToTheirRoutine)
{
    FarCode far;
    ASSERT_NE(far.page, nullptr);
    // jmp *slot(%rip) with the slot right after it, plain and after endbr64 + bnd
    ASSERT_EQ(mprotect(far.page, far.size, PROT_READ | PROT_WRITE), 0);
    const uint8_t plain[] = {0xFF, 0x25, 0x02, 0x00, 0x00, 0x00, 0xCC, 0xCC};
    const uint8_t ibt[] = {0xF3, 0x0F, 0x1E, 0xFA, 0xF2, 0xFF, 0x25, 0x01, 0x00, 0x00, 0x00, 0xCC};
    void* target = Code(&Original);
    std::memcpy(far.page + 64, plain, sizeof plain);
    std::memcpy(far.page + 64 + 8, &target, 8);
    std::memcpy(far.page + 128, ibt, sizeof ibt);
    std::memcpy(far.page + 128 + 12, &target, 8);
    std::memset(far.page + 192, 0xFF, 1); // FF 25 with a nil slot stays where it is
    far.page[193] = 0x25;
    std::memset(far.page + 194, 0, 12);
    ASSERT_EQ(mprotect(far.page, far.size, PROT_READ | PROT_EXEC), 0);
    EXPECT_EQ(GetActualAddress(far.page + 64), target);
    EXPECT_EQ(GetActualAddress(far.page + 128), target);
    EXPECT_EQ(GetActualAddress(far.page + 192), far.page + 192);
    EXPECT_EQ(GetActualAddress(far.page), far.page);
    EXPECT_EQ(GetActualAddress(nullptr), nullptr);

    // patching through the stub patches the routine, not the stub
    TCodeHookSave save;
    ASSERT_TRUE(InstallCodeHook(far.page + 64, Code(&Replacement), save));
    EXPECT_EQ(save.Address, target);
    EXPECT_EQ(far.page[64], 0xFF);
    EXPECT_EQ(callOriginal(1), 10);
    EXPECT_TRUE(RemoveCodeHook(far.page + 128, save)) << "any stub of the same routine removes it";
    EXPECT_EQ(callOriginal(1), 2);
}

TEST(CodePatch, RoutinesOfASharedObjectByJumpAndByGotEntry)
{
    ASSERT_EQ(TslLibValue(1), 101);
    ASSERT_EQ(TslLibTwice(1), 202);

    // by jump: every caller, the object's own included, reaches the replacement
    TCodeHookSave jump;
    ASSERT_TRUE(InstallCodeHook(Code(&TslLibValue), Code(&LibReplacement), jump));
    EXPECT_EQ(TslLibTwice(5), -10);
    EXPECT_TRUE(RemoveSavedCodeHook(jump));
    EXPECT_EQ(TslLibTwice(5), 210);

    // by GOT entry: only the module whose table is patched calls the replacement
    TImportPatchSave got;
    ASSERT_TRUE(PatchImportTable("libtslcodepatchtest.so", "TslLibValue", Code(&LibReplacement), got));
    EXPECT_GE(got.Slots.size(), 1u);
    EXPECT_EQ(TslLibTwice(5), -10) << "the object's own call goes through its GOT";
    auto* volatile direct = &TslLibValue;
    EXPECT_EQ(direct(5), 105) << "the routine itself is untouched";
    EXPECT_TRUE(RemoveImportPatch(got));
    EXPECT_EQ(TslLibTwice(5), 210);

    // the program's own imports
    TImportPatchSave program;
    ASSERT_TRUE(PatchImportTable(nullptr, "TslLibTwice", Code(&Replacement), program));
    EXPECT_EQ(TslLibTwice(5), 50);
    EXPECT_TRUE(RemoveImportPatch(program));
    EXPECT_EQ(TslLibTwice(5), 210);

    TImportPatchSave none;
    EXPECT_FALSE(PatchImportTable("libtslcodepatchtest.so", "NoSuchRoutine", Code(&Replacement), none));
    EXPECT_FALSE(PatchImportTable("libnotloaded.so", "TslLibValue", Code(&Replacement), none));
    EXPECT_FALSE(none.Installed());

    // a routine shorter than the jump is never overwritten past its end
    TCodeHookSave tiny;
    EXPECT_FALSE(InstallCodeHook(reinterpret_cast<void*>(&TslLibRet), Code(&LibReplacement), tiny));
    EXPECT_FALSE(tiny.Installed());
    TslLibRet();

    EXPECT_TRUE(FindDllFromIAT(nullptr, "LIBTSLCODEPATCHTEST.SO")) << "compared without regard to case";
    EXPECT_FALSE(FindDllFromIAT(nullptr, "libnotloaded.so"));
}

TEST(CodePatch, BadCodeRangesComeFromTheMemoryMap)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* area = static_cast<uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_READ), 0);  // readable, another region
    ASSERT_EQ(mprotect(area + 2 * page, page, PROT_NONE), 0);

    EXPECT_FALSE(IsBadCodeRange(Code(&Original), 14));
    EXPECT_FALSE(IsBadCodeRange(area, page));
    EXPECT_FALSE(IsBadCodeRange(area + page - 4, 8)) << "two adjacent readable regions";
    EXPECT_TRUE(IsBadCodeRange(area + 2 * page, 1)) << "no access";
    EXPECT_TRUE(IsBadCodeRange(area + 2 * page - 4, 8)) << "runs into a region without access";
    EXPECT_TRUE(IsBadCodeRange(nullptr, 1));
    EXPECT_TRUE(IsBadCodeRange(area, 0));

    TMemoryRegion cache;
    EXPECT_FALSE(IsBadCodeRange(area + 16, 16, &cache));
    EXPECT_EQ(cache.Start, uintptr_t(area));
    EXPECT_EQ(cache.End, uintptr_t(area + page));
    EXPECT_TRUE(cache.Protection & PROT_WRITE);
    EXPECT_FALSE(IsBadCodeRange(area + 32, 16, &cache)) << "answered from the cache";

    munmap(area, 3 * page);
    EXPECT_TRUE(IsBadCodeRange(area, 1)) << "unmapped";
    TCodeHookSave save;
    EXPECT_FALSE(InstallCodeHook(area, Code(&Replacement), save)) << "unreadable code is not patched";
    EXPECT_FALSE(save.Installed());
}

} // namespace
