/*
 * Moves bytes between callers, file descriptors and memory buffers, and turns those bytes into
 * UTF-16 text and back. The base class builds its whole-count transfers and copying on the virtual
 * Read, Write and Seek, so a new stream needs just those three. The position is shared state:
 * reads, writes and seeks on one stream affect each other. Low-level calls report trouble by
 * moving 0 bytes, and the buffer methods turn that into exceptions. The encodings are stateless
 * shared objects that callers hold by pointer; DecodeText picks one from the mark at the start of
 * the data.
 */
#include "platform/rtl/Streams.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

// --- TStream ------------------------------------------------------------------------------------

int64_t TStream::Size()
{
    // The size is found by seeking to the end and back, so the stream must be able to seek. The
    // old position is taken first, or the caller's next read would start at the end.
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

// The default for streams of fixed size; those that can be resized override it.
void TStream::SetSize(int64_t) { throw EStreamError(u"Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int64_t n = Read(p, count);
        // A short transfer is normal and the loop goes on with the rest, but 0 bytes means the end
        // or a failure. What was read up to then stays in the buffer.
        if (n <= 0) throw EReadError(u"Stream read error");
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        int64_t n = Write(p, count);
        if (n <= 0) throw EWriteError(u"Stream write error");
        p += n;
        count -= n;
    }
}

Bytes TStream::ReadRemaining()
{
    Bytes out;
    // The size only decides how much to reserve. The loop below runs until Read gives nothing, so
    // the result is right even if the stream's length differs from this number.
    const int64_t left = Size() - Position();
    if (left > 0) out.reserve(size_t(left));
    uint8_t buf[65536];
    while (true) {
        int64_t n = Read(buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // Count 0 rewinds the source and takes its full size; with another count the copy starts at
    // the source's present position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    uint8_t buf[65536];
    while (count > 0) {
        // Copying 150000 bytes takes chunks of 65536, 65536 and 18928. If the source ends early,
        // ReadBuffer raises, and the chunks before that are already written.
        const int64_t chunk = std::min<int64_t>(count, sizeof buf);
        source.ReadBuffer(buf, chunk);
        WriteBuffer(buf, chunk);
        count -= chunk;
    }
    return total;
}

// --- THandleStream / TFileStream ----------------------------------------------------------------

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    while (true) {
        ssize_t n = ::read(m_handle, buffer, size_t(count));
        // A signal may interrupt the call before a byte has moved, so it is tried again. Other
        // errors come back as 0, which ReadBuffer reports as EReadError.
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? 0 : n;
    }
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    while (true) {
        ssize_t n = ::write(m_handle, buffer, size_t(count));
        // Retried as in Read; another error gives 0, which makes WriteBuffer raise EWriteError.
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? 0 : n;
    }
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(m_handle, offset, whence);
}

void THandleStream::SetSize(int64_t size)
{
    if (::ftruncate(m_handle, size) != 0) RaiseLastOSError();
    // ftruncate leaves the file offset alone. After a cut it could lie past the new end, and the
    // next write would leave a gap of zeros, so it is pulled back.
    if (Position() > size) Seek(size, soBeginning);
}

namespace {
int openFile(const String& fileName, unsigned mode, unsigned rights)
{
    const std::string path = ToSysPath(fileName);
    // The high byte alone tells creation from opening; an existing file is emptied by O_TRUNC.
    if ((mode & 0xFF00) == fmCreate) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, rights);
        if (fd < 0) {
            // errno is kept before the message is built, since the calls that build it may change
            // it.
            int e = errno;
            throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {ExpandFileName(fileName), SysErrorMessage(e)}));
        }
        return fd;
    }
    int flags = O_CLOEXEC;
    // The low two bits choose the access. The share flags lie above them and play no part:
    // fmOpenRead | fmShareDenyWrite is 0x20, which masks to 0 and opens for reading.
    switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0) {
        // The system lets a directory be opened for reading, so it is turned away here and not at
        // the first read.
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            // Set after close, which may itself change errno; the error text below is made from
            // this value.
            errno = EISDIR;
        }
    }
    if (fd < 0) {
        int e = errno;
        throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {ExpandFileName(fileName), SysErrorMessage(e)}));
    }
    return fd;
}
} // namespace

// The file is opened before the base is built. If that raises, no object exists and there is no
// descriptor to close.
TFileStream::TFileStream(const String& fileName, unsigned mode, unsigned rights)
    : THandleStream(openFile(fileName, mode, rights)), m_fileName(fileName)
{
}

TFileStream::~TFileStream()
{
    // THandleStream leaves its descriptor open for whoever supplied it; a file stream opened its
    // own and so closes it.
    if (m_handle >= 0) ::close(m_handle);
}

