#include "platform/win/process/Mutex.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

struct HandleObject {
    int fd = -1;
};

namespace {

HandleObject currentProcess;

// The folder of the lock files: the runtime folder when it is a real folder, else the private
// temporary folder (owned by the user, 0700 in both cases).
std::string LockFolder()
{
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            std::string folder = runtime;
            if (folder.back() != '/') folder += '/';
            return folder;
        }
    }
    return rtl::ToSysPath(rtl::GetPrivateTempDir());
}

// The name as one file name: separators and controls become '_' (Windows names such as
// "Global\x" keep their meaning as one name).
std::string LockFileName(LPCMUTEXNAME name)
{
    std::string file = rtl::StringToUtf8(rtl::String(name));
    for (char& c : file)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return "mutex-" + file + ".lock";
}

} // namespace

HANDLE CreateMutexW(void*, BOOL, LPCMUTEXNAME name)
{
    if (!name || !*name) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string path = LockFolder() + LockFileName(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    int error = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = errno;
            close(fd);
            errno = error;
            return nullptr;
        }
        error = int(ERROR_ALREADY_EXISTS);
    }
    auto* handle = new HandleObject{fd};
    errno = error;
    return handle;
}

BOOL CloseHandle(HANDLE handle)
{
    if (!handle || handle == &currentProcess) return FALSE;
    close(handle->fd); // drops the lock when this handle held it
    delete handle;
    return TRUE;
}

HANDLE GetCurrentProcess() { return &currentProcess; }

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    if (process != &currentProcess) return FALSE;
    _exit(int(exitCode & 0xFF));
}

} // namespace win
