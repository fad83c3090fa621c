/*
 * Redirects routines by writing a jump over their first bytes, and redirects imported calls by
 * rewriting the GOT slots of one module. Both paths check a target's readability against the
 * memory map, copy out the old contents, and write through one helper that opens the pages and
 * restores their protection. What was overwritten goes into a save record owned by the caller, and
 * removal works from that record, so it has to outlive the patch. Import patching first walks the
 * loaded modules to find the dynamic section that holds the relocations and symbol names. The file
 * takes no lock around any of this.
 */
#include "CommonLib/QvControl/codepatch/CodePatch.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv {

// [SECTION] the memory map -------------------------------------------------------------------------

namespace {

// The map is read afresh on each call because protections and mappings change between calls. If it
// cannot be opened the list is empty, so each address then looks unmapped and the callers refuse
// to patch.
std::vector<TMemoryRegion> ReadMemoryMap()
{
    std::vector<TMemoryRegion> regions;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return regions;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        TMemoryRegion r;
        r.Start = start;
        r.End = end;
        r.Protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
        regions.push_back(r);
    }
    std::fclose(maps);
    return regions;
}

// The result points into the vector passed in, so it is valid only while that vector lives.
// Regions are half-open: an address equal to End belongs to the next region, if there is one.
const TMemoryRegion* RegionOf(const std::vector<TMemoryRegion>& map, uintptr_t address)
{
    for (const TMemoryRegion& r : map)
        if (address >= r.Start && address < r.End) return &r;
    return nullptr;
}

void Debug(const std::string& line) { rtl::OutputDebugString(rtl::Utf8ToString(line)); }

std::string Hex(uint64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Writes `size` bytes at `target`, opening each page's protection for the write and putting back
// what the memory map had; the instruction cache is flushed after a write.
bool WriteCode(void* target, const void* bytes, size_t size)
{
    const std::vector<TMemoryRegion> map = ReadMemoryMap();
    const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = uintptr_t(target) & ~(pageSize - 1);
    // The - 1 keeps a write that ends exactly on a page boundary from touching the next page. With
    // 4 KiB pages, 5 bytes at 0x1FFE give first = 0x1000 and last = 0x2000, so two pages are
    // opened.
    const uintptr_t last = (uintptr_t(target) + size - 1) & ~(pageSize - 1);
    struct Page {
        uintptr_t address;
        int protection;
    };
    std::vector<Page> pages;
    for (uintptr_t p = first; p <= last; p += pageSize) {
        const TMemoryRegion* r = RegionOf(map, p);
        // Each page is looked up before any protection changes, so returning here leaves nothing
        // to undo.
        if (!r || !(r->Protection & PROT_READ)) return false;
        pages.push_back({p, r->Protection});
    }
    // Counts the pages really opened. If mprotect fails halfway, the copy is skipped and the loop
    // at the end closes just these pages.
    size_t opened = 0;
    bool ok = true;
    for (const Page& p : pages) {
        // code that runs may share the page: it stays executable while it is writable
        if (mprotect(reinterpret_cast<void*>(p.address), pageSize, p.protection | PROT_WRITE) != 0) {
            ok = false;
            break;
        }
        ++opened;
    }
    if (ok) {
        std::memcpy(target, bytes, size);
        __builtin___clear_cache(static_cast<char*>(target), static_cast<char*>(target) + size);
    }
    for (size_t i = 0; i < opened; ++i) mprotect(reinterpret_cast<void*>(pages[i].address), pageSize, pages[i].protection);
    return ok;
}

// The size of the routine at `entry` when the dynamic symbol table knows it, else 0.
size_t KnownRoutineSize(void* entry)
{
    // dladdr1 yields the nearest symbol at or below the address, so an exact start address is
    // demanded; otherwise the size would be that of some other routine. A result of 0 means
    // unknown, and InstallCodeHook then goes by no length limit.
    Dl_info info{};
    void* extra = nullptr;
    if (!dladdr1(entry, &info, &extra, RTLD_DL_SYMENT) || !extra) return 0;
    const auto* symbol = static_cast<const ElfW(Sym)*>(extra);
    if (info.dli_saddr != entry) return 0;
    return size_t(symbol->st_size);
}

} // namespace

