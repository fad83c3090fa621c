/*
 * Holds an ini file as a list of section names, each carrying its own list of lines, and moves it
 * between memory and disk. Loading runs from the file's bytes through the optional decipher
 * callback and the decoder to SetStrings, where a line parser fills the sections; saving builds
 * the text, enciphers it if asked and replaces the file in one step. Keyed calls find the section
 * first and then the line by its name. FIniChanged records edits for the destructor's final save,
 * and SectionsChanged drops the section index that WriteString remembers whenever the section list
 * changes.
 */
#include "CommonLib/QvControl/ini/TSafeIniFile.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

using rtl::Char;
using rtl::String;
using rtl::StringView;

namespace {

constexpr int kFolderRounds = 101;

// Feeds lines to the section list by the reading rules.
class TIniParser {
public:
    using AddSection = TIniHashedStringList* (*)(void* self, const String& name);
    TIniParser(void* owner, AddSection addSection) : m_owner(owner), m_addSection(addSection) {}

    // One line of the text (it holds no CR or LF).
    void Line(StringView raw)
    {
        const String line = rtl::Trim(raw);
        // A semicolon starts a comment only as the first character after trimming: " ; x" is
        // dropped, but "a=1 ; x" keeps the value "1 ; x".
        if (line.empty() || line[0] == u';') return;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            m_current = m_addSection(m_owner, rtl::Trim(StringView(line).substr(1, line.size() - 2)));
            return;
        }
        if (!m_current) return; // lines before the first section header
        const size_t eq = line.find(u'=');
        // A line without "=" is kept whole so that a save writes it back, though no look-up by
        // name finds it.
        if (eq == String::npos) {
            m_current->Add(line);
            return;
        }
        // The first "=" splits the line, so "a = b = c" is stored as "a=b = c". ReadString relies
        // on this form and does no trimming of its own.
        m_current->Add(rtl::Trim(StringView(line).substr(0, eq)) + u'=' + rtl::Trim(StringView(line).substr(eq + 1)));
    }

    // A piece of text that may hold line breaks. Returns false once a NUL has ended the text.
    bool Text(StringView text)
    {
        const size_t nul = text.find(Char(0));
        const StringView part = nul == StringView::npos ? text : text.substr(0, nul);
        size_t start = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] != u'\r' && part[i] != u'\n') continue;
            Line(part.substr(start, i - start));
            // CR LF counts as one break, while a lone CR or LF is a break by itself.
            if (part[i] == u'\r' && i + 1 < part.size() && part[i + 1] == u'\n') ++i;
            start = i + 1;
        }
        if (start < part.size()) Line(part.substr(start));
        return nul == StringView::npos;
    }

private:
    void* m_owner;
    AddSection m_addSection;
    TIniHashedStringList* m_current = nullptr;
};

} // namespace

// Meant for use after a failure: an errno still at 0 must not come out as 0, which callers take
// for success. On Linux, for example, EACCES (13) becomes 5.
uint32_t IniErrorCode(int err)
{
    switch (err) {
    case 0: return 1;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    default: return uint32_t(err);
    }
}

void ForceFolderRetry(const String& Folder)
{
    if (Folder.empty() || Folder == u"/" || Folder == u"./" || Folder == u"." || Folder == u".\\") return;
    // A round that creates the folder is confirmed by the check at the start of the next one. When
    // the rounds run out the function returns without an exception, so a caller learns of a
    // missing folder from its own write.
    for (int round = 0; round < kFolderRounds; ++round) {
        try {
            if (rtl::DirectoryExists(Folder)) return;
            rtl::ForceDirectories(Folder);
        } catch (rtl::Exception& e) {
            // The exception is changed in place and passed on with a bare throw, which keeps its
            // real type.
            e.SetMessage(e.Message() + u" \"" + Folder + u"\"");
            throw;
        }
    }
}

// --- Construction -------------------------------------------------------------------------------

TSafeIniFile::TSafeIniFile() : TCustomIniFile(String())
{
    // The list owns its objects, so deleting or clearing entries of FSections also frees their
    // line lists.
    FSections = new TIniHashedStringList(true);
    FSections->OnChange = rtl::Bind<&TSafeIniFile::SectionsChanged>(this);
}

