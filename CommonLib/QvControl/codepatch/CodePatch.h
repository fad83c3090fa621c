#pragma once
// The code-patch engine: redirects a routine of this process to a replacement by overwriting its
// first bytes with a jump, keeping the overwritten bytes so that the routine can be restored, and
// redirects a module's calls of an imported routine through its GOT entries. x86-64 Linux.
//
// A redirection writes a 5-byte relative jump (E9 rel32) where the replacement lies within 2 GiB
// of the routine, else a 14-byte absolute jump (FF 25 00000000, then the 64-bit address). The
// page's protection is opened for the write and put back as the memory map had it; the
// instruction cache is flushed after. Patches go in at start-up and out at shutdown, before and
// after other threads run the patched routines: the engine takes no lock.
//
// Failures are reported as debugger output lines ("Qv_Hook: ...") and a false result; nothing is
// patched then. A routine that already starts with a jump is never patched a second time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// One redirected routine: what the patch overwrote and where. Owned by the installer.
struct TCodeHookSave {
    uint8_t Code[14]{};      // the overwritten bytes
    uint8_t Size = 0;        // how many (5 or 14); 0 = nothing installed
    void* Address = nullptr; // the patched entry (the routine's real entry)
    bool Installed() const { return Size != 0; }
};

// A region of the memory map (/proc/self/maps), as IsBadCodeRange caches it.
struct TMemoryRegion {
    uintptr_t Start = 0, End = 0; // [Start, End)
    int Protection = 0;           // PROT_READ | PROT_WRITE | PROT_EXEC as mapped
    bool Contains(uintptr_t address, size_t length) const
    {
        return address >= Start && address < End && length <= End - address;
    }
};

// The real entry of a routine: an import stub (jmp *slot(%rip), optionally after endbr64 and a
// bnd prefix) leads to the routine the slot holds; the engine's own absolute jump (whose slot
// follows it) is not followed. Nil gives nil.
void* GetActualAddress(void* Proc);

// True when [Address, Address + Length) may not be read: not mapped, or mapped without read
// access, in any part (at most two adjacent regions are looked at). A region found readable is
// kept in Cache, and a range inside the cached region answers at once.
bool IsBadCodeRange(const void* Address, size_t Length, TMemoryRegion* Cache = nullptr);

// Redirects Proc's real entry to NewProc. False, with nothing patched, when the code cannot be
// read or written, when it already starts with a jump (installed twice), or when the routine's
// known size is smaller than the jump.
bool InstallCodeHook(void* Proc, void* NewProc, TCodeHookSave& Save);
// Writes the saved bytes back at Proc's real entry (which must be the one that was patched).
bool RemoveCodeHook(void* Proc, TCodeHookSave& Save);
// RemoveCodeHook at the address the save remembers.
bool RemoveSavedCodeHook(TCodeHookSave& Save);

// Calls of one imported routine redirected in one loaded module: each GOT entry that the
// module's dynamic relocations bind to the routine's name, with the value it held.
struct TImportPatchSave {
    struct TSlot {
        void** Address = nullptr;
        void* Previous = nullptr;
    };
    std::vector<TSlot> Slots;
    bool Installed() const { return !Slots.empty(); }
};

// Module: the file name of a loaded shared object (its last path part, e.g. "libfoo.so.1"), or
// nil / "" for the program itself. Points every GOT entry of Module bound to Symbol (PLT slots
// and data references) at NewProc. False when the module is not loaded, does not import the
// name, or a slot cannot be written.
bool PatchImportTable(const char* Module, const char* Symbol, void* NewProc, TImportPatchSave& Save);
// Puts the saved GOT entries back.
bool RemoveImportPatch(TImportPatchSave& Save);

// Whether Module (as above) names LibraryName among the libraries it needs (DT_NEEDED),
// compared without regard to case.
bool FindDllFromIAT(const char* Module, const char* LibraryName);

} // namespace qv
