/*
 * Runs the pipe client against small servers made on the spot in a temporary folder. Listen opens
 * the socket, OneShotServer answers one exchange on its own thread and records what it received,
 * and the NamedPipe fixture points TSL_PIPE_DIR at the folder so that client and server agree on
 * the path. Other tests use no server, one that does not accept, or a forked one under another
 * user. A test must join the server's thread before it looks at the recorded request or
 * acknowledgement.
 */
#include "foundation/pipe/NamedPipe.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace foundation;
using rtl::String;

namespace {

namespace fs = std::filesystem;

int Listen(const std::string& path, int backlog)
{
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is left out of the copy, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    return fd;
}

// Serves one exchange: records the request and the acknowledgement, sends `reply`.
struct OneShotServer {
    int listener;
    std::thread thread;
    std::vector<uint8_t> request;
    int ack = -1;
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns.
    OneShotServer(const std::string& path, std::vector<uint8_t> reply) : listener(Listen(path, 4))
    {
        // The reply is captured by value, since the parameter is gone once the constructor ends.
        // The thread also keeps `this`, so the object must stay where it is.
        thread = std::thread([this, reply] {
            int client = accept(listener, nullptr, nullptr);
            if (client < 0) return;
            std::vector<uint8_t> buffer(200000);
            ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
            if (got >= 0) request.assign(buffer.begin(), buffer.begin() + got);
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            uint8_t byte = 0;
            // If no byte comes, ack keeps its -1, which no real byte can equal.
            if (recv(client, &byte, 1, 0) == 1) ack = byte;
            close(client);
        });
    }
    ~OneShotServer()
    {
        // Waits for the exchange to end, so a test that does not connect would hang here in
        // accept.
        thread.join();
        close(listener);
    }
};

class NamedPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/fnd-pipe-XXXXXX";
        dir = mkdtemp(pattern);
        // Takes precedence over XDG_RUNTIME_DIR in NamedPipePath, which keeps the user's real
        // pipes out of the tests.
        setenv("TSL_PIPE_DIR", dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Must build the same path as NamedPipePath, prefix included.
    std::string PathOf(const char* name) { return (dir / (std::string("datastate_") + name)).string(); }
    fs::path dir;
};

} // namespace

TEST_F(NamedPipe, RequestReplyAndAcknowledgement)
{
    // The zero inside the reply shows that the raw form counts bytes and does not stop at a
    // terminator.
    OneShotServer server(PathOf("svc"), {'p', 'o', 'n', 'g', 0, 'x'});
    const uint8_t request[] = {'p', 'i', 'n', 'g'};
    uint8_t reply[16] = {};
    uint32_t size = sizeof(reply);
    EXPECT_TRUE(CallNamedPipe(u"svc", request, sizeof(request), reply, &size));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::memcmp(reply, "pong\0x", 6), 0);
    server.thread.join();
    // The destructor joins once more, and joining a finished, already joined thread throws; an
    // empty thread gives it something to join.
    server.thread = std::thread([] {});
    EXPECT_EQ(server.request, std::vector<uint8_t>(request, request + 4));
    EXPECT_EQ(server.ack, 'p') << "the acknowledgement is the request's first byte";
}

TEST_F(NamedPipe, LongReplyIsCutToTheCapacity)
{
    OneShotServer server(PathOf("cut"), std::vector<uint8_t>(100, 'r'));
    uint8_t reply[10];
    uint32_t size = sizeof(reply);
    EXPECT_TRUE(CallNamedPipe(u"cut", "q", 1, reply, &size));
    // 100 bytes were sent; the size reports the 10 that were copied, not the full length.
    EXPECT_EQ(size, 10u);
}

