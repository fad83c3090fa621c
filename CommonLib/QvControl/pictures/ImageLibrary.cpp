// Start-up and shutdown of the image library in its fixed order.

#include "CommonLib/QvControl/pictures/ImageLibrary.h"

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

struct Slot {
    TImageStepProc start = nullptr;
    TImageStepProc stop = nullptr;
    bool started = false;
};

struct Library {
    std::mutex lock;
    std::array<Slot, size_t(TImageStartStep::Count)> slots;
    bool started = false;
    bool finished = false;
};

// The picture formats of the library: JPEG files in, and PNG always as TPngImage.
void RegisterFormats()
{
    auto jpeg = [] { return static_cast<vcl::TGraphic*>(new TJpegImage()); };
    RegisterFileFormat(u"jpg", u"JPEG Image File", TJpegImage::StaticClassInfo(), jpeg);
    RegisterFileFormat(u"jpeg", u"JPEG Image File", TJpegImage::StaticClassInfo(), jpeg);
    RegisterPngFormat();
}

void UnregisterFormats()
{
    UnregisterGraphicClass(TPngImage::StaticClassInfo());
    UnregisterGraphicClass(TJpegImage::StaticClassInfo());
}

Library& Lib()
{
    static Library* lib = [] {
        auto* l = new Library(); // lives with the process
        auto set = [l](TImageStartStep step, TImageStepProc start, TImageStepProc stop) {
            l->slots[size_t(step)] = Slot{start, stop, false};
        };
        set(TImageStartStep::DecodedImageCache, [] { (void)PngImageDataList(); }, nullptr);
        set(TImageStartStep::AlphaTables, [] { InitAlphaTables(); }, nullptr);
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
    if (Step >= TImageStartStep::Count) return false;
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    if (l.started) return false;
    l.slots[size_t(Step)] = Slot{Start, Stop, false};
    return true;
}

bool InitializeImageLibrary()
{
    Library& l = Lib();
    {
        std::lock_guard guard(l.lock);
        if (l.started) return false;
        l.started = true;
    }
    for (Slot& s : l.slots) {
        if (s.start) s.start();
        s.started = true;
    }
    return true;
}

void FinalizeImageLibrary()
{
    Library& l = Lib();
    {
        std::lock_guard guard(l.lock);
        if (!l.started || l.finished) return;
        l.finished = true;
    }
    for (auto it = l.slots.rbegin(); it != l.slots.rend(); ++it) {
        if (it->started && it->stop) it->stop();
        it->started = false;
    }
}

bool ImageLibraryStarted()
{
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    return l.started && !l.finished;
}

} // namespace qv
