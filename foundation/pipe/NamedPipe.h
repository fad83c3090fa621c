#pragma once
// The client of the product's request/reply pipes: one request to another process of the
// product and its one reply. A pipe "datastate_" + name is a Unix-domain socket of that name in
// the user's runtime folder ($XDG_RUNTIME_DIR, or $TSL_PIPE_DIR when set); the serving process
// owns it. Each call connects, writes the request, reads one reply of at most 51,200 bytes,
// writes one acknowledgement byte (the request's first byte) and closes.
//
// Only a server running as the same user is talked to: a socket owned by anybody else is
// refused like a missing pipe. A pipe that exists but is busy (its server's queue is full) is
// tried again for 5,000 ms. Nothing is raised or logged.

#include "platform/rtl/String.h"

#include <cstdint>
#include <sys/types.h>

namespace foundation {

using rtl::String;

constexpr uint32_t NamedPipeReplyMax = 51200;
constexpr uint32_t NamedPipeBusyTimeoutMs = 5000;

// On entry *ReplySize is the capacity of Reply; on success it is the bytes received (cut to
// the capacity) and that many are copied (nothing without Reply or ReplySize). A missing pipe,
// a refused peer or any other connection failure sets *ReplySize to 0 at once.
bool CallNamedPipe(const String& Name, const void* Request, uint32_t RequestSize, void* Reply, uint32_t* ReplySize);
// Sends the text with a terminating zero character (2 x length + 2 bytes) and answers the reply
// as UTF-16 text up to its first zero character; empty when the exchange fails.
String CallNamedPipeText(const String& Name, const String& Text);

// CallNamedPipe with another busy deadline (the product's rule is NamedPipeBusyTimeoutMs).
bool CallNamedPipeWithin(const String& Name, const void* Request, uint32_t RequestSize, void* Reply, uint32_t* ReplySize,
                         uint32_t busyTimeoutMs);

// The socket path of a pipe name; empty for a name that is no plain file name, or when there is
// no runtime folder.
String NamedPipePath(const String& Name);
// Whether a peer with these credentials may answer us: only our own user.
bool IsTrustedPipePeer(uid_t peerUid, uid_t ownUid);

} // namespace foundation
