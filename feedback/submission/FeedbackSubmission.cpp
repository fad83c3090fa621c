#include "feedback/submission/FeedbackSubmission.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/IcsMultiPart.h"
#include "foundation/scrambler/Scrambler.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>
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

// The archive, opened for reading, with the size it has when opened.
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
    // Exactly n bytes from `at`, or EReadError (the file shrank or cannot be read).
    void Read(uint8_t* out, size_t n, size_t at) const
    {
        while (n > 0) {
            const ssize_t got = ::pread(fd, out, n, off_t(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw rtl::EReadError(u"Stream read error");
            out += got;
            at += size_t(got);
            n -= size_t(got);
        }
    }
};

// The body, made block by block as it is read. The JSON text runs: the head, the archive's
// Base64, the tail; each block of it is scrambled and encoded on the spot. Seeking back starts
// the making over.
class TScrambledBodyStream final : public rtl::TStream {
public:
    TScrambledBodyStream(std::string head, std::unique_ptr<ArchiveFile> archive)
        : m_key(foundation::DeploymentSettings()->ScrambleKeyA), m_head(std::move(head)), m_archive(std::move(archive)),
          m_archiveSize(m_archive ? m_archive->size : 0),
          m_jsonSize(m_head.size() + (m_archive ? packs::Base64EncodedLength(m_archiveSize) + std::strlen(archiveTail) : 0)),
          m_size(int64_t(packs::Base64EncodedLength(m_jsonSize))), m_raw(m_archive ? rawBlock : 0),
          m_text(textBlock), m_out(packs::Base64EncodedLength(textBlock + 2) + 4), m_writer(m_key, m_out.data())
    {
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        auto* to = static_cast<char*>(buffer);
        int64_t done = 0;
        while (done < count && (m_outAt < m_writer.Written() || refill())) {
            const size_t n = std::min(size_t(count - done), m_writer.Written() - m_outAt);
            if (to) std::memcpy(to + done, m_out.data() + m_outAt, n);
            m_outAt += n;
            done += int64_t(n);
        }
        m_position += done;
        return done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override
    {
        const int64_t from = origin == rtl::soBeginning ? 0 : origin == rtl::soCurrent ? m_position : m_size;
        const int64_t target = std::clamp<int64_t>(from + offset, 0, m_size);
        if (target < m_position) restart();
        if (target > m_position) Read(nullptr, target - m_position);
        return m_position;
    }
    int64_t Size() override { return m_size; }

private:
    // JSON bytes per block: whole Base64 groups of the archive, a little over 64 KiB of body.
    static constexpr size_t rawBlock = 3 * 12 * 1024;
    static constexpr size_t textBlock = rawBlock / 3 * 4;

    void restart()
    {
        m_writer = foundation::TScrambleWriter(m_key, m_out.data());
        m_jsonDone = m_outAt = 0;
        m_finished = false;
        m_position = 0;
    }
    // The next block of the body into m_out; false at the end.
    bool refill()
    {
        if (m_finished) return false;
        m_writer.SetOutput(m_out.data());
        m_outAt = 0;
        const size_t base64Size = m_archive ? packs::Base64EncodedLength(m_archiveSize) : 0;
        size_t n = 0;
        if (m_jsonDone < m_head.size()) {
            n = std::min(textBlock, m_head.size() - m_jsonDone);
            std::memcpy(m_text.data(), m_head.data() + m_jsonDone, n);
        } else if (m_jsonDone < m_head.size() + base64Size) {
            const size_t at = (m_jsonDone - m_head.size()) / 4 * 3;
            const size_t raw = std::min(rawBlock, m_archiveSize - at);
            m_archive->Read(m_raw.data(), raw, at);
            packs::Base64EncodeTo(m_raw.data(), raw, reinterpret_cast<char*>(m_text.data()));
            n = packs::Base64EncodedLength(raw);
        } else if (m_jsonDone < m_jsonSize) {
            n = m_jsonSize - m_jsonDone;
            std::memcpy(m_text.data(), archiveTail, n);
        }
        m_jsonDone += n;
        m_writer.Append(m_text.data(), n);
        if (m_jsonDone == m_jsonSize) {
            m_writer.Finish();
            m_finished = true;
        }
        return m_writer.Written() > 0 || refill();
    }

    const std::string m_key;
    const std::string m_head;
    const std::unique_ptr<ArchiveFile> m_archive;
    const size_t m_archiveSize;
    const size_t m_jsonSize;
    const int64_t m_size;
    std::vector<uint8_t> m_raw, m_text;
    std::vector<char> m_out;
    foundation::TScrambleWriter m_writer;
    size_t m_jsonDone = 0; // JSON bytes made into body so far
    size_t m_outAt = 0;    // what of m_out has been read
    bool m_finished = false;
    int64_t m_position = 0;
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

std::unique_ptr<rtl::TStream> OpenScrambledFeedbackBody(const rtl::TStrings& Fields, const rtl::String& ArchivePath)
{
    std::string head;
    bool withArchive = false;
    if (!feedbackJsonHead(Fields, ArchivePath, head, withArchive)) return nullptr;
    std::unique_ptr<ArchiveFile> archive;
    if (withArchive) {
        archive = std::make_unique<ArchiveFile>(ArchivePath);
        if (int64_t(archive->size) > MaxFeedbackArchiveSize) return nullptr; // it grew since it was looked at
    }
    return std::make_unique<TScrambledBodyStream>(std::move(head), std::move(archive));
}

bool BuildScrambledFeedbackBody(const rtl::TStrings& Fields, const rtl::String& ArchivePath, rtl::Bytes& body)
{
    const std::unique_ptr<rtl::TStream> stream = OpenScrambledFeedbackBody(Fields, ArchivePath);
    if (!stream) return false;
    body.resize(size_t(stream->Size()));
    stream->ReadBuffer(body.data(), int64_t(body.size()));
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

rtl::String postBody(const rtl::String& URL, rtl::TStream& body, bool& Failed)
{
    Failed = false;
    try {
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
        rtl::TMemoryStream body(ScrambledFeedbackBody(std::move(json)));
        return postBody(URL, body, Failed);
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
    const std::unique_ptr<rtl::TStream> body = OpenScrambledFeedbackBody(Fields, ArchivePath);
    if (!body) return {};
    bool failed = false;
    return postBody(URL, *body, failed);
}

} // namespace feedback