bool IsBadCodeRange(const void* Address, size_t Length, TMemoryRegion* Cache)
{
    const uintptr_t address = uintptr_t(Address);
    if (!Address || Length == 0) return true;
    // A range that wraps past the top of the address space counts as bad.
    if (address + Length < address) return true;
    // A cache hit skips the memory map altogether, so a caller must not keep a cached region
    // across a change to that mapping.
    if (Cache && Cache->Contains(address, Length)) return false;
    const std::vector<TMemoryRegion> map = ReadMemoryMap();
    const TMemoryRegion* r = RegionOf(map, address);
    if (!r || !(r->Protection & PROT_READ)) return true;
    if (Cache) *Cache = *r;
    if (r->Contains(address, Length)) return false;
    const TMemoryRegion* next = RegionOf(map, r->End); // only a region that follows without a gap
    // The part beyond the first region must fit in the second. For a region ending at 0x2000, 8
    // bytes at 0x1FFC leave 0x1FFC + 8 - 0x2000 = 4 bytes to be found from 0x2000 on.
    return !next || !(next->Protection & PROT_READ) || !next->Contains(r->End, address + Length - r->End);
}

// [SECTION] routines -------------------------------------------------------------------------------

void* GetActualAddress(void* Proc)
{
    // Follows one stub, not a chain. Each read is preceded by a range check, and whatever does not
    // look like a stub gives Proc back unchanged.
    if (!Proc) return nullptr;
    auto* p = static_cast<const uint8_t*>(Proc);
    size_t skip = 0;
    if (!IsBadCodeRange(p, 4) && p[0] == 0xF3 && p[1] == 0x0F && p[2] == 0x1E && p[3] == 0xFA) skip = 4; // endbr64
    if (!IsBadCodeRange(p + skip, 1) && p[skip] == 0xF2) ++skip;                                        // bnd
    if (IsBadCodeRange(p + skip, 6) || p[skip] != 0xFF || p[skip + 1] != 0x25) return Proc;
    int32_t displacement = 0;
    std::memcpy(&displacement, p + skip + 2, 4);
    // A slot right behind the jump is this engine's own absolute jump, not an import stub (whose
    // slot lies in the GOT): the routine is here.
    if (displacement == 0) return Proc;
    // The displacement counts from the end of the 6-byte jump. With endbr64 and bnd in front, skip
    // is 5, so a displacement of 1 puts the slot at p + 5 + 6 + 1 = p + 12.
    const auto* slot = p + skip + 6 + displacement; // jmp *disp32(%rip)
    if (IsBadCodeRange(slot, sizeof(void*))) return Proc;
    void* target = nullptr;
    std::memcpy(&target, slot, sizeof target);
    return target ? target : Proc;
}

bool InstallCodeHook(void* Proc, void* NewProc, TCodeHookSave& Save)
{
    // The record is cleared before any check, so a save that still describes an installed hook
    // must not be passed in: its bytes would be lost even if this call fails.
    Save = TCodeHookSave{};
    if (!Proc || !NewProc) return false;
    void* entry = GetActualAddress(Proc);
    // A relative jump counts from its own end, 5 bytes past the entry. From 0x1000 to 0x3000 the
    // distance is 0x3000 - 0x1005 = 0x1FFB.
    const int64_t distance = int64_t(uintptr_t(NewProc)) - int64_t(uintptr_t(entry) + 5);
    const bool near = distance >= INT32_MIN && distance <= INT32_MAX;
    const size_t size = near ? 5 : 14;
    if (IsBadCodeRange(entry, size)) {
        Debug("Qv_Hook: BadReadPtr");
        return false;
    }
    uint8_t found[14];
    std::memcpy(found, entry, size);
    const bool relativeJump = found[0] == 0xE9;
    // The full pattern needs six bytes, and only the 14-byte case has read that many. The broader
    // FF 25 test below needs two, so it also refuses a routine when just 5 bytes were fetched.
    const bool absoluteJump = size == 14 && found[0] == 0xFF && found[1] == 0x25 && !found[2] && !found[3] && !found[4] && !found[5];
    if (relativeJump || absoluteJump || (found[0] == 0xFF && found[1] == 0x25)) {
        // patched already (by us or someone else): leave it as it is
        uint64_t dest = 0;
        if (relativeJump) {
            int32_t d = 0;
            std::memcpy(&d, found + 1, 4);
            dest = uint64_t(uintptr_t(entry) + 5 + int64_t(d));
        } else if (absoluteJump) {
            std::memcpy(&dest, found + 6, 8);
        }
        uint32_t code = 0;
        // The destination and its first bytes serve the debug line alone. The range check is
        // needed because the jump may lead to unmapped memory.
        if (dest && !IsBadCodeRange(reinterpret_cast<void*>(dest), 4)) std::memcpy(&code, reinterpret_cast<void*>(dest), 4);
        Debug("Qv_Hook: already hook?");
        Debug("Qv_Hook: already hook? jump=" + Hex(found[0]) + ", dest=" + Hex(dest) + ", code=" + Hex(code));
        return false;
    }
    const size_t known = KnownRoutineSize(entry);
    if (known && known < size) {
        Debug("Qv_Hook: routine too short for the jump");
        return false;
    }
    uint8_t patch[14];
    if (near) {
        patch[0] = 0xE9;
        const int32_t d = int32_t(distance);
        std::memcpy(patch + 1, &d, 4);
    } else {
        // The zero displacement also marks the jump as the engine's own: GetActualAddress stops at
        // it, which lets RemoveCodeHook find the patched entry again.
        const uint8_t head[6] = {0xFF, 0x25, 0, 0, 0, 0}; // jmp *0(%rip): the address follows
        std::memcpy(patch, head, 6);
        const uint64_t target = uint64_t(uintptr_t(NewProc));
        std::memcpy(patch + 6, &target, 8);
    }
    if (!WriteCode(entry, patch, size)) {
        Debug("Qv_Hook: cannot write the code");
        return false;
    }
    // Filled in only after the write succeeded, so Installed() is true only for a jump that was
    // really written.
    std::memcpy(Save.Code, found, size);
    Save.Size = uint8_t(size);
    Save.Address = entry;
    return true;
}

