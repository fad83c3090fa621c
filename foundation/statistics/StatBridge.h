#pragma once
// The statistics bridge: the one way the system records usage events. At start-up it loads the
// maker's statistics library "Velmorant3.dll" from the program's folder (library mode) and hands
// it the statistics parameters once; afterwards single events go to it by number. Instead of the
// library it can drive a separate statistics program, one process per event (program mode).
//
// The bridge is unit-level state used from the main thread only; nothing here is re-entrant.
// Failures are silent: without the library every event answers -1, without the program -24.

#include "platform/rtl/String.h"

#include <functional>
#include <vector>

namespace foundation {

using rtl::String;

struct TStatParamRec {
    String pd;          // product code
    String app;         // application code: product code + major version
    String CachePath;   // folder where the library keeps unsent data
    String url;         // statistics endpoint
    String ver;         // product version
    String pr;          // partner code
    int usr = -1;       // kind of user (0, 1, 2); -1 = not set
    String insur;       // install source
    String extparam;    // extra parameters sent with every event
    String productstat; // optional product state text
};

// Fills the record; False (or leaving usr at -1) hands nothing over.
using TStatParamFiller = std::function<bool(TStatParamRec&)>;

// Prepares the bridge once; later calls answer True at once, whatever their arguments.
// Library mode: "Velmorant3.dll" (any case) is taken from the program's folder, any other text is
// given to the loader unchanged; False when it cannot be loaded (a later call tries again).
// Program mode: `text` is the program (relative to the program's folder unless absolute); the
// answer is whether it exists.
bool LoadVelmorant(const String& text, bool programMode);
// Clears the record, lets the filler fill it and hands it over (library mode: as one JSON text).
void SetStatParams(const TStatParamFiller& filler);
// Sends one event; the library's answer, -1 without the library's entry point, -24 without the
// statistics program, or the program's exit code when waiting (0 when not waiting).
int DoStatCommonCall(const String& event, bool postNow, bool wait, const String& extparam);
int DoStatCommonInt(int event, bool postNow, bool wait, const String& extparam);

// The argument vector of one program-mode event, from the program path on. Each value is one
// argument of its own, so no value can add or change arguments.
std::vector<String> BuildStatCommandLine(const String& programPath, const TStatParamRec& rec, const String& appCode,
                                         const String& event, bool postNow, const String& extparam);
// The compact JSON text that SetStatParams hands to the library.
std::string BuildStatParamJson(const TStatParamRec& rec);

// Starts the program argv[0] with the arguments (no shell, no inherited descriptors besides the
// standard ones, in a session of its own) and waits for it `milliseconds` long, without limit for
// 0. Its exit code when it ended in time; 0 when it still runs (it is reaped when it ends);
// -1 when it could not be started. showMode is accepted for the callers; a process here has no
// window to hide.
int RunAndWait(const std::vector<String>& argv, int showMode, int milliseconds);

// For tests: the bridge's record, and its state back to "not loaded" (the library is closed).
const TStatParamRec& StatParams();
bool StatBridgeLoaded();
void ResetStatBridgeForTests();

} // namespace foundation
