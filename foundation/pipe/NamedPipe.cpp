/*
 * Carries out one request and reply over a Unix-domain message socket. CallNamedPipeWithin does
 * the work: it turns the name into a path, retries the connection while the server's queue is
 * full, checks the peer's user, then sends the request, receives the reply and sends the
 * acknowledgement. CallNamedPipe supplies the standard deadline, and CallNamedPipeText wraps that
 * for zero-terminated UTF-16 text. The peer check has to come before the first send, so that a
 * refused server gets no request data.
 */
#include "foundation/pipe/NamedPipe.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace foundation {

using namespace rtl;

namespace {

enum class Connect { Done, Busy, Failed };

// Non-blocking connect: a full queue answers EAGAIN at once, which is the pipe's "busy".
Connect TryConnect(const std::string& path, int& fd)
{
    // SOCK_SEQPACKET keeps message borders, so one send is one recv on the other side.
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Connect::Failed;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The caller has already refused paths that would not fit with their terminating zero.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return Connect::Done;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    fd = -1;
    return error == EAGAIN || error == EWOULDBLOCK ? Connect::Busy : Connect::Failed;
}

bool PeerTrusted(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return IsTrustedPipePeer(credentials.uid, geteuid());
}

bool SetBlocking(int fd)
{
    // Only connecting was meant to be non-blocking; recv must wait until the server answers.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool SendAll(int fd, const void* data, size_t size)
{
    for (;;) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        return sent >= 0 && size_t(sent) == size; // one message: all or nothing
    }
}

} // namespace

String NamedPipePath(const String& Name)
{
    // Two dots are refused anywhere, so "a..b" is turned down as well as "../x".
    if (Name.empty() || Name.find(u'/') != String::npos || Name.find(u"..") != String::npos || Name.find(u'\0') != String::npos)
        return {};
    const char* dir = std::getenv("TSL_PIPE_DIR");
    if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) return {};
    return PathCombine(Utf8ToString(dir), u"datastate_" + Name);
}

bool IsTrustedPipePeer(uid_t peerUid, uid_t ownUid)
{
    return peerUid == ownUid;
}

bool CallNamedPipeWithin(const String& Name, const void* Request, uint32_t RequestSize, void* Reply, uint32_t* ReplySize,
                         uint32_t busyTimeoutMs)
{
    auto failAtOnce = [&] {
        if (ReplySize) *ReplySize = 0;
        return false;
    };
    const std::string path = ToSysPath(NamedPipePath(Name));
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return failAtOnce();

    int fd = -1;
    const uint64_t start = GetTickCount64();
    for (bool first = true;; first = false) {
        Connect result = TryConnect(path, fd);
        if (result == Connect::Done) break;
        if (result == Connect::Failed) return failAtOnce();
        // Unlike failAtOnce, this leaves *ReplySize as the caller set it, so a timeout can be told
        // from a missing pipe.
        if (GetTickCount64() - start > busyTimeoutMs) return false;
        // The first retry only yields the processor; later ones wait a millisecond each, so as not
        // to spin.
        Sleep(first ? 0 : 1);
    }
    if (!PeerTrusted(fd) || !SetBlocking(fd)) {
        close(fd);
        return failAtOnce();
    }

    std::vector<uint8_t> buffer(NamedPipeReplyMax);
    ssize_t received = -1;
    // An empty request is acknowledged with a zero byte.
    const uint8_t ack = RequestSize ? *static_cast<const uint8_t*>(Request) : 0;
    bool ok = SendAll(fd, RequestSize ? Request : "", RequestSize);
    if (ok) {
        do received = recv(fd, buffer.data(), buffer.size(), 0);
        while (received < 0 && errno == EINTR);
        ok = received >= 0;
    }
    ok = ok && SendAll(fd, &ack, 1);
    close(fd);
    if (!ok) return false;
    if (Reply && ReplySize) {
        *ReplySize = std::min<uint32_t>(*ReplySize, uint32_t(received));
        std::memcpy(Reply, buffer.data(), *ReplySize);
    } else if (ReplySize) {
        *ReplySize = std::min<uint32_t>(*ReplySize, uint32_t(received));
    }
    return true;
}

bool CallNamedPipe(const String& Name, const void* Request, uint32_t RequestSize, void* Reply, uint32_t* ReplySize)
{
    return CallNamedPipeWithin(Name, Request, RequestSize, Reply, ReplySize, NamedPipeBusyTimeoutMs);
}

String CallNamedPipeText(const String& Name, const String& Text)
{
    // The zero is part of the string so that ByteLength counts it: "hi" is sent as 6 bytes.
    const String request = Text + u'\0';
    std::vector<uint8_t> reply(NamedPipeReplyMax, 0);
    uint32_t size = NamedPipeReplyMax;
    if (!CallNamedPipe(Name, request.data(), uint32_t(ByteLength(request)), reply.data(), &size)) return {};
    const auto* chars = reinterpret_cast<const Char*>(reply.data());
    // The scan stops at size / 2, so a reply with no zero is taken whole and does not run past the
    // received bytes.
    size_t length = 0;
    while (length < size / 2 && chars[length] != 0) ++length;
    return String(chars, length);
}

} // namespace foundation