bool RemoveCodeHook(void* Proc, TCodeHookSave& Save)
{
    if (!Save.Installed() || !Proc) return false;
    void* entry = GetActualAddress(Proc);
    // Proc may be the routine or any import stub leading to it, as both resolve to the same entry.
    // Writing the bytes at another entry would corrupt that routine.
    if (entry != Save.Address) {
        Debug("Qv_Hook: saved code belongs to another routine");
        return false;
    }
    if (IsBadCodeRange(entry, Save.Size)) {
        Debug("Qv_Hook: BadReadPtr");
        return false;
    }
    if (!WriteCode(entry, Save.Code, Save.Size)) {
        Debug("Qv_Hook: cannot write the code");
        return false;
    }
    // Cleared only on success, so the saved bytes survive a failed removal and it can be tried
    // again.
    Save = TCodeHookSave{};
    return true;
}

bool RemoveSavedCodeHook(TCodeHookSave& Save)
{
    if (!Save.Installed() || !Save.Address) return false;
    return RemoveCodeHook(Save.Address, Save);
}

// [SECTION] imports ----------------------------------------------------------------------------------

namespace {

// The pointers refer to the loaded module's own memory and are valid only while it stays loaded.
// The sizes are in bytes, not entries.
struct TDynamicInfo {
    ElfW(Addr) Base = 0;
    const ElfW(Sym)* Symbols = nullptr;
    const char* Strings = nullptr;
    size_t StringsSize = 0;
    const ElfW(Rela)* PltRelocations = nullptr;
    size_t PltSize = 0;
    const ElfW(Rela)* Relocations = nullptr;
    size_t RelocationsSize = 0;
    std::vector<const char*> Needed;
};

bool SameModule(const char* loadedName, const char* wanted)
{
    // The loader reports the main program with an empty name, so nil or "" matches just that.
    // Otherwise the last path part must match exactly, case included: "/usr/lib/libfoo.so.1"
    // matches "libfoo.so.1".
    const bool wantProgram = !wanted || !*wanted;
    if (!loadedName || !*loadedName) return wantProgram;
    if (wantProgram) return false;
    const char* slash = std::strrchr(loadedName, '/');
    return std::strcmp(slash ? slash + 1 : loadedName, wanted) == 0;
}

// The dynamic section of the first loaded module whose name matches.
bool FindModule(const char* module, TDynamicInfo& out)
{
    struct Search {
        const char* module;
        TDynamicInfo* out;
        bool found;
    } search{module, &out, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            // Returning 0 makes dl_iterate_phdr go on to the next module, and returning 1 ends the
            // walk.
            if (!SameModule(info->dlpi_name, s->module)) return 0;
            const ElfW(Dyn)* dynamic = nullptr;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            if (!dynamic) return 0;
            TDynamicInfo& d = *s->out;
            d.Base = info->dlpi_addr;
            // the loader has made most of these addresses absolute already; a few (the vDSO) not
            auto absolute = [&](ElfW(Addr) a) { return a < d.Base ? a + d.Base : a; };
            // Only string offsets are gathered here, because the entries come in no fixed order
            // and the string table's address may follow them. They become names after the loop.
            std::vector<ElfW(Xword)> needed;
            bool plainRelocations = true;
            for (const ElfW(Dyn)* e = dynamic; e->d_tag != DT_NULL; ++e) {
                switch (e->d_tag) {
                case DT_SYMTAB: d.Symbols = reinterpret_cast<const ElfW(Sym)*>(absolute(e->d_un.d_ptr)); break;
                case DT_STRTAB: d.Strings = reinterpret_cast<const char*>(absolute(e->d_un.d_ptr)); break;
                case DT_STRSZ: d.StringsSize = e->d_un.d_val; break;
                case DT_JMPREL: d.PltRelocations = reinterpret_cast<const ElfW(Rela)*>(absolute(e->d_un.d_ptr)); break;
                case DT_PLTRELSZ: d.PltSize = e->d_un.d_val; break;
                case DT_PLTREL: plainRelocations = e->d_un.d_val == DT_RELA; break;
                case DT_RELA: d.Relocations = reinterpret_cast<const ElfW(Rela)*>(absolute(e->d_un.d_ptr)); break;
                case DT_RELASZ: d.RelocationsSize = e->d_un.d_val; break;
                case DT_NEEDED: needed.push_back(e->d_un.d_val); break;
                default: break;
                }
            }
            if (!plainRelocations) d.PltRelocations = nullptr, d.PltSize = 0; // x86-64 uses RELA only
            if (d.Strings)
                for (ElfW(Xword) offset : needed)
                    if (offset < d.StringsSize) d.Needed.push_back(d.Strings + offset);
            // PatchImportTable and SymbolName use both tables without checking them, so a module
            // lacking either counts as not found.
            s->found = d.Symbols && d.Strings;
            return 1;
        },
        &search);
    return search.found;
}

