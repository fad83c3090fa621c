#include "foundation/log/Log.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace foundation {

using namespace rtl;

namespace {

// A writer holds the file for one line; waiting this long for it is cheaper than scattering lines
// over siblings. A file held longer than this (a writer that keeps it open) sends us to a sibling.
constexpr int LockWaitMs = 250;
// Safety net for the sibling search: no writer should ever need more names than this.
constexpr int MaxSiblings = 100;

bool LockWithWait(int fd)
{
    for (int waited = 0;; ++waited) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= LockWaitMs) return false;
        Sleep(1);
    }
}

// After the lock: is the open file still the one the name leads to? A writer that deletes its
// empty file does so under the lock, so a waiter can find itself holding an unlinked file. The name
// itself is looked at, not what it points to: a link put in its place is not our file.
bool StillNamed(int fd, const String& name)
{
    struct stat byFd {}, byName {};
    if (fstat(fd, &byFd) != 0 || lstat(ToSysPath(name).c_str(), &byName) != 0) return false;
    return byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

String BackupName(const String& logFile, int k) { return logFile + u".bak" + IntToStr(k); }

// Opens (creating when missing) the file at `name` itself, never a file a link there points to.
// -1 with errno ELOOP when the name is a link, EINVAL when it is not a regular file.
int OpenRegularNoFollow(const String& name, int flags)
{
    int fd = open(ToSysPath(name).c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Copies the whole of `fd` into `target` (replaced). False when anything fails; a partial copy is
// removed then, so a full disk is not held full by it.
bool CopyFdToFile(int fd, const String& target)
{
    int out = OpenRegularNoFollow(target, O_WRONLY | O_TRUNC);
    if (out < 0 && errno == ELOOP) {
        // A link where the backup goes is not followed: it is taken away and the backup made anew.
        unlink(ToSysPath(target).c_str());
        out = OpenRegularNoFollow(target, O_WRONLY | O_TRUNC);
    }
    if (out < 0) return false;
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    bool ok = true;
    for (;;) {
        ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) { ok = false; break; }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) { ok = false; break; }
            done += put;
        }
        if (!ok) break;
        offset += got;
    }
    if (close(out) != 0) ok = false;
    if (!ok) unlink(ToSysPath(target).c_str());
    return ok;
}

} // namespace

// --- TLogObj ------------------------------------------------------------------------------------

TLogObj::TLogObj(const String& ALogFile)
{
    ModuleFileName = ParamStr0();
    const String base = ALogFile.empty() ? ChangeFileExt(ModuleFileName, u".log") : ALogFile;
    for (int n = 0; n <= MaxSiblings && FS < 0; ++n) {
        FLogFileName = n == 0 ? base : ChangeFileExt(base, u"_" + IntToStr(n) + u".log");
        // A file can vanish between creating and opening it (a writer deleting its empty file):
        // try the same name a few times before moving on.
        for (int attempt = 0; attempt < 3 && FS < 0; ++attempt) {
            struct stat named {};
            const bool existed = lstat(ToSysPath(FLogFileName).c_str(), &named) == 0;
            if (!existed) {
                const String folder = ExtractFileDir(FLogFileName);
                if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder))
                    throw EFCreateError(u"Cannot create folder \"" + folder + u"\". " + SysErrorMessage(errno));
            }
            // Read too, for the backup copy. A link or anything but a regular file at the name is
            // refused like a file we may not write: the next sibling.
            int fd = OpenRegularNoFollow(FLogFileName, O_RDWR);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                if (!existed && errno != ELOOP && errno != EINVAL && errno != EEXIST)
                    throw EFCreateError(u"Cannot create file \"" + FLogFileName + u"\". " + SysErrorMessage(errno));
                break;
            }
            if (!LockWithWait(fd)) {
                close(fd);
                break; // held by another writer: the next sibling
            }
            if (!StillNamed(fd, FLogFileName)) {
                close(fd);
                continue;
            }
            FS = fd;
        }
    }
    if (FS < 0) throw EFOpenError(u"Cannot open log file \"" + base + u"\"");
    struct stat st {};
    fstat(FS, &st);
    FFileSize = st.st_size;
    lseek(FS, 0, SEEK_END);
}

TLogObj::~TLogObj()
{
    if (FS < 0) return;
    // Still holding the lock: nobody else can have written since we looked.
    if (FFileSize == 0) {
        struct stat st {};
        if (fstat(FS, &st) == 0 && st.st_size == 0 && StillNamed(FS, FLogFileName))
            unlink(ToSysPath(FLogFileName).c_str());
    }
    close(FS); // releases the lock
}

