#include "feedback/submission/FeedbackSubmission.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/scrambler/Scrambler.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

namespace feedback {

namespace {

constexpr const char16_t* bodyContentType = u"application/x-www-form-urlencoded";

// The archive's bytes in Base64. The file is read once, into memory, and freed before the
// caller goes on.
std::string archiveBase64(const rtl::String& path)
{
    std::optional<rtl::Bytes> bytes = rtl::ReadFileBytes(path);
    if (!bytes) throw rtl::EFOpenError(rtl::Format(u"Cannot open file \"%s\". %s", {path, rtl::SysErrorMessage(rtl::GetLastError())}));
    return packs::Base64Encode(*bytes);
}

} // namespace

bool BuildFeedbackJson(const rtl::TStrings& Fields, const rtl::String& ArchivePath, std::string& json)
{
    packs::TJsonValue object = packs::JsonNewObject();
    for (int i = 0; i < Fields.Count(); ++i) {
        if (rtl::Trim(Fields[i]).empty()) continue;
        packs::JsonAddString(object, Fields.Names(i), Fields.ValueFromIndex(i));
    }
    if (!ArchivePath.empty() && rtl::FileExists(ArchivePath)) {
        if (rtl::FileSizeOf(ArchivePath) > MaxFeedbackArchiveSize) return false;
        packs::JsonAddUtf8(object, "file", archiveBase64(ArchivePath));
    }
    json = packs::JsonGenerate(object);
    return true;
}

rtl::Bytes ScrambledFeedbackBody(std::string&& json)
{
    std::string text = std::move(json);
    foundation::ScrambleXor(reinterpret_cast<uint8_t*>(text.data()), text.size(), foundation::DeploymentSettings()->ScrambleKeyA);
    rtl::Bytes body(packs::Base64EncodedLength(text.size()));
    packs::Base64EncodeTo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), reinterpret_cast<char*>(body.data()));
    return body;
}

rtl::String PostScrambledUtf8(const rtl::String& URL, std::string&& json, bool& Failed)
{
    Failed = false;
    try {
        rtl::TMemoryStream body(ScrambledFeedbackBody(std::move(json)));
        rtl::TMemoryStream answer;
        foundation::TICSMulitPart poster;
        poster.SetContentTypePost(bodyContentType);
        const int status = poster.SendData(URL, &body, &answer);
        if (status != 200) {
            Failed = true;
            return {};
        }
        return rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(answer.Memory()), size_t(answer.Size())));
    } catch (const rtl::Exception&) {
        Failed = true;
        return {};
    }
}

rtl::String PostScrambledForm(const rtl::String& URL, const rtl::String& Text, bool& Failed)
{
    // An empty text scrambles to nothing: the body is then empty, as the scrambler defines it.
    return PostScrambledUtf8(URL, rtl::StringToUtf8(Text), Failed);
}

rtl::String PostScrambledText(const rtl::String& URL, const rtl::String& Text)
{
    bool failed = false;
    return PostScrambledForm(URL, Text, failed);
}

rtl::String SubmitFeedbackJson(const rtl::String& URL, const rtl::TStrings& Fields, const rtl::String& ArchivePath)
{
    std::string json;
    if (!BuildFeedbackJson(Fields, ArchivePath, json)) return {};
    bool failed = false;
    return PostScrambledUtf8(URL, std::move(json), failed);
}

} // namespace feedback
