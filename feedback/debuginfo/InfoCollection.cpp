/*
 * Collects diagnostic files into a work folder for a bug report and can pack a folder into a zip.
 * LoadConfig has to run first: it opens the report library and reads the limits and the file list
 * that both gathering methods work from. Library reports are written in full and then cut to their
 * tail, while configured files are copied tail only, and only from inside their base folder.
 * Limits for both are in units of 1024 bytes, and zero or less switches an item off. Exceptions
 * end a gathering method early but do not leave it.
 */
#include "feedback/debuginfo/InfoCollection.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/folders/AppFrame.h"
#include "platform/packs/zip/ZipPack.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace feedback {

namespace {

using TReportProc = void (*)(const char16_t* folder);

// Ties a library export to the file whose tail is kept and to the limit that governs it. The limit
// is a pointer to member, so one constant table serves every TInfoCollection.
struct TReport {
    const char* exportName;
    const char16_t* fileName;
    int TInfoCollection::*limit;
};

// In the order the library is asked for them.
const TReport Reports[] = {
    {"GetPelkoDebugInfo", u"Vexa_Debug_Info.txt", &TInfoCollection::FLimitDebugInfoSize},
    {"GetUninstallInfo", u"uninstall.txt", &TInfoCollection::FLimitUninstallInfoSize},
    {"GetDnsGetInfo", u"dnsGetinfo.txt", &TInfoCollection::FLimitDnsGetInfoSize},
    {"GetFilesInfo", u"FilesInfo.txt", &TInfoCollection::FLimitFilesInfoSize},
    {"GetTaskInfo", u"task.txt", &TInfoCollection::FLimitTaskInfoSize},
    {"GetSystemInfo", u"SystemInfo.txt", &TInfoCollection::FLimitSystemInfoSize},
};

// The entry of `folder` named `name` without regard to case (the product's files are named in
// Windows spelling); the name as given when none matches.
rtl::String entryNoCase(const rtl::String& folder, const rtl::String& name)
{
    rtl::String exact = rtl::IncludeTrailingPathDelimiter(folder) + name;
    struct stat st;
    // The exact spelling wins without a directory scan. lstat does not follow links, so even a
    // dangling link counts as present.
    if (::lstat(rtl::ToSysPath(exact).c_str(), &st) == 0) return exact;
    if (DIR* d = ::opendir(rtl::ToSysPath(folder).c_str())) {
        while (dirent* e = ::readdir(d)) {
            rtl::String candidate = rtl::Utf8ToString(e->d_name);
            // If several entries differ only in case, the first one readdir delivers is taken, and
            // that order is not defined.
            if (rtl::SameText(candidate, name)) {
                ::closedir(d);
                return rtl::IncludeTrailingPathDelimiter(folder) + candidate;
            }
        }
        ::closedir(d);
    }
    return exact;
}

// Gives an empty string when any part of the path does not exist; isInside relies on that to tell
// the two cases apart.
rtl::String realPath(const rtl::String& path)
{
    char buffer[PATH_MAX];
    return ::realpath(rtl::ToSysPath(path).c_str(), buffer) ? rtl::Utf8ToString(buffer) : rtl::String();
}

// Whether `path` lies inside `folder`, both taken as they really are (links followed).
bool isInside(const rtl::String& path, const rtl::String& folder)
{
    rtl::String base = realPath(folder);
    rtl::String real = realPath(path);
    // Without a real base the prefix would be empty or a bare delimiter, which every absolute path
    // could match.
    if (base.empty()) return false;
    if (real.empty()) real = rtl::ExpandFileName(path); // not there (yet): judge the name alone
    // The delimiter at the end of the prefix keeps /opt/app from accepting /opt/app2/x.log.
    return rtl::StartsStr(rtl::IncludeTrailingPathDelimiter(base), real);
}

// Copies the last `count` bytes of a regular file over `to`: what copying the whole file and
// keeping its tail gives, without first copying a log of any size into the work folder. A failing
// copy leaves no file.
bool copyTailOver(const rtl::String& from, const rtl::String& to, int64_t count)
{
    // O_NONBLOCK: a named pipe must not stop the gathering; it is refused below.
    int in = ::open(rtl::ToSysPath(from).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st;
    // The check uses the open descriptor, not the path, so it applies to the very file that is
    // read below.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    std::string target = rtl::ToSysPath(to);
    // O_NOFOLLOW makes the open fail if the target name is a link, instead of writing through it
    // to another place.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // With 5000 bytes and a count of 2048 copying starts at 2952; a file shorter than the count
    // starts at 0 and is copied whole.
    off_t from_at = off_t(std::max<int64_t>(0, int64_t(st.st_size) - count));
    bool ok = true;
    char buffer[65536];
    for (int64_t left = int64_t(st.st_size) - from_at; ok && left > 0;) {
        ssize_t n = ::pread(in, buffer, size_t(std::min<int64_t>(left, sizeof buffer)), from_at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the file got shorter meanwhile: keep what there was
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            // write may take only part of the buffer, so the loop goes on with the remainder; a
            // result of zero counts as failure, or it would spin forever.
            ok = w > 0;
            if (ok) done += w;
        }
        from_at += n;
        left -= n;
    }
    ::close(in);
    // close stands first so that it runs even after a failed write, and its own result counts
    // because some write errors show up only here.
    ok = ::close(out) == 0 && ok;
    if (!ok) ::unlink(target.c_str());
    return ok;
}

} // namespace

TInfoCollection::TInfoCollection(rtl::String programFolder)
    : m_programFolder(rtl::IncludeTrailingPathDelimiter(programFolder))
{
    FKestrinLib = m_programFolder + u"Kestrin.dll";
}

void TInfoCollection::LoadConfig(const rtl::String& aPath)
{
    // A second LoadConfig keeps the library already open. RTLD_NOW makes unresolved symbols fail
    // here, leaving the handle null, and not later in the middle of a report.
    if (!FhKestrinLib && rtl::FileExists(FKestrinLib))
        FhKestrinLib = ::dlopen(rtl::ToSysPath(FKestrinLib).c_str(), RTLD_NOW | RTLD_LOCAL);

    // The inner call finds the folder and the outer one the file in it, so update/UPDATE.INI is
    // found as well.
    rtl::String ini = entryNoCase(entryNoCase(m_programFolder, u"Update"), u"Update.ini");
    qv::TSafeIniFile settings;
    settings.LoadFromFile(ini);
    const rtl::String section = u"Bugreport";
    FLimitZipFileSize = settings.ReadInteger(section, u"Zip_File_Size", 5120);
    FLimitBugreportSize = settings.ReadInteger(section, u"BugReport_Txt_Size", 0);
    FLimitBugreportNewSize = settings.ReadInteger(section, u"BugReport_New_Txt_Size", 0);
    // The six report limits default to 0, so GatherKestrinInfo writes nothing until the ini file
    // asks for it.
    FLimitDebugInfoSize = settings.ReadInteger(section, u"Vexa_Debug_Info_Txt_Size", 0);
    FLimitUninstallInfoSize = settings.ReadInteger(section, u"Uninstall_Txt_Size", 0);
    FLimitDnsGetInfoSize = settings.ReadInteger(section, u"DnsGetInfo_Txt_Size", 0);
    FLimitFilesInfoSize = settings.ReadInteger(section, u"FilesInfo_Txt_Size", 0);
    FLimitTaskInfoSize = settings.ReadInteger(section, u"Task_Txt_Size", 0);
    FLimitSystemInfoSize = settings.ReadInteger(section, u"SystemInfo_Txt", 0);
    FPageFileSize = settings.ReadInteger(section, u"PageSize", 100);
    // Two lists separated by semicolons and matched by position: the second size belongs to the
    // second file.
    FGatherFiles = settings.ReadString(section, u"vexaFiles", u"");
    FLimitGatherFilesSize = settings.ReadString(section, u"vexaFiles_Size", u"");
}

void TInfoCollection::GatherKestrinInfo(const rtl::String& szDir)
{
    if (!FhKestrinLib || !rtl::FileExists(FKestrinLib)) return;
    rtl::String folder = rtl::IncludeTrailingPathDelimiter(szDir);
    try {
        for (const TReport& report : Reports) {
            int limit = this->*report.limit;
            if (limit <= 0) continue;
            // A library without this export is accepted; the trimming below still applies to a
            // file of that name already in the folder.
            if (auto proc = reinterpret_cast<TReportProc>(::dlsym(FhKestrinLib, report.exportName)))
                proc(folder.c_str());
            // Widened before multiplying, since a limit of 2097152 or more times 1024 would
            // overflow an int.
            KeepFileTail(folder + report.fileName, int64_t(limit) * 1024);
        }
    } catch (...) {
        // A failing report ends the gathering; the send goes on without the rest.
    }
}

void TInfoCollection::GatherFilesFromConfig(const rtl::String& szDir)
{
    rtl::String folder = rtl::IncludeTrailingPathDelimiter(szDir);
    try {
        std::vector<rtl::String> files = rtl::SplitString(FGatherFiles, u";");
        std::vector<rtl::String> sizes = rtl::SplitString(FLimitGatherFilesSize, u";");
        // Makes sure an empty setting yields no entry, whatever the split returns for it; an empty
        // name would expand to the program folder itself.
        if (FGatherFiles.empty()) files.clear();
        // The shorter list decides: three files with two sizes gather two files.
        for (size_t i = 0; i < files.size() && i < sizes.size(); ++i) {
            // A size that is not a number becomes 0 and skips just this file, leaving the later
            // pairs aligned.
            int size = rtl::StrToIntDef(sizes[i], 0);
            if (size <= 0) continue;
            rtl::String path = ExpandGatherPath(files[i], m_programFolder);
            if (path.empty() || !rtl::FileExists(path)) continue;
            // Only the file name is kept, so of two configured files with the same name the later
            // copy replaces the earlier.
            rtl::String target = folder + rtl::ExtractFileName(path);
            copyTailOver(path, target, int64_t(size) * 1024);
        }
    } catch (...) {
        // As with the reports: what could not be gathered is simply absent.
    }
}

// Shortens the file to its last Count bytes by writing them to a temporary file and renaming that
// over the original. On failure the original stays as it was. A Count of 0 empties the file, and a
// negative one leaves it alone.
void KeepFileTail(const rtl::String& Path, int64_t Count)
{
    if (Count < 0) return;
    std::string path = rtl::ToSysPath(Path);
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= Count) {
        ::close(in);
        return;
    }
    // The temporary file sits beside the original because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return;
    }
    ::fchmod(out, st.st_mode & 07777);
    bool ok = true;
    off_t from = off_t(st.st_size - Count);
    char buffer[65536];
    for (int64_t left = Count; ok && left > 0;) {
        ssize_t n = ::pread(in, buffer, size_t(std::min<int64_t>(left, sizeof buffer)), from);
        if (n < 0 && errno == EINTR) continue;
        // Unlike in copyTailOver, a file that ends early is a failure here: an incomplete tail
        // must not replace the original.
        if (n <= 0) {
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
        from += n;
        left -= n;
    }
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

rtl::String ExpandGatherPath(const rtl::String& Path, const rtl::String& programFolder)
{
    // Configured paths may use Windows separators; everything after this expects slashes.
    rtl::String path = rtl::StringReplace(Path, u"\\", u"/");
    struct Macro {
        const char16_t* name;
        int folder;
    };
    static const Macro macros[] = {{u"%AppData%", 12}, {u"%ProgramData%", 18}, {u"%LocalAppData%", 13}};
    rtl::String base, expanded;
    for (const Macro& m : macros) {
        // A macro counts only at the start of the path. One further in stays as plain text.
        if (!rtl::StartsText(m.name, path)) continue;
        base = foundation::TAppFrame::GetFolder(m.folder);
        // A macro whose folder is unknown drops the entry; going on would leave base empty and
        // resolve the path under the program folder.
        if (base.empty()) return {};
        expanded = rtl::StringReplace(path, m.name, base, rtl::rfReplaceAll | rtl::rfIgnoreCase);
        break;
    }
    // An empty base now means that no macro matched, so logs\a.txt becomes logs/a.txt below the
    // program folder.
    if (base.empty()) {
        base = programFolder;
        expanded = rtl::IncludeTrailingPathDelimiter(programFolder) + path;
    }
    // Resolves ".." before the test, so ..\other.txt ends up outside the base and gives an empty
    // result, which the caller skips.
    expanded = rtl::ExpandFileName(expanded);
    return isInside(expanded, base) ? expanded : rtl::String();
}

int ZipFolder(const rtl::String& Folder, const rtl::String& ZipFile, const rtl::String& Password,
              const std::vector<rtl::String>& FileList)
{
    rtl::String zipFolder = rtl::ExtractFileDir(ZipFile);
    // A bare file name has no folder part and needs none created.
    if (!zipFolder.empty() && !rtl::DirectoryExists(zipFolder)) rtl::ForceDirectories(zipFolder);
    packs::TZipPack zip;
    zip.ZipName = ZipFile;
    zip.RootDir = Folder;
    // An empty list stands for the whole folder, with subfolders through Recurse.
    zip.FilesList = FileList.empty() ? std::vector<rtl::String>{u"*.*"} : FileList;
    zip.Recurse = true;
    zip.AddDirNames = true;
    zip.PackLevel = 9;
    zip.Password = Password;
    return zip.Zip();
}

} // namespace feedback
