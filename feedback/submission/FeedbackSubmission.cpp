#include "feedback/submission/FeedbackSubmission.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/scrambler/Scrambler.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace feedback {

namespace {

constexpr const char16_t* bodyContentType = u"application/x-www-form-urlencoded";

// Appends the archive's bytes in Base64 to `out`. The file is mapped, not copied: its pages are
// read once, straight into the encoder.
void appendArchiveBase64(const rtl::String& path, std::string& out)
{
    const int fd = ::open(rtl::ToSysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw rtl::EFOpenError(rtl::Format(u"Cannot open file \"%s\". %s", {path, rtl::SysErrorMessage(errno)}));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw rtl::EReadError(u"Stream read error");
    const size_t size = size_t(st.st_size);
    if (size == 0) return;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) throw rtl::EReadError(u"Stream read error");
    const size_t at = out.size();
    out.resize(at + packs::Base64EncodedLength(size));
    packs::Base64EncodeTo(static_cast<const uint8_t*>(map), size, out.data() + at);
    ::munmap(map, size);
}

} // namespace

bool BuildFeedbackJson(const rtl::TStrings& Fields, const rtl::String& ArchivePath, std::string& json)
{
    packs::TJsonValue object = packs::JsonNewObject();
    for (int i = 0; i < Fields.Count(); ++i) {
        if (rtl::Trim(Fields[i]).empty()) continue;
        packs::JsonAddString(object, Fields.Names(i), Fields.ValueFromIndex(i));
    }
    const bool withArchive = !ArchivePath.empty() && rtl::FileExists(ArchivePath);
    if (withArchive && rtl::FileSizeOf(ArchivePath) > MaxFeedbackArchiveSize) return false;
    json = packs::JsonGenerate(object);
    if (withArchive) {
        // The "file" member goes last, written straight into the text: Base64 needs no escapes,
        // and the archive is then held once as Base64 instead of twice.
        const int64_t size = rtl::FileSizeOf(ArchivePath);
        json.pop_back(); // the closing brace
        json.reserve(json.size() + 12 + size_t(packs::Base64EncodedLength(size_t(std::max<int64_t>(size, 0)))));
        json += object.empty() ? "\"file\":\"" : ",\"file\":\"";
        appendArchiveBase64(ArchivePath, json);
        json += "\"}";
    }
    return true;
}

rtl::Bytes ScrambledFeedbackBody(std::string&& json)
{
    std::string text = std::move(json);
    rtl::Bytes body(packs::Base64EncodedLength(text.size()));
    foundation::ScrambleXorBase64(reinterpret_cast<uint8_t*>(text.data()), text.size(),
                                  foundation::DeploymentSettings()->ScrambleKeyA, reinterpret_cast<char*>(body.data()));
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
        poster.SetMaxAnswerSize(MaxFeedbackAnswerSize);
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