// --- Memory streams -----------------------------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count)
{
    // Seek may have put the position past the end, which counts as the end here and keeps the
    // subtraction below positive.
    if (count <= 0 || m_position >= int64_t(m_data.size())) return 0;
    const int64_t n = std::min<int64_t>(count, int64_t(m_data.size()) - m_position);
    std::memcpy(buffer, m_data.data() + m_position, size_t(n));
    m_position += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? m_position : int64_t(m_data.size());
    int64_t target = base + offset;
    // A target before the start becomes 0, but one past the end is kept. A later
    // TMemoryStream::Write there grows the buffer, and the gap is filled with zeros.
    if (target < 0) target = 0;
    m_position = target;
    return m_position;
}

void TCustomMemoryStream::SaveToStream(TStream& stream)
{
    // Writes the whole buffer whatever the position is, and leaves the position as it was.
    if (!m_data.empty()) stream.WriteBuffer(m_data.data(), int64_t(m_data.size()));
}

void TCustomMemoryStream::SaveToFile(const String& fileName)
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

namespace {
// Grows (or shrinks) the bytes of a memory stream; running out of memory is a stream error.
void resizeMemory(Bytes& data, size_t size)
{
    try {
        // At least doubling the capacity keeps many small writes from copying the buffer each
        // time. With capacity 100, a need for 120 reserves 200, and a need for 500 reserves 500.
        if (size > data.capacity()) data.reserve(std::max(size, data.capacity() * 2));
        data.resize(size);
    } catch (const std::exception&) { // bad_alloc, or length_error beyond the largest vector
        throw EStreamError(u"Out of memory while expanding memory stream");
    }
}
} // namespace

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    // Nothing is written where the end would lie beyond the largest position (WriteBuffer then
    // raises EWriteError).
    if (count <= 0 || count > INT64_MAX - m_position) return 0;
    const int64_t end = m_position + count;
    // Writing inside the buffer overwrites and does not shorten it. With 10 bytes, position 8 and
    // count 5, the end is 13: two bytes are replaced and three added.
    if (end > int64_t(m_data.size())) resizeMemory(m_data, size_t(end));
    std::memcpy(m_data.data() + m_position, buffer, size_t(count));
    m_position = end;
    return count;
}

void TMemoryStream::SetSize(int64_t size)
{
    // A negative size counts as 0.
    size = std::max<int64_t>(size, 0);
    resizeMemory(m_data, size_t(size));
    // A large buffer cut to much less gives its memory back.
    if (m_data.capacity() >= (size_t(1) << 20) && m_data.size() < m_data.capacity() / 2) m_data.shrink_to_fit();
    if (m_position > size) m_position = size;
}