TSafeIniFile::TSafeIniFile(const String& FilePath, const rtl::TEncoding* AEncoding,
                           TSafeIniFileStreamCallback AEncryptStreamCallback,
                           TSafeIniFileStreamCallback ADecryptStreamCallback)
    : TCustomIniFile(FilePath), EncryptStreamCallback(AEncryptStreamCallback), DecryptStreamCallback(ADecryptStreamCallback)
{
    FSections = new TIniHashedStringList(true);
    if (!FilePath.empty()) {
        FFilePath = FilePath;
        // Asked before the load, because a missing file also loads with error 0 and could not be
        // told from an existing one afterwards.
        const bool existed = rtl::FileExists(FilePath);
        LoadFromFile(FilePath);
        if (!existed && LoadSaveFile_LastError == 0) {
            try {
                ForceFolderRetry(rtl::ExtractFileDir(FilePath));
            } catch (const std::exception&) {
                // The later save reports the failure.
            }
            // O_EXCL makes the open fail if the file has appeared since the check, so its content
            // is left alone.
            const int fd = ::open(rtl::ToSysPath(FilePath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (AEncoding) {
                    const rtl::Bytes bom = AEncoding->GetPreamble();
                    if (!bom.empty() && ::write(fd, bom.data(), bom.size()) < 0) {
                        // An empty file loads the same.
                    }
                }
                ::close(fd);
            }
        }
        if (LoadSaveFile_LastError != 0) FIniLoadFailed = true;
    }
    // Installed last, so the load above leaves the object unchanged.
    FSections->OnChange = rtl::Bind<&TSafeIniFile::SectionsChanged>(this);
}

// A failed construction load blocks the final save, which would otherwise replace the unread file
// with what little is in memory. UpdateFile is virtual, but called from here it runs this class's
// version. The handler is detached before the list is freed, so that the list cannot call back
// into an object being destroyed.
TSafeIniFile::~TSafeIniFile()
{
    if (!FIniLoadFailed && FIniChanged) UpdateFile();
    FSections->OnChange = nullptr;
    delete FSections;
}

// Adding or removing a section can shift indexes, so the remembered one is dropped. Edits inside a
// section's own lines do not arrive here; WriteString and DeleteKey set FIniChanged themselves.
void TSafeIniFile::SectionsChanged(rtl::TObject*)
{
    FIniChanged = true;
    FSections_LastFnd.clear();
    FSections_LastFndId = -1;
}

// --- Sections -----------------------------------------------------------------------------------

TIniHashedStringList* TSafeIniFile::sectionLines(int index) const
{
    return static_cast<TIniHashedStringList*>(FSections->GetObject(index));
}

TIniHashedStringList* TSafeIniFile::findSection(StringView Section) const
{
    const int i = FSections->IndexOf(Section);
    return i < 0 ? nullptr : sectionLines(i);
}

// Appends without looking for an equal name, so a caller that wants a single section must search
// first. The new list takes over the case setting, to compare key names as FSections compares
// section names.
int TSafeIniFile::addSection(const String& name)
{
    auto* lines = new TIniHashedStringList();
    lines->SetCaseSensitive(FSections->CaseSensitive());
    return FSections->AddObject(name, lines);
}

void TSafeIniFile::clearSections() { FSections->Clear(); }

void TSafeIniFile::Clear() { clearSections(); }

void TSafeIniFile::SetCaseSensitive(bool Value)
{
    if (Value == FSections->CaseSensitive()) return;
    FSections->SetCaseSensitive(Value);
    for (int i = 0; i < FSections->Count(); ++i) sectionLines(i)->SetCaseSensitive(Value);
}

// --- Parsing ------------------------------------------------------------------------------------

void TSafeIniFile::SetStrings(const rtl::TStrings& List)
{
    clearSections();
    TIniParser parser(this, [](void* self, const String& name) {
        auto* ini = static_cast<TSafeIniFile*>(self);
        // A repeated header opens a second section, but look-ups (and so the cache) keep to
        // the first one of that name: a write must land where a read looks.
        const bool known = ini->FSections->IndexOf(name) >= 0;
        // With the handler installed, adding a section empties the cache, so the cache may be
        // filled only after this call.
        const int index = ini->addSection(name);
        if (!known) {
            ini->FSections_LastFnd = name;
            ini->FSections_LastFndId = index;
        }
        return ini->sectionLines(index);
    });
    for (int i = 0; i < List.Count(); ++i)
        if (!parser.Text(List.Get(i))) break;
}

void TSafeIniFile::parseBytes(const rtl::Bytes& fileBytes)
{
    const rtl::Bytes* bytes = &fileBytes;
    // Declared outside the block because bytes may point into it until the text is decoded.
    rtl::TMemoryStream plain;
    if (DecryptStreamCallback) {
        rtl::TMemoryStream source(fileBytes);
        DecryptStreamCallback(source, plain);
        bytes = &plain.Data();
    }
    rtl::TStringList lines;
    lines.Add(rtl::DecodeText(bytes->data(), bytes->size()));
    // Comes last because SetStrings clears the old sections: an exception while deciphering or
    // decoding leaves the content as it was. The whole text travels as one list entry, which the
    // parser splits into lines.
    SetStrings(lines);
}

void TSafeIniFile::LoadFromFile(const String& FileName)
{
    LoadSaveFile_LastError = 0;
    try {
        // Cleared so that a failure below does not report a code left over from an earlier call.
        errno = 0;
        if (!rtl::FileExists(FileName)) {
            clearSections();
            return;
        }
        auto bytes = rtl::ReadFileBytes(FileName);
        if (!bytes) {
            LoadSaveFile_LastError = IniErrorCode(errno);
            return;
        }
        parseBytes(*bytes);
    } catch (...) {
        LoadSaveFile_LastError = IniErrorCode(errno);
    }
}

void TSafeIniFile::LoadFromStream(rtl::TStream& Stream)
{
    try {
        Stream.SetPosition(0);
        parseBytes(Stream.ReadRemaining());
    } catch (...) {
        LoadSaveFile_LastError = 1;
    }
}

// --- Writing ------------------------------------------------------------------------------------

void TSafeIniFile::GetStrings(rtl::TStrings& List) const
{
    List.BeginUpdate();
    List.Clear();
    for (int i = 0; i < FSections->Count(); ++i) {
        List.Add(u"[" + FSections->Get(i) + u"]");
        const TIniHashedStringList* lines = sectionLines(i);
        for (int k = 0; k < lines->Count(); ++k) List.Add(lines->Get(k));
        List.Add(String());
    }
    List.EndUpdate();
}

void TSafeIniFile::SaveToStream(rtl::TStream& Stream)
{
    try {
        Stream.SetSize(0);
        Stream.SetPosition(0);
        String text;
        for (int i = 0; i < FSections->Count(); ++i) {
            text += u'[';
            text += FSections->Get(i);
            text += u"]\r\n";
            const TIniHashedStringList* lines = sectionLines(i);
            for (int k = 0; k < lines->Count(); ++k) {
                text += lines->Get(k);
                text += u"\r\n";
            }
            text += u"\r\n";
        }
        // The byte-order mark goes in front before enciphering, so the deciphered bytes start with
        // it and the decoder recognises the encoding. A section A holding just "k=1" makes 12
        // characters, which is 24 bytes, or 26 with the mark.
        rtl::Bytes bytes = rtl::TEncoding::Unicode().GetPreamble();
        const rtl::Bytes body = rtl::TEncoding::Unicode().GetBytes(text);
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (EncryptStreamCallback) {
            rtl::TMemoryStream plain(std::move(bytes));
            EncryptStreamCallback(plain, Stream);
        } else {
            Stream.WriteBytes(bytes);
        }
    } catch (...) {
        LoadSaveFile_LastError = 1;
    }
}

void TSafeIniFile::SaveToFile(const String& FileName)
{
    LoadSaveFile_LastError = 0;
    try {
        ForceFolderRetry(rtl::ExtractFileDir(FileName));
    } catch (...) {
        // The write below fails and reports the system's error.
    }
    // The output is completed in memory first, so a failure while building or enciphering it
    // returns before the target file is touched.
    rtl::TMemoryStream buffer;
    SaveToStream(buffer);
    if (LoadSaveFile_LastError != 0) return;
    errno = 0;
    if (!rtl::WriteFileAtomic(FileName, buffer.Memory(), size_t(buffer.Size())))
        LoadSaveFile_LastError = IniErrorCode(errno);
}

void TSafeIniFile::UpdateFile()
{
    if (FFilePath.empty()) return;
    SaveToFile(FFilePath);
    // After a failed save the flag stays as it was, so a pending change is tried again by the next
    // UpdateFile or the destructor.
    if (LoadSaveFile_LastError == 0) FIniChanged = false;
}

// Touches neither the disk nor FIniChanged; the content in memory stays and the next UpdateFile
// writes it to the new path.
void TSafeIniFile::Rename(const String& FileName, bool)
{
    FFilePath = FileName;
    SetFileName(FileName);
}

// --- Keys ---------------------------------------------------------------------------------------

String TSafeIniFile::ReadString(StringView Section, StringView Ident, StringView Default)
{
    const TIniHashedStringList* lines = findSection(Section);
    if (!lines) return String(Default);
    const int i = lines->IndexOfName(Ident);
    if (i < 0) return String(Default);
    const String line = lines->Get(i);
    // A line found by name has a "=", so this takes all that follows the first one: "k=a=b" gives
    // "a=b" and "k=" gives an empty string.
    return line.substr(line.find(u'=') + 1);
}

void TSafeIniFile::WriteString(StringView Section, StringView Ident, StringView Value)
{
    const String section = IniSingleLine(Section);
    const String ident = IniSingleLine(Ident);
    // Refused before the section is looked up, so a rejected key does not leave a new empty
    // section behind.
    if (IniIdentIsUnsafe(ident)) return;

    int index;
    // The remembered name is compared exactly. Another spelling of the same section goes through
    // the hash and is then remembered instead.
    if (FSections_LastFndId >= 0 && FSections_LastFnd == section) {
        index = FSections_LastFndId;
    } else {
        index = FSections->IndexOf(section);
        if (index < 0) index = addSection(section);
        FSections_LastFnd = section;
        FSections_LastFndId = index;
    }
    TIniHashedStringList* lines = sectionLines(index);
    const String line = ident + u'=' + IniSingleLine(Value);
    // With AllowSameIdent the line is appended even if the name exists, yet ReadString still
    // answers the first one. Otherwise the first match is replaced where it stands, which keeps
    // the order of the lines.
    const int existing = AllowSameIdent ? -1 : lines->IndexOfName(ident);
    if (existing < 0) lines->Add(line);
    else lines->Put(existing, line);
    FIniChanged = true;
}

// Removes the first line of that name only: with "k=1" and "k=2" in the section, a read afterwards
// gives "2".
void TSafeIniFile::DeleteKey(StringView Section, StringView Ident)
{
    TIniHashedStringList* lines = findSection(Section);
    if (!lines) return;
    const int i = lines->IndexOfName(Ident);
    if (i < 0) return;
    lines->Delete(i);
    FIniChanged = true;
}

// Removes the first section of that name, so a repeated one further down is what look-ups find
// next. The change is recorded through SectionsChanged.
void TSafeIniFile::EraseSection(StringView Section)
{
    const int i = FSections->IndexOf(Section);
    if (i >= 0) FSections->Delete(i);
}

void TSafeIniFile::ReadSection(StringView Section, rtl::TStrings& Strings)
{
    Strings.BeginUpdate();
    // Cleared before the look-up, so an unknown section leaves the caller with an empty list
    // rather than its old lines.
    Strings.Clear();
    if (const TIniHashedStringList* lines = findSection(Section))
        for (int i = 0; i < lines->Count(); ++i) Strings.Add(lines->Names(i));
    Strings.EndUpdate();
}

void TSafeIniFile::ReadSections(rtl::TStrings& Strings)
{
    Strings.BeginUpdate();
    Strings.Clear();
    // A header that occurs twice in the file is passed on twice, since each has its own entry.
    for (int i = 0; i < FSections->Count(); ++i) Strings.Add(FSections->Get(i));
    Strings.EndUpdate();
}

void TSafeIniFile::ReadSectionValues(StringView Section, rtl::TStrings& Strings)
{
    Strings.BeginUpdate();
    Strings.Clear();
    if (const TIniHashedStringList* lines = findSection(Section))
        for (int i = 0; i < lines->Count(); ++i) Strings.Add(lines->Get(i));
    Strings.EndUpdate();
}

} // namespace qv
