#include "platform/packs/http/HttpCli.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using packs::EHttpException;
using packs::THttpCli;

namespace {

// A one-request server on 127.0.0.1 that answers with whatever `answer` writes to the socket.
// `answer` gets a `send` that is false once the client has gone or the test is over.
class RawServer {
public:
    using Send = std::function<bool(const std::string&)>;

    explicit RawServer(std::function<void(const Send&)> answer)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, answer] { serve(answer); });
    }
    ~RawServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    void serve(const std::function<void(const Send&)>& answer)
    {
        pollfd waiting {m_listen, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1) return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, size_t(got));
        }
        answer([&](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                if (m_stop) return false;
                const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (put <= 0) return false;
                done += size_t(put);
            }
            return !m_stop;
        });
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

std::string chunk(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

constexpr int64_t OneGiB = int64_t(1) << 30;

// Runs a GET into a memory stream that already holds `prefix`; gives the error code (0: none).
int GetInto(const RawServer& server, rtl::TMemoryStream& out, int64_t cap, int deadline = 0)
{
    THttpCli client;
    client.SetURL(rtl::Utf8ToString(server.Url()));
    client.SetRcvdStream(&out);
    if (cap) client.SetMaxAnswerSize(cap);
    client.SetDeadline(deadline);
    try {
        client.Get();
    } catch (const EHttpException& e) {
        return e.ErrorCode();
    }
    return 0;
}

} // namespace

TEST(HttpAnswerCap, AGigabyteChunkedAnswerStopsAtTheCapAndIsGivenBack)
{
    RawServer server([](const RawServer::Send& send) {
        if (!send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
        const std::string block = chunk(std::string(1 << 16, 'x'));
        for (int64_t sent = 0; sent < OneGiB; sent += 1 << 16)
            if (!send(block)) return;
        send("0\r\n\r\n");
    });
    rtl::TMemoryStream out;
    out.WriteBuffer("kept", 4);
    EXPECT_EQ(GetInto(server, out, 1 << 20), packs::httperrAnswerTooLarge);
    EXPECT_EQ(out.Size(), 4) << "what the answer wrote is cut off again";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), 4), "kept");
}

TEST(HttpAnswerCap, AnnouncedLengthsAndCloseDelimitedAnswers)
{
    struct Case {
        const char* name;
        std::string head;  // status line and headers
        int64_t bodySize;  // bytes the server sends after the head (at most)
        int64_t cap;       // 0: the default
        int expected;
    };
    const Case cases[] = {
        {"a 1.5 GB announced length fails before the body", "Content-Length: 1500000000\r\n", OneGiB, 1 << 20,
         packs::httperrAnswerTooLarge},
        {"over the default cap", "Content-Length: 300000000\r\n", 300000000, 0, packs::httperrAnswerTooLarge},
        {"close-delimited over the cap", "Connection: close\r\n", OneGiB, 1 << 20, packs::httperrAnswerTooLarge},
        {"exactly the cap is taken", "Content-Length: 1000\r\n", 1000, 1000, 0},
        {"close-delimited under the cap", "Connection: close\r\n", 999, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawServer::Send& send) {
            if (!send("HTTP/1.1 200 OK\r\n" + c.head + "\r\n")) return;
            const std::string block(1 << 16, 'y');
            for (int64_t sent = 0; sent < c.bodySize; sent += int64_t(block.size()))
                if (!send(block.substr(0, size_t(std::min<int64_t>(int64_t(block.size()), c.bodySize - sent))))) return;
        });
        rtl::TMemoryStream out;
        EXPECT_EQ(GetInto(server, out, c.cap), c.expected);
        EXPECT_EQ(out.Size(), c.expected ? 0 : c.bodySize);
    }
}

TEST(HttpDeadline, ATricklingServerCannotHoldTheRequestPastTheDeadline)
{
    RawServer server([](const RawServer::Send& send) {
        if (!send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return;
        for (int i = 0; i < 100; ++i) {
            if (!send("z")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    rtl::TMemoryStream out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetInto(server, out, 0, 1), packs::httperrTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}