const char* SymbolName(const TDynamicInfo& d, const ElfW(Rela)& r)
{
    const ElfW(Word) index = ELF64_R_SYM(r.r_info);
    // Symbol index 0 is ELF's reserved undefined symbol, which has no name to compare.
    if (index == 0) return nullptr;
    const ElfW(Word) offset = d.Symbols[index].st_name;
    return offset < d.StringsSize ? d.Strings + offset : nullptr;
}

} // namespace

bool PatchImportTable(const char* Module, const char* Symbol, void* NewProc, TImportPatchSave& Save)
{
    Save = TImportPatchSave{};
    TDynamicInfo d;
    if (!Symbol || !NewProc || !FindModule(Module, d)) return false;
    std::vector<void**> slots;
    auto collect = [&](const ElfW(Rela)* table, size_t bytes) {
        if (!table) return;
        for (size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Word) type = ELF64_R_TYPE(table[i].r_info);
            // These two types fill a slot with the symbol's plain address, so NewProc can simply
            // replace it. Other relocation types are passed over.
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
            const char* name = SymbolName(d, table[i]);
            if (!name || std::strcmp(name, Symbol) != 0) continue;
            auto** slot = reinterpret_cast<void**>(d.Base + table[i].r_offset);
            // A slot listed twice would be saved the second time with NewProc as its previous
            // value, so each is kept once.
            if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
        }
    };
    collect(d.PltRelocations, d.PltSize);
    collect(d.Relocations, d.RelocationsSize);
    if (slots.empty()) return false;
    TImportPatchSave done;
    for (void** slot : slots) {
        void* previous = nullptr;
        if (IsBadCodeRange(slot, sizeof(void*))) break;
        std::memcpy(&previous, slot, sizeof previous);
        if (!WriteCode(slot, &NewProc, sizeof NewProc)) break; // RELRO pages are opened and closed again
        done.Slots.push_back({slot, previous});
    }
    // A short count means the loop broke off. The slots already changed are put back, so the
    // module is not left half redirected.
    if (done.Slots.size() != slots.size()) {
        RemoveImportPatch(done);
        Debug("Qv_Hook: cannot write the import table");
        return false;
    }
    Save = std::move(done);
    return true;
}

bool RemoveImportPatch(TImportPatchSave& Save)
{
    bool ok = true;
    // WriteCode stands before && ok so that one failure does not keep the remaining slots from
    // being restored.
    for (auto it = Save.Slots.rbegin(); it != Save.Slots.rend(); ++it)
        ok = WriteCode(it->Address, &it->Previous, sizeof it->Previous) && ok;
    Save.Slots.clear();
    return ok;
}

bool FindDllFromIAT(const char* Module, const char* LibraryName)
{
    TDynamicInfo d;
    if (!LibraryName || !FindModule(Module, d)) return false;
    // Looks at the module's direct dependencies only, and the whole name must match: "libfoo.so"
    // does not find "libfoo.so.1".
    return std::any_of(d.Needed.begin(), d.Needed.end(), [&](const char* n) { return strcasecmp(n, LibraryName) == 0; });
}

} // namespace qv
