#pragma once
// The road of one feedback from the checked input to the server's answer, without the window:
// the checks the Send button makes, the values it hands to the worker, and the work itself (the
// field list, the private work folder with the debug information and the attachments, the
// archive, the submission, the answer). The window takes the values from its controls on the UI
// thread; the work touches no control.

#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace feedback {

// The shortest description taken (UTF-16 code units, after trimming).
inline constexpr int kMinDescriptionLength = 20;

enum class TDescriptionCheck { Ok, Empty, TooShort };
// The description as typed, and the memo's hint (a description equal to it counts as empty).
TDescriptionCheck CheckDescription(const rtl::String& text, const rtl::String& memoHint);

// What the worker reads: taken from the window when the checks have passed.
struct TFeedbackSendValues {
    rtl::String Email;       // as in the box
    rtl::String Content;     // the description exactly as typed
    bool SendDebugInfo = true;
    rtl::String RequestType; // the English name
    std::vector<rtl::String> Attachments;
};

// Where the work looks and sends; the window fills it from the program's folder, the temporary
// folder and the deployment settings, tests from their own places.
struct TFeedbackSendPlaces {
    rtl::String ProgramFolder; // with trailing delimiter
    rtl::String TempFolder;    // with trailing delimiter
    rtl::String EndpointUrl;
};
TFeedbackSendPlaces DefaultFeedbackSendPlaces();

// What the work writes: FSuccess first, then FbFinished (which publishes FSuccess to the UI
// thread that watches it).
struct TFeedbackSendOutcome {
    std::atomic<bool> FbFinished{false};
    bool FSuccess = false;

    // The work folder and the archive while they exist, so that a window closed during the send
    // can remove them before the process ends.
    void SetLeftovers(const rtl::String& workFolder, const rtl::String& archive);
    void RemoveLeftovers();

private:
    std::mutex m_lock;
    rtl::String m_workFolder, m_archive;
};

// The field list ("name=value" in order; an empty value leaves the name out).
void BuildFeedbackFields(const TFeedbackSendValues& values, rtl::TStrings& fields);

// Whether an answer text means success: a JSON object's string member "msg" (none: failure), a
// text that is no JSON at all as it came, any other JSON value is failure; then "success" in
// any case.
bool IsFeedbackSuccessAnswer(const rtl::String& answer);

// The whole work of one send (worker thread). Whatever happens, the work folder and the archive
// are gone when it returns or throws, and FbFinished is set last.
void RunFeedbackSend(const TFeedbackSendValues& values, const TFeedbackSendPlaces& places, TFeedbackSendOutcome& outcome);

// The debug information of a send into the work folder: "bugreport_new.txt", the product's
// ".tmp" files, the debug reports and configured files.
void GatherDebugInformation(const rtl::String& programFolder, const rtl::String& workFolder);
// Attachment i as "Attachments/<i>_<file name>"; a file that cannot be copied is left out.
void CopyAttachments(const std::vector<rtl::String>& attachments, const rtl::String& workFolder);

} // namespace feedback
