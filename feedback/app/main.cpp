// The feedback program.
#include "feedback/app/Startup.h"

int main(int argc, char** argv)
{
    feedback::PrepareHeapForStart();
    // Stored before the start-up stages, since RunFeedbackProgram reads them back through
    // ProgramArguments to look for the test crash switch.
    feedback::SetProgramArguments(feedback::CommandLineArguments(argc, argv));
    const char* backend = feedback::StartProcessObjects();
    if (!feedback::DisplayAvailable(backend)) {
        feedback::StopProcessObjects();
        return feedback::kNoDisplayExitCode;
    }
    return feedback::RunFeedbackProgram();
}
