#include "feedback/app/Startup.h"

#include "CommonLib/QvControl/forms/LayerForm.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "feedback/app/Designs.h"
#include "feedback/app/FormFeedback.h"
#include "feedback/crash/ReportSections.h"
#include "feedback/crash/TarnwickHandoff.h"
#include "feedback/screenshot/WindowScreenShot.h"
#include "foundation/dpi/DpiApi.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/lang/Language.h"
#include "foundation/settings/SettingsData.h"
#include "foundation/statistics/StatBridge.h"
#include "platform/backend/auto/DisplaySelect.h"
#include "platform/closed/lumapak/LumapakApi.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OnDemandLibrary.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/win/gdi/FontFaces.h"
#include "platform/win/process/Mutex.h"
#include "platform/win/user/WinUser.h"
#include "services/startup/ServicesStartup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace feedback {

namespace {

const char* g_backendName = nullptr;
win::HANDLE g_instanceMutex = nullptr;

// The skin library's units: each slot gets the routines of the unit that owns it.
void InstallSkinUnits()
{
    qv::InstallQvgImageSteps();
    qv::SetSkinUnitStartup(qv::TSkinUnit::Image, [] { qv::InitializeImageLibrary(); }, qv::FinalizeImageLibrary);
    qv::SetSkinUnitStartup(qv::TSkinUnit::SkinStore, qv::InitResourceStore, qv::DoneResourceStore);
    // the skin bindings, the system cursors, the skin's painting handlers and the class
    // library's redirections; the form skin's end
    qv::RegisterFormsUnits();
    qv::RegisterHintUnit(); // the skinned hints
}

} // namespace

void PrepareHeapForStart()
{
    // Pixel buffers (a window, its controls' paint buffers, pictures: up to a few MB each) come
    // from the heap instead of a mapping of their own, which is faulted in page by page and
    // unmapped again when freed; the heap grows by a large step and keeps what is freed, so the
    // next buffer of a size takes the same pages again.
    constexpr int kBuffers = 8 << 20, kStep = 16 << 20;
    mallopt(M_MMAP_THRESHOLD, kBuffers);
    mallopt(M_TOP_PAD, kStep);
    mallopt(M_TRIM_THRESHOLD, 2 * kStep);
}

const char* StartProcessObjects()
{
    if (g_backendName) return g_backendName;
    RegisterTarnwickHandler();
    InstallCrashScreenShot();
    // Beside the rest of the start, each on a thread of its own, started after the crash hand-off
    // (which every failure reaches) and in the order the start needs them:
    // - the libraries: SQLite for the settings' registry and libzip (with OpenSSL's crypto
    //   library, which the first digests take too) for the skin package library, both opened at
    //   their first call instead of linked; the statistics library; the skin package library;
    //   HarfBuzz for the first face. The closed libraries come from the program's folder only, as
    //   their own loading takes them; it finds them loaded;
    const std::string folder = rtl::ToSysPath(rtl::ExeFolder());
    rtl::PreloadLibraries({"libsqlite3.so.0", "libzip.so.4", folder + "Velmorant3.dll", folder + closed::kLumapakFileName,
                           "libharfbuzz.so.0"});
    // - the display's connection, until its install;
    backend::PrepareDisplayBackend();
    // - the font engine, until the window's first text, with the windows' face and the class
    //   library's default one.
    win::PrepareFontEngine({u"Segoe UI", vcl::DefaultFontName});
    InstallSkinUnits();
    qv::InitializeSkinUnits();
    foundation::InitProductEnvironment();
    RegisterCrashReportSections();
    foundation::InitDpiApi();
    foundation::InitCheckDPI();
    foundation::DoDPIAware();
    foundation::GlobalLanguage();
    foundation::CreateSettingsData();
    services::StartServices();
    g_backendName = backend::InstallDisplayBackend();
    return g_backendName;
}

void StopProcessObjects()
{
    if (!g_backendName) return;
    services::StopServices();
    foundation::FreeSettingsData();
    UnregisterCrashReportSections();
    qv::FinalizeSkinUnits();
    UnregisterTarnwickHandler();
    g_backendName = nullptr;
}

bool DisplayAvailable(const char* backendName)
{
    if (backendName && std::strcmp(backendName, "headless") != 0) return true;
    const char* asked = std::getenv("TSL_DISPLAY_BACKEND");
    if (asked && std::strcmp(asked, "headless") == 0) return true;
    std::fprintf(stderr, "Tessaly Feedback needs a graphical display: none could be opened (DISPLAY is %s).\n",
                 std::getenv("DISPLAY") && *std::getenv("DISPLAY") ? "set but cannot be opened" : "not set");
    return false;
}

bool RaiseRunningFeedbackWindow()
{
    const win::HWND wnd = win::FindWindowW(kFeedbackWindowClass, kFeedbackWindowCaption);
    if (!wnd) return false;
    win::ShowWindow(wnd, win::SW_RESTORE);
    win::ShowWindow(wnd, win::SW_SHOW);
    win::SetForegroundWindow(wnd);
    win::BringWindowToTop(wnd);
    return true;
}

void CheckSingleInstance()
{
    if (g_instanceMutex) return;
    g_instanceMutex = win::CreateMutexW(nullptr, win::TRUE, kInstanceMutexName);
    if (g_instanceMutex && rtl::GetLastError() == int(win::ERROR_ALREADY_EXISTS)) {
        RaiseRunningFeedbackWindow();
        win::TerminateProcess(win::GetCurrentProcess(), 0);
    }
}

void InitTarnwickForProduct(const rtl::String& version) { InitTarnwick(version, false, {}, {}, {}); }

int RunFeedbackProgram()
{
    CheckSingleInstance();
    InitTarnwickForProduct(foundation::GetMainExeVersion());
    CheckTestBugReport(ProgramArguments());
    InitVelmorant();
    RegisterFeedbackClasses();
    RegisterFeedbackDesigns();
    vcl::InitForms();
    vcl::Application->Initialize();
    TFormFeedback* window = nullptr;
    vcl::Application->CreateForm(window);
    vcl::Application->Run();
    return 0;
}

bool IsFirstArgument(const std::vector<rtl::String>& arguments, const rtl::String& switchText)
{
    return !arguments.empty() && rtl::SameText(arguments.front(), switchText);
}

void CheckTestBugReport(const std::vector<rtl::String>& arguments)
{
    if (IsFirstArgument(arguments, u"/testbugreport")) throw rtl::Exception(u"/testbugreport");
}

void InitVelmorant()
{
    if (foundation::LoadVelmorant(u"Velmorant3.dll", false)) foundation::SetStatParams(foundation::FillStatSettings);
}

namespace {
std::vector<rtl::String>& StoredArguments()
{
    static std::vector<rtl::String> arguments;
    return arguments;
}
} // namespace

const std::vector<rtl::String>& ProgramArguments() { return StoredArguments(); }
void SetProgramArguments(std::vector<rtl::String> arguments) { StoredArguments() = std::move(arguments); }

std::vector<rtl::String> CommandLineArguments(int argc, char** argv)
{
    std::vector<rtl::String> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(rtl::Utf8ToString(argv[i]));
    return arguments;
}

} // namespace feedback
