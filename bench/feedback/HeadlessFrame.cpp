// The feedback program's start on the in-memory display, timed inside the process: stage 1, the
// main block up to the window, and the messages until the window's first frame shows the Send
// button's face. Prints the milliseconds; feedback_first_frame_bench runs it beside its Xvfb
// measurements. It needs the skin packages and language files beside itself, as the program.

#include "feedback/app/Designs.h"
#include "feedback/app/FormFeedback.h"
#include "feedback/app/Startup.h"
#include "foundation/environment/ProductEnvironment.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/forms/Forms.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const auto t0 = std::chrono::steady_clock::now();
    feedback::PrepareHeapForStart(); // as the program starts
    ::setenv("TSL_DISPLAY_BACKEND", "headless", 1);
    feedback::SetProgramArguments(feedback::CommandLineArguments(argc, argv));
    feedback::StartProcessObjects();
    feedback::CheckSingleInstance();
    feedback::InitTarnwickForProduct(foundation::GetMainExeVersion());
    feedback::InitVelmorant();
    feedback::RegisterFeedbackClasses();
    feedback::RegisterFeedbackDesigns();
    vcl::InitForms();
    vcl::Application->Initialize();
    feedback::TFormFeedback* window = nullptr;
    vcl::Application->CreateForm(window);
    window->Show();
    auto* display = dynamic_cast<backend::HeadlessBackend*>(win::GetDisplayBackend());
    if (!display) return 1;
    for (int i = 0; i < 10000; ++i) {
        vcl::Application->ProcessMessages();
        const win::PixelImage shot = display->Screenshot();
        const int x = window->Left() + 521 + 12, y = window->Top() + 332 + 20;
        if (x < shot.width && y < shot.height && (shot.At(x, y) & 0xFFFFFF) == 0x2563EB) {
            std::printf("%.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            std::fflush(stdout);
            std::_Exit(0); // as the program ends: no clean-up
        }
    }
    return 1;
}
