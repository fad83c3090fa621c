#include "platform/packs/zip/ZipPack.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <cstring>

namespace packs {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string relative; // "/" separated, folders end with "/"
    fs::path path;
    bool folder;
    dev_t device = 0; // a file's identity when listed: what is packed must be that same file
    ino_t inode = 0;
};

std::function<void()>& afterListingHook()
{
    static std::function<void()> hook;
    return hook;
}

// Opens a listed file for packing, never through a link, and only when it is still the regular
// file that was listed; -1 otherwise (it was swapped, or it went away).
int openListedFile(const Entry& e)
{
    int fd = ::open(e.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != e.device || st.st_ino != e.inode) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool matches(const std::vector<std::string>& masks, const std::string& name)
{
    if (masks.empty()) return true;
    for (const std::string& m : masks)
        if (m == "*.*" || m == "*" || ::fnmatch(m.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

// Lists the tree in name order. Links are not followed, so a link can neither pull files from
// outside the root into the archive nor make the walk loop.
void collect(const fs::path& folder, const std::string& prefix, const std::vector<std::string>& masks, bool recurse,
             const fs::path& skip, std::vector<Entry>& out, int depth)
{
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
    std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& item : items) {
        std::string name = item.path().filename().string();
        auto status = item.symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            if (!recurse || depth > 64) continue;
            out.push_back({prefix + name + "/", item.path(), true});
            collect(item.path(), prefix + name + "/", masks, recurse, skip, out, depth + 1);
        } else if (fs::is_regular_file(status) && matches(masks, name)) {
            if (fs::equivalent(item.path(), skip, ec)) continue; // never pack the archive into itself
            struct stat st;
            if (::lstat(item.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            out.push_back({prefix + name, item.path(), false, st.st_dev, st.st_ino});
        }
    }
}

// The archive file as libzip's data source: the archive is written into this one open file and
// never through a new name. The caller may have reserved the file (created exclusively with
// owner-only access in a shared folder); writing beside it and renaming would put a new file,
// with other access rights, under that name.
struct FileSink {
    int fd = -1;
    zip_error_t error;
    zip_uint64_t size = 0;     // what the file holds for reading
    zip_uint64_t readAt = 0;
    zip_uint64_t writeAt = 0;
    zip_uint64_t writeEnd = 0; // the end of what this write has put there
};

bool writeAllAt(int fd, const char* data, zip_uint64_t length, zip_uint64_t at)
{
    while (length) {
        ssize_t n = ::pwrite(fd, data, size_t(length), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        at += zip_uint64_t(n);
        length -= zip_uint64_t(n);
    }
    return true;
}

zip_int64_t fileSinkCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* sink = static_cast<FileSink*>(userdata);
    auto fail = [&](int code) -> zip_int64_t {
        zip_error_set(&sink->error, code, errno);
        return -1;
    };
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                              ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                              ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &sink->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = sink->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&sink->error, data, length);
    case ZIP_SOURCE_OPEN: sink->readAt = 0; return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t left = sink->readAt < sink->size ? sink->size - sink->readAt : 0;
        ssize_t n;
        do n = ::pread(sink->fd, data, size_t(std::min(left, length)), off_t(sink->readAt));
        while (n < 0 && errno == EINTR);
        if (n < 0) return fail(ZIP_ER_READ);
        sink->readAt += zip_uint64_t(n);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0; // the file belongs to Zip()
    case ZIP_SOURCE_SEEK: {
        zip_int64_t at = zip_source_seek_compute_offset(sink->readAt, sink->size, data, length, &sink->error);
        if (at < 0) return -1;
        sink->readAt = zip_uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL: return zip_int64_t(sink->readAt);
    case ZIP_SOURCE_BEGIN_WRITE: sink->writeAt = sink->writeEnd = 0; return 0;
    case ZIP_SOURCE_WRITE:
        if (!writeAllAt(sink->fd, static_cast<const char*>(data), length, sink->writeAt)) return fail(ZIP_ER_WRITE);
        sink->writeAt += length;
        sink->writeEnd = std::max(sink->writeEnd, sink->writeAt);
        return zip_int64_t(length);
    case ZIP_SOURCE_SEEK_WRITE: {
        zip_int64_t at = zip_source_seek_compute_offset(sink->writeAt, sink->writeEnd, data, length, &sink->error);
        if (at < 0) return -1;
        sink->writeAt = zip_uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return zip_int64_t(sink->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
        if (::ftruncate(sink->fd, off_t(sink->writeEnd)) != 0 || ::fsync(sink->fd) != 0) return fail(ZIP_ER_WRITE);
        sink->size = sink->writeEnd;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE: // what was written over the old bytes cannot be taken back
    case ZIP_SOURCE_REMOVE:
        if (::ftruncate(sink->fd, 0) != 0) return fail(ZIP_ER_WRITE);
        sink->size = 0;
        return 0;
    default: zip_error_set(&sink->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// Opens the archive file for writing in place: a regular file of this user that exists (a link is
// never followed), or a new one with owner-only access. -1 with `error` set when neither.
int openArchiveFile(const fs::path& target, bool& created, rtl::String& error)
{
    created = false;
    int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0) {
        error = u"The archive cannot be written: " + rtl::S(std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        error = u"The archive's name is taken by something that is not a file of this user";
        return -1;
    }
    return fd;
}

} // namespace

int TZipPack::Zip()
{
    m_lastError.clear();
    fs::path root = rtl::ToSysPath(rtl::ExcludeTrailingPathDelimiter(RootDir));
    fs::path target = rtl::ToSysPath(ZipName);
    if (RootDir.empty() || !fs::is_directory(root)) {
        m_lastError = u"The folder to pack does not exist: " + RootDir;
        return -1;
    }
    std::vector<std::string> masks;
    for (const rtl::String& m : FilesList) masks.push_back(rtl::StringToUtf8(m));

    bool created = false;
    FileSink sink;
    sink.fd = openArchiveFile(target, created, m_lastError);
    if (sink.fd < 0) return -1;
    // Ends the write: the file is closed, and after a failure emptied (or removed when this call
    // created it), so no half archive is left.
    auto finish = [&](bool ok) {
        if (!ok && !created) (void)!::ftruncate(sink.fd, 0);
        ::close(sink.fd);
        if (!ok && created) ::unlink(target.c_str());
    };

    std::vector<Entry> entries;
    collect(root, "", masks, Recurse, target, entries, 0);
    int files = int(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.folder; }));
    if (files == 0) {
        ::close(sink.fd);
        if (created) ::unlink(target.c_str()); // nothing matched: no archive
        return 0;
    }

    if (afterListingHook()) afterListingHook()();

    zip_error_init(&sink.error);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* file = zip_source_function_create(fileSinkCallback, &sink, &openError);
    zip_t* archive = file ? zip_open_from_source(file, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
    if (!archive) {
        m_lastError = rtl::S(zip_error_strerror(&openError));
        zip_error_fini(&openError);
        if (file) zip_source_free(file);
        zip_error_fini(&sink.error);
        finish(false);
        return -1;
    }
    zip_error_fini(&openError);
    std::string password = rtl::StringToUtf8(Password);
    int level = std::clamp(PackLevel, 0, 9);
    auto fail = [&](const char* what) {
        m_lastError = rtl::S(std::string(what) + ": " + zip_strerror(archive));
        zip_discard(archive);
        zip_error_fini(&sink.error);
        finish(false);
        return -1;
    };
    for (const Entry& e : entries) {
        if (e.folder) {
            if (AddDirNames && zip_dir_add(archive, e.relative.c_str(), ZIP_FL_ENC_UTF_8) < 0) return fail("folder entry");
            continue;
        }
        // A file swapped (for a link or another file) since it was listed is left out.
        int fd = openListedFile(e);
        FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!stream) {
            if (fd >= 0) ::close(fd);
            --files;
            continue;
        }
        zip_source_t* source = zip_source_filep(archive, stream, 0, -1);
        if (!source) {
            ::fclose(stream);
            return fail("open file");
        }
        zip_int64_t index = zip_file_add(archive, e.relative.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return fail("add file");
        }
        zip_uint64_t i = zip_uint64_t(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, zip_uint32_t(level)) < 0) return fail("compression");
        if (!password.empty() && zip_file_set_encryption(archive, i, ZIP_EM_TRAD_PKWARE, password.c_str()) < 0)
            return fail("encryption");
    }
    if (zip_close(archive) < 0) return fail("write archive");
    zip_error_fini(&sink.error);
    finish(true);
    return files;
}

void SetZipAfterListingHookForTests(std::function<void()> hook)
{
    afterListingHook() = std::move(hook);
}

} // namespace packs
