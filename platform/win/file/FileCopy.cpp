/*
 * Copies one regular file through POSIX descriptors and reports failure through errno. The source
 * is opened and checked before the target is touched, so a bad source leaves no new file.
 * CopyContent then moves the bytes, and the caller decides whether a failed target is removed.
 */
#include "platform/win/file/FileCopy.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// Leaves errno from the failing call for the caller. A write may take fewer bytes than asked, so
// the inner loop goes on from done until the block is out.
bool CopyContent(int in, int out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

} // namespace

BOOL CopyFileW(LPCFILENAME existingFileName, LPCFILENAME newFileName, BOOL failIfExists)
{
    if (!existingFileName || !newFileName || !*existingFileName || !*newFileName) {
        errno = EINVAL;
        return FALSE;
    }
    const std::string from = rtl::ToSysPath(existingFileName);
    const std::string to = rtl::ToSysPath(newFileName);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FALSE;
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(in);
        errno = error;
        return FALSE;
    }
    // O_EXCL makes success mean that this call created the file; only then may the cleanup below
    // unlink it.
    bool created = true;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST && !failIfExists) {
        created = false;
        out = open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    }
    if (out < 0) {
        const int error = errno;
        close(in);
        errno = error;
        return FALSE;
    }
    const bool copied = CopyContent(in, out);
    int error = copied ? 0 : errno;
    // Some file systems report a failed write only at close. An earlier copy error is kept.
    if (close(out) != 0 && copied) error = errno;
    close(in);
    if (error != 0) {
        if (created) unlink(to.c_str());
        errno = error;
        return FALSE;
    }
    return TRUE;
}

} // namespace win