void TMemoryStream::Clear()
{
    // The vector keeps its capacity, so the stream can be filled again without new allocation.
    m_data.clear();
    m_position = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream)
{
    // The source is rewound, so its whole content is loaded wherever it stood; it is left at its
    // end, while this stream is ready to be read from the start.
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    m_data.resize(size_t(size));
    if (size) stream.ReadBuffer(m_data.data(), size);
    m_position = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

Bytes TMemoryStream::TakeBytes()
{
    Bytes out = std::move(m_data);
    // The buffer has moved to the caller; emptying the vector and resetting the position lets the
    // stream be used again.
    m_data.clear();
    m_position = 0;
    return out;
}

// --- Encodings ----------------------------------------------------------------------------------

namespace {

// One byte per UTF-16 unit in both directions. A surrogate pair therefore becomes two question
// marks.
class AnsiEncoding final : public TEncoding {
public:
    Bytes GetPreamble() const override { return {}; }
    Bytes GetBytes(StringView text) const override
    {
        std::string s = StringToAnsi(text);
        return Bytes(s.begin(), s.end());
    }
    String GetString(const uint8_t* data, size_t size) const override
    {
        return AnsiToString(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    String EncodingName() const override { return u"Windows-1252"; }
};

class AsciiEncoding final : public TEncoding {
public:
    Bytes GetPreamble() const override { return {}; }
    Bytes GetBytes(StringView text) const override
    {
        Bytes b;
        b.reserve(text.size());
        // The loss is one-way: a unit above 0x7F turns into '?' and cannot be recovered by
        // GetString.
        for (Char c : text) b.push_back(c < 0x80 ? uint8_t(c) : uint8_t('?'));
        return b;
    }
    String GetString(const uint8_t* data, size_t size) const override
    {
        String s;
        s.reserve(size);
        for (size_t i = 0; i < size; ++i) s.push_back(data[i] < 0x80 ? Char(data[i]) : Char(u'?'));
        return s;
    }
    String EncodingName() const override { return u"us-ascii"; }
};

// The flag affects GetPreamble alone. GetBytes does not add the mark and GetString does not skip
// it; that is left to the callers, such as DecodeText.
class Utf8Encoding final : public TEncoding {
public:
    explicit Utf8Encoding(bool bom) : m_bom(bom) {}
    Bytes GetPreamble() const override { return m_bom ? Bytes{0xEF, 0xBB, 0xBF} : Bytes{}; }
    Bytes GetBytes(StringView text) const override
    {
        std::string s = StringToUtf8(text);
        return Bytes(s.begin(), s.end());
    }
    String GetString(const uint8_t* data, size_t size) const override
    {
        return Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    String EncodingName() const override { return u"utf-8"; }

private:
    bool m_bom;
};

class Utf16Encoding final : public TEncoding {
public:
    explicit Utf16Encoding(bool bigEndian) : m_bigEndian(bigEndian) {}
    Bytes GetPreamble() const override { return m_bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE}; }
    Bytes GetBytes(StringView text) const override
    {
        Bytes b(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            // U+20AC splits into lo 0xAC and hi 0x20, stored as AC 20 in little-endian order and
            // 20 AC in big-endian order.
            const uint8_t lo = uint8_t(text[i]), hi = uint8_t(text[i] >> 8);
            b[2 * i] = m_bigEndian ? hi : lo;
            b[2 * i + 1] = m_bigEndian ? lo : hi;
        }
        return b;
    }
    String GetString(const uint8_t* data, size_t size) const override
    {
        // Units are copied without checking surrogates, so an unpaired one survives a round trip.
        String s(size / 2, u'\0');
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8_t a = data[2 * i], b = data[2 * i + 1];
            s[i] = m_bigEndian ? Char((a << 8) | b) : Char((b << 8) | a);
        }
        if (size % 2) s.push_back(u'\uFFFD'); // a dangling odd byte
        return s;
    }
    String EncodingName() const override { return m_bigEndian ? u"unicodeFFFE" : u"utf-16"; }

private:
    bool m_bigEndian;
};

} // namespace

// Each encoding is made on first use and stays for the rest of the program, so pointers to it can
// be stored, as TStringStream does.
const TEncoding& TEncoding::Default() { static AnsiEncoding e; return e; }
const TEncoding& TEncoding::ASCII() { static AsciiEncoding e; return e; }
const TEncoding& TEncoding::UTF8() { static Utf8Encoding e(true); return e; }
const TEncoding& TEncoding::UTF8NoBOM() { static Utf8Encoding e(false); return e; }
const TEncoding& TEncoding::Unicode() { static Utf16Encoding e(false); return e; }
const TEncoding& TEncoding::BigEndianUnicode() { static Utf16Encoding e(true); return e; }

const TEncoding* TEncoding::DetectBOM(const uint8_t* data, size_t size, size_t& bomLength)
{
    bomLength = 0;
    // The size is tested before the bytes, so short or empty data is not read past its end. The
    // encoding returned has the mark as its preamble, and saving with it can write the mark again.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        bomLength = 3;
        return &UTF8();
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        bomLength = 2;
        return &Unicode();
    }
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        bomLength = 2;
        return &BigEndianUnicode();
    }
    return nullptr;
}

String DecodeText(const uint8_t* data, size_t size, const TEncoding* fallback, const TEncoding** detected)
{
    size_t bom = 0;
    const TEncoding* encoding = TEncoding::DetectBOM(data, size, bom);
    // A mark wins over the fallback. The bytes EF BB BF 41 give a mark of 3 bytes and the text
    // "A", even when the caller passed another encoding.
    if (!encoding) encoding = fallback ? fallback : &TEncoding::Default();
    if (detected) *detected = encoding;
    return encoding->GetString(data + bom, size - bom);
}

TStringStream::TStringStream(StringView text, const TEncoding& encoding) : m_encoding(&encoding)
{
    // The buffer is filled directly and the position stays 0, so a first write replaces the start
    // of this text. The encoding is held by pointer and must outlive the stream.
    m_data = encoding.GetBytes(text);
}

TStringStream::TStringStream(Bytes bytes, const TEncoding& encoding) : TBytesStream(std::move(bytes)), m_encoding(&encoding) {}

void TStringStream::WriteString(StringView text)
{
    // Encoded without a preamble and written at the present position; empty text writes nothing.
    Bytes b = m_encoding->GetBytes(text);
    WriteBuffer(b.data(), int64_t(b.size()));
}

} // namespace rtl
