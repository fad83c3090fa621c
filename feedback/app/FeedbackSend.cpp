/*
 * Carries one feedback from the typed values to a success flag. RunFeedbackSend drives the work:
 * it builds the fields, gathers files in a work folder, zips them, deletes the folder, submits and
 * judges the answer. A failure to make the folder or the archive is logged and the feedback still
 * goes out without it. The outcome object is shared between threads: its lock guards the leftover
 * paths, while the result is published through the atomic flag.
 */
#include "feedback/app/FeedbackSend.h"

#include "feedback/debuginfo/InfoCollection.h"
#include "feedback/submission/FeedbackSubmission.h"
#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/log/Log.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/file/FileCopy.h"

namespace feedback {

namespace {

// Runs its routine when the scope ends, by return or by exception.
template <class F> class TFinally {
public:
    explicit TFinally(F f) : m_f(std::move(f)) {}
    ~TFinally() { m_f(); }
    // Not copyable, because each copy would run the routine once more at its own end.
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F m_f;
};

// FALSE lets the copy replace a file already at the target. The result is dropped, so a source
// that cannot be read is passed over and the send goes on.
void CopyOver(const rtl::String& from, const rtl::String& to) { win::CopyFileW(from.c_str(), to.c_str(), win::FALSE); }

// The product's temporary files that go along: a name beginning with "t", or "fstmp" in any case.
bool IsProductTempFile(const rtl::String& name)
{
    return rtl::StartsStr(u"t", name) || rtl::StartsStr(u"fstmp", rtl::LowerCase(name));
}

} // namespace

void TFeedbackSendOutcome::SetLeftovers(const rtl::String& workFolder, const rtl::String& archive)
{
    std::lock_guard guard(m_lock);
    m_workFolder = workFolder;
    m_archive = archive;
}

void TFeedbackSendOutcome::RemoveLeftovers()
{
    std::lock_guard guard(m_lock);
    // The lock is held through the deletion, so SetLeftovers cannot swap the paths halfway. They
    // are cleared afterwards, which leaves a second call, from the window or from the worker's
    // clean-up, nothing to do.
    if (!m_workFolder.empty()) foundation::DeleteFolderTree(m_workFolder);
    if (!m_archive.empty()) rtl::DeleteFile(m_archive);
    m_workFolder.clear();
    m_archive.clear();
}

TDescriptionCheck CheckDescription(const rtl::String& text, const rtl::String& memoHint)
{
    const rtl::String trimmed = rtl::Trim(text);
    if (trimmed.empty() || trimmed == memoHint) return TDescriptionCheck::Empty;
    // Measured after trimming: 19 letters between blanks are TooShort, 20 are Ok.
    if (trimmed.size() < size_t(kMinDescriptionLength)) return TDescriptionCheck::TooShort;
    return TDescriptionCheck::Ok;
}

TFeedbackSendPlaces DefaultFeedbackSendPlaces()
{
    return {rtl::ExeFolder(), foundation::GetTempFolder(), foundation::FeedbackEndpointUrl()};
}

void BuildFeedbackFields(const TFeedbackSendValues& values, rtl::TStrings& fields)
{
    fields.SetValue(u"os", foundation::GetOSName(false));
    fields.SetValue(u"bit", foundation::IsWin64() ? u"x64" : u"x86");
    fields.SetValue(u"email", rtl::Trim(values.Email));
    fields.SetValue(u"version", foundation::GetMainExeVersion());
    fields.SetValue(u"type", values.RequestType);
    fields.SetValue(u"content", values.Content);
}

bool IsFeedbackSuccessAnswer(const rtl::String& answer)
{
    rtl::String msg = answer;
    if (!answer.empty()) {
        // An object {"msg":"Success"} passes, {} leaves msg empty and fails, an array fails at
        // once, and the bare word success, being no JSON, is compared as it came. An empty answer
        // skips the parsing and fails the comparison.
        if (const auto parsed = packs::JsonParse(rtl::StringToUtf8(answer))) {
            if (!parsed->is_object()) return false;
            msg = packs::JsonGetString(*parsed, "msg").value_or(rtl::String());
        }
    }
    return rtl::SameText(msg, u"success");
}

void GatherDebugInformation(const rtl::String& programFolder, const rtl::String& workFolder)
{
    CopyOver(programFolder + u"bugreport_new.txt", workFolder + u"bugreport_new.txt");

    rtl::TStringList tmpFiles;
    foundation::ListFolderFiles(rtl::ExcludeTrailingPathDelimiter(programFolder), tmpFiles, foundation::lfFiles, u".tmp",
                                true, true);
    for (int i = 0; i < tmpFiles.Count(); ++i) {
        const rtl::String name = rtl::ExtractFileName(tmpFiles[i]);
        if (IsProductTempFile(name)) CopyOver(tmpFiles[i], workFolder + name);
    }

    TInfoCollection info(programFolder);
    info.LoadConfig(programFolder + u"Update/Update.ini");
    info.GatherKestrinInfo(workFolder);
    info.GatherFilesFromConfig(workFolder);
}

void CopyAttachments(const std::vector<rtl::String>& attachments, const rtl::String& workFolder)
{
    if (attachments.empty()) return;
    const rtl::String folder = workFolder + u"Attachments/";
    rtl::ForceDirectories(folder);
    // The index keeps equal file names from different folders apart: a/x.png and b/x.png become
    // 0_x.png and 1_x.png.
    for (size_t i = 0; i < attachments.size(); ++i)
        CopyOver(attachments[i], folder + rtl::IntToStr(int64_t(i)) + u"_" + rtl::ExtractFileName(attachments[i]));
}

void RunFeedbackSend(const TFeedbackSendValues& values, const TFeedbackSendPlaces& places, TFeedbackSendOutcome& outcome)
{
    rtl::String workFolder, archive;
    // Nothing stays behind, and the flag comes last, once the archive is gone.
    TFinally cleanUp([&] {
        // The guard stands before the first step, so a throw from any step below still sets the
        // flag; otherwise whoever polls it would wait on.
        outcome.RemoveLeftovers();
        outcome.FbFinished.store(true, std::memory_order_release);
    });

    rtl::TStringList fields;
    BuildFeedbackFields(values, fields);

    workFolder = foundation::CreatePrivateWorkFolder(places.TempFolder, u"TSL.");
    // Recorded before anything is written into the folder, so that a window closing during the
    // gathering can already remove it.
    outcome.SetLeftovers(workFolder, {});
    rtl::String sentArchive;
    if (workFolder.empty()) {
        foundation::WriteLog(u"Feedback: no work folder could be made; the feedback goes without an archive");
    } else {
        const rtl::String folder = rtl::IncludeTrailingPathDelimiter(workFolder);
        if (values.SendDebugInfo) GatherDebugInformation(places.ProgramFolder, folder);
        CopyAttachments(values.Attachments, folder);

        rtl::TStringList files;
        foundation::ListFolderFiles(workFolder, files, foundation::lfFiles, {}, true, false);
        if (files.Count() > 0) {
            // The file is created before its name is taken over. If that fails, archive stays
            // empty, and the clean-up does not delete a file of that name which is not ours.
            if (foundation::CreatePrivateFile(workFolder + u".zip")) {
                archive = workFolder + u".zip";
                outcome.SetLeftovers(workFolder, archive);
                // When nothing was packed, sentArchive stays empty and no file is sent, but
                // archive stays recorded so that the clean-up removes the created file.
                if (ZipFolder(workFolder, archive, {}) > 0) {
                    sentArchive = archive;
                    fields.SetValue(u"filename", rtl::ExtractFileName(archive));
                } else {
                    foundation::WriteLog(u"Feedback: the archive could not be packed; the feedback goes without it");
                }
            } else {
                foundation::WriteLog(u"Feedback: the archive's name is taken; the feedback goes without an archive");
            }
        }
        // The folder has served its purpose once packed, so it goes before the upload and only the
        // archive is left to clean up.
        foundation::DeleteFolderTree(workFolder);
        outcome.SetLeftovers({}, archive);
    }

    const rtl::String answer = SubmitFeedbackJson(places.EndpointUrl, fields, sentArchive);
    // A throw before this line leaves FSuccess false, so an aborted send reads as a failure.
    outcome.FSuccess = IsFeedbackSuccessAnswer(answer);
}

} // namespace feedback
