#pragma once
// Streams as the class library has them: a base with Read, Write and Seek; file, memory, bytes and
// string streams; and the text encodings with their byte-order marks.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

#include <cstdint>

namespace rtl {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class TStream : public TObject {
public:
    // Read and Write move at most `count` bytes and return how many moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    // The whole count or EReadError "Stream read error" / EWriteError "Stream write error".
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBytes(const Bytes& bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
    // Everything from the position to the end.
    Bytes ReadRemaining();

    // Copies `count` bytes from `source`; count 0 copies the whole source from its start.
    int64_t CopyFrom(TStream& source, int64_t count);
};

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : m_handle(handle) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int Handle() const { return m_handle; }

protected:
    int m_handle;
};

// Opens or creates a file; failures raise EFOpenError / EFCreateError with the class library's
// texts ("Cannot open file \"%s\". %s").
class TFileStream : public THandleStream {
public:
    TFileStream(const String& fileName, unsigned mode, unsigned rights = 0666);
    ~TFileStream() override;
    const String& FileName() const { return m_fileName; }

private:
    String m_fileName;
};

class TCustomMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    const uint8_t* Memory() const { return m_data.data(); }
    uint8_t* Memory() { return m_data.data(); }
    int64_t Size() override { return int64_t(m_data.size()); }
    void SaveToStream(TStream& stream);
    void SaveToFile(const String& fileName);

protected:
    Bytes m_data;
    int64_t m_position = 0;
};

class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(Bytes data) { m_data = std::move(data); }
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t size) override;
    void Clear();
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const String& fileName);
    // The buffer itself (moved out with TakeBytes, which leaves the stream empty).
    const Bytes& Data() const { return m_data; }
    Bytes TakeBytes();
};

class TBytesStream : public TMemoryStream {
public:
    TBytesStream() = default;
    explicit TBytesStream(Bytes data) : TMemoryStream(std::move(data)) {}
    const Bytes& GetBytes() const { return m_data; }
};

// --- Encodings ----------------------------------------------------------------------------------

class TEncoding {
public:
    virtual ~TEncoding() = default;
    virtual Bytes GetPreamble() const = 0;
    virtual Bytes GetBytes(StringView text) const = 0;
    virtual String GetString(const uint8_t* data, size_t size) const = 0;
    String GetString(const Bytes& bytes) const { return GetString(bytes.data(), bytes.size()); }
    virtual String EncodingName() const = 0;

    static const TEncoding& Default();          // the single-byte code page (Windows-1252)
    static const TEncoding& ANSI() { return Default(); }
    static const TEncoding& ASCII();
    static const TEncoding& UTF8();             // with a byte-order mark as its preamble
    static const TEncoding& UTF8NoBOM();
    static const TEncoding& Unicode();          // UTF-16 LE
    static const TEncoding& BigEndianUnicode(); // UTF-16 BE

    // The encoding that a byte-order mark at the start of `data` names (with the length of that
    // mark), or nullptr and 0 when there is none.
    static const TEncoding* DetectBOM(const uint8_t* data, size_t size, size_t& bomLength);
};

// The text of a byte buffer: a byte-order mark decides the encoding and is skipped; without one,
// `fallback` is used (the code page when nullptr).
String DecodeText(const uint8_t* data, size_t size, const TEncoding* fallback = nullptr,
                  const TEncoding** detected = nullptr);

class TStringStream : public TBytesStream {
public:
    explicit TStringStream(StringView text = {}, const TEncoding& encoding = TEncoding::UTF8NoBOM());
    explicit TStringStream(Bytes bytes, const TEncoding& encoding = TEncoding::UTF8NoBOM());
    String DataString() const { return m_encoding->GetString(m_data); }
    void WriteString(StringView text);
    const TEncoding& Encoding() const { return *m_encoding; }

private:
    const TEncoding* m_encoding;
};

} // namespace rtl