void TLogObj::WriteLog(const String& LogContent)
{
    std::lock_guard<std::mutex> guard(CS);
    WriteLogLine(LogContent);
}

void TLogObj::WriteAll(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = write(FS, p, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw EWriteError(u"Cannot write log file \"" + FLogFileName + u"\". " + SysErrorMessage(errno));
        p += put;
        size -= size_t(put);
        FFileSize += put;
    }
}

void TLogObj::Rotate()
{
    DeleteFile(BackupName(FLogFileName, FBakLogCount));
    for (int k = int(FBakLogCount) - 1; k >= 1; --k)
        if (FileExists(BackupName(FLogFileName, k)))
            RenameFile(BackupName(FLogFileName, k), BackupName(FLogFileName, k + 1));
    // Only a file whose content is safe in the backup is started anew; otherwise it grows on and
    // the next line tries again.
    if (!CopyFdToFile(FS, BackupName(FLogFileName, 1))) return;
    if (ftruncate(FS, 0) != 0) return;
    lseek(FS, 0, SEEK_SET);
    FFileSize = 0;
}

void TLogObj::WriteLogLine(const String& LogContent)
{
    if (FFileSize >= FFileSizeMax) Rotate();
    String line;
    if (FFileSize == 0) line += u'\xFEFF';
    if (FWriteDT) line += FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Now()) + u"  ";
    line += LogContent;
    line += u"\r\n";
    // One write for the whole line, so a reader never sees half of it.
    WriteAll(ByteData(line), ByteLength(line));
}

// --- TLogManage ---------------------------------------------------------------------------------

TLogManage::TLogManage() = default;

TLogManage::~TLogManage()
{
    delete FLogObj;
}

String TLogManage::DetailSwitchFolder() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FDetailSwitchFolder.empty() ? ExeFolder() : FDetailSwitchFolder;
}

void TLogManage::SetDetailSwitchFolder(const String& folder)
{
    std::lock_guard<std::mutex> guard(FCS);
    FDetailSwitchFolder = folder;
}

bool TLogManage::DetailLogEnabled() const
{
    return FileExists(PathCombine(DetailSwitchFolder(), u"detaillog.ldt"));
}

void TLogManage::WriteToLog(const String& LogContent, bool IsDetail)
{
    // Checked at every call, so the switch file takes effect at once.
    if (IsDetail && !DetailLogEnabled()) return;
    std::lock_guard<std::mutex> guard(FCS);
    try {
        if (!FLogObj) {
            FLogObj = new TLogObj(FLogFile);
            FLogObj->SetBakLogCount(FBakLogCount);
            FLogObj->SetWriteDT(FWriteDT);
            FLogObj->SetFileSizeMax(FFileSizeMax);
        }
        FLogObj->WriteLog(LogContent);
        if (FShareWrite) FreeAndNil(FLogObj);
    } catch (...) {
        FreeAndNil(FLogObj);
    }
}

uint8_t TLogManage::BakLogCount() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FBakLogCount;
}

void TLogManage::SetBakLogCount(uint8_t count)
{
    std::lock_guard<std::mutex> guard(FCS);
    FBakLogCount = count;
    if (FLogObj) FLogObj->SetBakLogCount(count);
}

bool TLogManage::ShareWrite() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FShareWrite;
}

void TLogManage::SetShareWrite(bool on)
{
    std::lock_guard<std::mutex> guard(FCS);
    FShareWrite = on;
}

String TLogManage::LogFile() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FLogFile;
}

void TLogManage::SetLogFile(const String& fileName)
{
    std::lock_guard<std::mutex> guard(FCS);
    FLogFile = fileName;
    if (FLogObj && !AnsiSameText(FLogObj->LogFileName(), fileName)) FreeAndNil(FLogObj);
}

bool TLogManage::WriteDT() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FWriteDT;
}

void TLogManage::SetWriteDT(bool on)
{
    std::lock_guard<std::mutex> guard(FCS);
    FWriteDT = on;
    if (FLogObj) FLogObj->SetWriteDT(on);
}

int32_t TLogManage::FileSizeMax() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FFileSizeMax;
}

void TLogManage::SetFileSizeMax(int32_t size)
{
    std::lock_guard<std::mutex> guard(FCS);
    FFileSizeMax = size;
    if (FLogObj) FLogObj->SetFileSizeMax(size);
}

// --- Unit level ---------------------------------------------------------------------------------

TLogManage& GetLogManage()
{
    static TLogManage manager;
    return manager;
}

void WriteLog(const String& text, bool IsDetail)
{
    GetLogManage().WriteToLog(text, IsDetail);
}

void SetLogFile(const String& fileName)
{
    GetLogManage().SetLogFile(fileName);
}

} // namespace foundation