TEST_F(NamedPipe, TextFormSendsTheTerminatorAndReadsTheWholeReply)
{
    String text = rtl::S("h\xC3\xA9llo");
    String expectedReply(NamedPipeReplyMax / 2, u'A'); // 51,200 bytes without a zero character
    std::vector<uint8_t> reply(rtl::ByteData(expectedReply), rtl::ByteData(expectedReply) + rtl::ByteLength(expectedReply));
    OneShotServer server(PathOf("text"), reply);
    EXPECT_EQ(CallNamedPipeText(u"text", text), expectedReply);
    server.thread.join();
    server.thread = std::thread([] {});
    // The text is five characters long, so 12 bytes arrive, the last two being the terminator.
    EXPECT_EQ(server.request.size(), 2 * text.size() + 2);
    EXPECT_EQ(server.request[server.request.size() - 1], 0);
    EXPECT_EQ(server.request[server.request.size() - 2], 0);
}

TEST_F(NamedPipe, MissingServerFailsAtOnce)
{
    uint8_t reply[8];
    uint32_t size = sizeof(reply);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CallNamedPipe(u"nobody", "x", 1, reply, &size));
    EXPECT_EQ(size, 0u);
    // A socket file left without a server counts as missing too.
    close(Listen(PathOf("stale"), 1));
    // The failed call above set the size to 0, so it is filled in again to make the next check
    // mean something.
    size = sizeof(reply);
    EXPECT_FALSE(CallNamedPipe(u"stale", "x", 1, reply, &size));
    EXPECT_EQ(size, 0u);
    // Far less than the 5,000 ms busy deadline, which shows that missing pipes are not retried.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(CallNamedPipeText(u"nobody", u"hi"), u"");
    // These names get no path from NamedPipePath, so the call fails before a socket is opened.
    for (const char16_t* bad : {u"", u"../x", u"a/b"}) {
        size = sizeof(reply);
        EXPECT_FALSE(CallNamedPipe(bad, "x", 1, reply, &size));
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(NamedPipe, BusyPipeIsRetriedUntilTheDeadline)
{
    // Even with a backlog of 0 Linux lets one connection wait, and the filler below takes that
    // place.
    int listener = Listen(PathOf("busy"), 0);
    // Fill the server's queue; it never accepts.
    int filler = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, PathOf("busy").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    uint8_t reply[8];
    uint32_t size = sizeof(reply);
    auto start = std::chrono::steady_clock::now();
    // A deadline of 300 ms spares the test the standard five seconds.
    EXPECT_FALSE(CallNamedPipeWithin(u"busy", "x", 1, reply, &size, 300));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(size, sizeof(reply)) << "a busy pipe leaves the size alone";
    close(filler);
    close(listener);
}

TEST(NamedPipeCredentials, OnlyTheSameUserIsTrusted)
{
    EXPECT_TRUE(IsTrustedPipePeer(1000, 1000));
    // Even root is refused: the rule is the same user, not a more powerful one.
    EXPECT_FALSE(IsTrustedPipePeer(0, 1000));
    EXPECT_FALSE(IsTrustedPipePeer(1001, 1000));
}

TEST_F(NamedPipe, ServerOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    // mkdtemp makes the folder for its owner alone; the child needs access to it after changing
    // user.
    chmod(dir.c_str(), 0777);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int listener = Listen(PathOf("foreign"), 4);
        // Tells the parent that the socket is listening; without it the client might find no pipe
        // and pass the test for the wrong reason.
        if (write(ready[1], "r", 1) != 1) _exit(3);
        int client = accept(listener, nullptr, nullptr);
        uint8_t buffer[64];
        // A client that did send its request would get an answer, and the call would then be able
        // to succeed.
        if (client >= 0 && recv(client, buffer, sizeof(buffer), 0) > 0) send(client, "evil", 4, MSG_NOSIGNAL);
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    uint8_t reply[8];
    uint32_t size = sizeof(reply);
    EXPECT_FALSE(CallNamedPipe(u"foreign", "x", 1, reply, &size));
    EXPECT_EQ(size, 0u);
    // The child may still be running, so it is ended and then collected.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}
