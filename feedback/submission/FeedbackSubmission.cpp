#include "feedback/submission/FeedbackSubmission.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/scrambler/Scrambler.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <memory>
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

// The JSON text of the fields. With an archive, the text stops after the opening quote of the
// "file" member, which goes last: its Base64 follows and then `archiveTail`. Base64 needs no
// escapes, so it is written straight into the text. False when the archive is too large.
constexpr const char* archiveTail = "\"}";
bool feedbackJsonHead(const rtl::TStrings& Fields, const rtl::String& ArchivePath, std::string& head, bool& withArchive)
{
    packs::TJsonValue object = packs::JsonNewObject();
    for (int i = 0; i < Fields.Count(); ++i) {
        if (rtl::Trim(Fields[i]).empty()) continue;
        packs::JsonAddString(object, Fields.Names(i), Fields.ValueFromIndex(i));
    }
    withArchive = !ArchivePath.empty() && rtl::FileExists(ArchivePath);
    if (withArchive && rtl::FileSizeOf(ArchivePath) > MaxFeedbackArchiveSize) return false;
    head = packs::JsonGenerate(object);
    if (withArchive) {
        head.pop_back(); // the closing brace
        head += object.empty() ? "\"file\":\"" : ",\"file\":\"";
    }
    return true;
}

// The archive, opened for reading, with the size it has now.
struct ArchiveFile {
    int fd = -1;
    size_t size = 0;
    explicit ArchiveFile(const rtl::String& path)
    {
        fd = ::open(rtl::ToSysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw rtl::EFOpenError(rtl::Format(u"Cannot open file \"%s\". %s", {path, rtl::SysErrorMessage(errno)}));
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            throw rtl::EReadError(u"Stream read error");
        }
        size = size_t(st.st_size);
    }
    ~ArchiveFile() { ::close(fd); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    // Exactly n bytes, or EReadError (the file shrank or cannot be read).
    void Read(uint8_t* out, size_t n) const
    {
        while (n > 0) {
            const ssize_t got = ::read(fd, out, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw rtl::EReadError(u"Stream read error");
            out += got;
            n -= size_t(got);
        }
    }
};

} // namespace

bool BuildFeedbackJson(const rtl::TStrings& Fields, const rtl::String& ArchivePath, std::string& json)
{
    bool withArchive = false;
    if (!feedbackJsonHead(Fields, ArchivePath, json, withArchive)) return false;
    if (withArchive) {
        const int64_t size = rtl::FileSizeOf(ArchivePath);
        json.reserve(json.size() + 2 + size_t(packs::Base64EncodedLength(size_t(std::max<int64_t>(size, 0)))));
        appendArchiveBase64(ArchivePath, json); // the archive is then held once as Base64, not twice
        json += archiveTail;
    }
    return true;
}

bool BuildScrambledFeedbackBody(const rtl::TStrings& Fields, const rtl::String& ArchivePath, rtl::Bytes& body)
{
    std::string head;
    bool withArchive = false;
    if (!feedbackJsonHead(Fields, ArchivePath, head, withArchive)) return false;
    std::unique_ptr<ArchiveFile> archive;
    if (withArchive) archive = std::make_unique<ArchiveFile>(ArchivePath);
    const size_t archiveSize = archive ? archive->size : 0;
    const size_t jsonSize = head.size() + (archive ? packs::Base64EncodedLength(archiveSize) + 2 : 0);
    body.resize(packs::Base64EncodedLength(jsonSize));
    foundation::TScrambleWriter writer(foundation::DeploymentSettings()->ScrambleKeyA, reinterpret_cast<char*>(body.data()));
    writer.Append(reinterpret_cast<uint8_t*>(head.data()), head.size());
    if (archive) {
        // Blocks of whole Base64 groups, small enough to stay in the cache between the passes.
        constexpr size_t block = 3 * 32 * 1024;
        std::unique_ptr<uint8_t[]> raw(new uint8_t[block]), text(new uint8_t[packs::Base64EncodedLength(block)]);
        for (size_t done = 0; done < archiveSize;) {
            const size_t n = std::min(block, archiveSize - done);
            archive->Read(raw.get(), n);
            packs::Base64EncodeTo(raw.get(), n, reinterpret_cast<char*>(text.get()));
            writer.Append(text.get(), packs::Base64EncodedLength(n));
            done += n;
        }
        std::string tail = archiveTail;
        writer.Append(reinterpret_cast<uint8_t*>(tail.data()), tail.size());
    }
    writer.Finish();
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

namespace {

rtl::String postBody(const rtl::String& URL, rtl::Bytes&& bodyBytes, bool& Failed)
{
    Failed = false;
    try {
        rtl::TMemoryStream body(std::move(bodyBytes));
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

} // namespace

rtl::String PostScrambledUtf8(const rtl::String& URL, std::string&& json, bool& Failed)
{
    Failed = false;
    try {
        return postBody(URL, ScrambledFeedbackBody(std::move(json)), Failed);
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
    rtl::Bytes body;
    if (!BuildScrambledFeedbackBody(Fields, ArchivePath, body)) return {};
    bool failed = false;
    return postBody(URL, std::move(body), failed);
}

} // namespace feedback
