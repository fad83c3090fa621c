// Start-up and shutdown of the image library in its fixed order.

#include "CommonLib/QvControl/pictures/ImageLibrary.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/pictures/DebugDraw.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/PngChunks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/PngImageCache.h"
#include "CommonLib/QvControl/png/PngJpeg.h"

#include <array>
#include <mutex>

namespace qv {

namespace {

// One step as a pair of plain function pointers, either of which may be null. The flag records
// that start-up has passed the slot, not that a start routine ran, so a slot that has only a stop
// routine, such as ScratchPool, is still stopped.
struct Slot {
    TImageStepProc start = nullptr;
    TImageStepProc stop = nullptr;
    bool started = false;
};

// An ordered list of start and stop routines that runs once each way.
template<size_t N> struct Sequence {
    std::mutex lock;
    std::array<Slot, N> slots;
    // Neither of these two flags is ever cleared, so a sequence cannot be started a second time,
    // even after Stop.
    bool started = false;
    bool finished = false;

    bool Set(size_t at, TImageStepProc start, TImageStepProc stop)
    {
        std::lock_guard guard(lock);
        // The bound refuses the enum's own Count value, which equals N. The other half freezes the
        // slots, so that the loops in Start and Stop can read them without holding the lock.
        if (at >= N || started) return false;
        slots[at] = Slot{start, stop, false};
        return true;
    }
    bool Start()
    {
        {
            // Only the flag is switched under the lock. The routines run after its release, so
            // they may call Running or Set on the same sequence, which would otherwise lock the
            // mutex twice on one thread. Running therefore already gives true while the steps are
            // still starting.
            std::lock_guard guard(lock);
            if (started) return false;
            started = true;
        }
        for (Slot& s : slots) {
            if (s.start) s.start();
            // Set after the routine returns: if a routine throws, its slot and those behind it
            // stay unmarked, and Stop passes over them.
            s.started = true;
        }
        return true;
    }
    void Stop()
    {
        {
            std::lock_guard guard(lock);
            // A Stop without a Start does nothing, and neither does a second Stop.
            if (!started || finished) return;
            finished = true;
        }
        // Walking backwards lets a step rely during its stop on the steps that started before it.
        for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
            if (it->started && it->stop) it->stop();
            it->started = false;
        }
    }
    bool Running()
    {
        std::lock_guard guard(lock);
        return started && !finished;
    }
};

using Library = Sequence<size_t(TImageStartStep::Count)>;
using Units = Sequence<size_t(TSkinUnit::Count)>;

// The picture formats of the library: JPEG files in, and PNG always as TPngImage.
void RegisterFormats()
{
    auto jpeg = [] { return static_cast<vcl::TGraphic*>(new TJpegImage()); };
    // Both extensions name the same class, so in the search by extension either finds TJpegImage.
    RegisterFileFormat(u"jpg", u"JPEG Image File", TJpegImage::StaticClassInfo(), jpeg);
    RegisterFileFormat(u"jpeg", u"JPEG Image File", TJpegImage::StaticClassInfo(), jpeg);
    RegisterPngFormat();
}

void UnregisterFormats()
{
    // Records are removed by class, so one call for TJpegImage takes out both "jpg" and "jpeg".
    UnregisterGraphicClass(TPngImage::StaticClassInfo());
    UnregisterGraphicClass(TJpegImage::StaticClassInfo());
}

Library& Lib()
{
    // The built-in routines go in while the static is initialised, before a caller can reach Set.
    // A later SetImageStartStep on the same slot therefore replaces the built-in pair, and both of
    // its halves.
    static Library* lib = [] {
        auto* l = new Library(); // lives with the process
        // The enum value decides the position, so the order of the calls below has no effect:
        // ImportHooks is filled before ChunkClasses but runs after it.
        auto set = [l](TImageStartStep step, TImageStepProc start, TImageStepProc stop) {
            l->slots[size_t(step)] = Slot{start, stop, false};
        };
        set(TImageStartStep::DecodedImageCache, [] { (void)PngImageDataList(); }, nullptr);
        set(TImageStartStep::DebugAids, [] {
            DebugDrawToScreen(nullptr, nullptr, 0, 0);
            DebugDrawDCToScreen(nullptr, 0, 0);
        }, nullptr);
        set(TImageStartStep::AlphaTables, [] { InitAlphaTables(); }, nullptr);
        set(TImageStartStep::RoundRectCache, [] { StartRoundRectCache(); }, [] { StopRoundRectCache(); });
        set(TImageStartStep::ColourRegistry, [] { InitSkinColors(); }, [] { DoneSkinColors(); });
        set(TImageStartStep::ImportHooks, [] { InstallApiHooks(); }, [] { RemoveApiHooks(); });
        set(TImageStartStep::ChunkClasses, [] { RegisterStandardChunks(); }, nullptr);
        set(TImageStartStep::ScratchPool, nullptr, [] { FreePngScratchPool(); });
        set(TImageStartStep::Redirections, [] { (void)InstallPictureHooks(); }, [] { RemovePictureHooks(); });
        set(TImageStartStep::PngFormat, &RegisterFormats, &UnregisterFormats);
        return l;
    }();
    return *lib;
}

} // namespace

bool SetImageStartStep(TImageStartStep Step, TImageStepProc Start, TImageStepProc Stop)
{
    return Lib().Set(size_t(Step), Start, Stop);
}

bool InitializeImageLibrary() { return Lib().Start(); }
void FinalizeImageLibrary() { Lib().Stop(); }
bool ImageLibraryStarted() { return Lib().Running(); }

namespace {

Units& SkinUnits()
{
    static Units* units = [] {
        auto* u = new Units(); // lives with the process
        // The image library is a sequence of its own with its own lock, nested here as one unit.
        // Its result is dropped, so a library that was started earlier does not stop the other
        // units from starting.
        u->slots[size_t(TSkinUnit::Image)] = Slot{[] { (void)InitializeImageLibrary(); }, &FinalizeImageLibrary, false};
        return u;
    }();
    return *units;
}

} // namespace

bool SetSkinUnitStartup(TSkinUnit Unit, TImageStepProc Start, TImageStepProc Stop)
{
    return SkinUnits().Set(size_t(Unit), Start, Stop);
}

bool InitializeSkinUnits() { return SkinUnits().Start(); }
void FinalizeSkinUnits() { SkinUnits().Stop(); }

} // namespace qv
