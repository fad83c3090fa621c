#pragma once
// Start-up and shutdown of the image library and of the skin library's units: the process-wide
// objects are set up in one fixed order, and taken down in the reverse order.
//
// Each step has its slot. The library fills the slots of what it owns (the decoded-image cache,
// the alpha tables, the chunk classes, the scratch pool, the picture hooks, the "PNG" format);
// the units that own the others (the colour registry, the drawing hooks, the QVG picture with its
// name resolver and "QVG" format) put their routines into their slots before start-up. An empty
// slot is skipped. Start-up and shutdown each run once, on the main thread.

namespace qv {

enum class TImageStartStep {
    DecodedImageCache,   // the shared decoded-image cache
    ColourWarningSwitch, // the colour registry's warning switch off, the picture statistics zeroed
    TickCount,           // the 64-bit millisecond tick of the picture caches
    RefCountedDestroy,   // pictures are destroyed by their last reference
    DrawingSettings,     // the drawing settings of the picture code and the stock palette
    DebugAids,           // the diagnostic drawing aids (called once with nothing to draw)
    AlphaTables,         // the four 256 x 256 alpha tables
    ChunkClasses,        // the registry of PNG chunk classes
    StartThread,         // the thread the scratch pool serves
    TargetRegistry,      // the registry of 32-bit drawing targets
    ScratchPool,         // the scratch-picture pool
    RoundRectCache,      // the round-rectangle cache
    QvgNameResolver,     // the picture name resolver (none)
    ColourRegistry,      // the colour-name list and the colour registry
    Redirections,        // the picture's file and stream routines, the colour routines
    ImportHooks,         // the drawing hooks of imported calls
    PngFormat,           // "PNG" / "Png Image" (and the JPEG formats before it)
    QvgFormat,           // "QVG" / "Qvg Image"
    ColourMerge,         // the class library's named colours into the colour registry
    Count
};

using TImageStepProc = void (*)();
// Fills a slot (nullptr empties that half). Refused (false) once start-up has run.
bool SetImageStartStep(TImageStartStep Step, TImageStepProc Start, TImageStepProc Stop);

// Runs the start routines in slot order; a second call does nothing (false).
bool InitializeImageLibrary();
// Runs the stop routines of the steps that started, in the reverse order.
void FinalizeImageLibrary();
bool ImageLibraryStarted();

// [SECTION] the units of the skin library ---------------------------------------------------------
// The units start in this order and stop in the reverse order. The image unit's slot holds
// InitializeImageLibrary / FinalizeImageLibrary; the other units fill their own slots.
enum class TSkinUnit {
    Ini,        // the ini unit's fixed format settings
    Timer,      // the window-less timers
    Image,      // the image library (the steps above)
    SkinStore,  // the skin resource store: caches, registries, the skin folder, the name resolver
    Skin,       // the skin bindings, the system cursors, the class-library redirections
    Hint,       // the skinned hints
    FormSkin,   // the borderless form skin (only counts)
    Count
};
bool SetSkinUnitStartup(TSkinUnit Unit, TImageStepProc Start, TImageStepProc Stop);
bool InitializeSkinUnits();
void FinalizeSkinUnits();

} // namespace qv
