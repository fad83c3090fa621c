/*
 * Runs the HTTP client against scripted servers on the loopback interface and checks its answer
 * size cap and its deadline, then compares two sources of the system's root certificates. In the
 * client tests a lambda plays the server on RawServer's own thread, while GetInto runs the request
 * on the test's thread and turns a thrown EHttpException into a plain error code. Each server
 * lives until its scope ends, and its destructor joins the thread, so whatever the lambda captures
 * must outlive the server. The certificate test uses neither helper and works on OpenSSL stores
 * directly.
 */
#include "platform/packs/http/HttpCli.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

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
        // The address was bound with port 0, so the kernel picked a free port; it is read back
        // here for Url().
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last: the thread uses m_listen at once. The socket already listens, so a client
        // that connects before the thread reaches accept4 waits in the backlog.
        m_thread = std::thread([this, answer] { serve(answer); });
    }
    ~RawServer()
    {
        // Set before the join, so that an answer still sending sees false at its next send and
        // returns; the join would otherwise wait for the whole script.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    // Serves a single connection: waits for it, reads the request head, runs the script, then
    // closes the socket. That close is also what ends a body sent without a length or chunks.
    void serve(const std::function<void(const Send&)>& answer)
    {
        pollfd waiting {m_listen, POLLIN, 0};
        // The limit of 5 seconds lets the thread end, and the destructor's join return, when no
        // client ever connects.
        if (::poll(&waiting, 1, 5000) != 1) return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        // The search covers everything received so far, so a blank line split over two recv calls
        // is still found.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, size_t(got));
        }
        answer([&](const std::string& bytes) {
            // A send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL
            // turns a closed peer into an error return instead of a SIGPIPE that would end the
            // test program.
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

// Frames data as one HTTP chunk, with its size in hex: 65536 bytes start with "10000\r\n". Empty
// data would give "0\r\n\r\n", which ends a chunked body.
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
    // A cap of 0 leaves the client's own default in force, which the case "over the default cap"
    // relies on.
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
        // The block is framed once and sent up to 16384 times to make 1 GiB. The cap of 1 << 20
        // bytes equals 16 such blocks of data, so the 17th goes over it.
        const std::string block = chunk(std::string(1 << 16, 'x'));
        for (int64_t sent = 0; sent < OneGiB; sent += 1 << 16)
            if (!send(block)) return;
        send("0\r\n\r\n");
    });
    rtl::TMemoryStream out;
    // These four bytes stand in the stream before the request, so the checks below tell cutting
    // back to the old end from emptying the stream.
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
    // The cases cover an announced length, which can be judged from the headers, and
    // close-delimited bodies, whose size shows only as bytes arrive. The 1000-byte case with a cap
    // of 1000 fixes the limit as inclusive.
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
        // Capturing c by reference works because the server is destroyed, and its thread joined,
        // at the end of each round.
        RawServer server([&](const RawServer::Send& send) {
            if (!send("HTTP/1.1 200 OK\r\n" + c.head + "\r\n")) return;
            const std::string block(1 << 16, 'y');
            // The last block is cut to what remains: a body of 1000 goes out as one piece of 1000
            // bytes, and 300000000 ends with a piece of 41728.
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
        // One byte every 200 ms would take about 20 seconds in all. Data keeps arriving, so a
        // limit on silence alone would not end the request; the limit has to count total time.
        for (int i = 0; i < 100; ++i) {
            if (!send("z")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    rtl::TMemoryStream out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetInto(server, out, 0, 1), packs::httperrTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound allows some slack under the one-second deadline and shows that the request
    // did not fail early; the upper one stays far below the 20 seconds of the full answer.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

// The system's roots read from the hashed folder one by one, as chains need them, are the roots
// of the system's bundle: each of its certificates gets the same answer from a store that has
// only the folder as from one that has only the bundle, and a certificate of no root verifies in
// neither.
TEST(HttpSystemRoots, TheHashedFolderAnswersAsTheBundle)
{
    const packs::TSystemRoots& roots = packs::SystemRoots();
    if (roots.folder.empty()) GTEST_SKIP() << "this system keeps its roots in a bundle only";
    CURL* curl = curl_easy_init();
    char* bundlePath = nullptr;
    // No CA file was set on this handle, so curl reports its built-in default path. The text is
    // copied before the handle is cleaned up.
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundlePath);
    const std::string bundle = bundlePath ? bundlePath : "";
    curl_easy_cleanup(curl);
    if (bundle.empty()) GTEST_SKIP() << "no bundle to compare with";

    X509_STORE* byFolder = X509_STORE_new();
    X509_STORE* byBundle = X509_STORE_new();
    // Loading a path only registers the folder for look-ups by subject hash, while loading a file
    // reads all its certificates into the store now.
    ASSERT_EQ(X509_STORE_load_path(byFolder, roots.folder.c_str()), 1);
    ASSERT_EQ(X509_STORE_load_file(byBundle, bundle.c_str()), 1);
    // No extra certificates are passed along, so a chain can be completed only from the given
    // store. Each call needs a fresh context, as one context serves one verification.
    auto verifies = [](X509_STORE* store, X509* cert) {
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, cert, nullptr);
        X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_NO_CHECK_TIME); // an expired root is still the same root
        const bool ok = X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_free(ctx);
        return ok;
    };
    int count = 0, verified = 0;
    BIO* in = BIO_new_file(bundle.c_str(), "r");
    ASSERT_NE(in, nullptr) << bundle;
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        char name[256];
        X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
        const bool ok = verifies(byBundle, cert);
        EXPECT_EQ(verifies(byFolder, cert), ok) << name;
        X509_free(cert);
        ++count;
        verified += ok;
    }
    BIO_free(in);
    // Guards against agreement by rejection: two stores that refuse everything would pass the
    // loop. With 3 certificates at least 2 must verify, and an empty bundle fails too, since 0 is
    // not greater than 0.
    EXPECT_GT(verified, count / 2);

    // Builds a self-signed certificate that is valid for an hour. The version field counts from
    // zero, so 2 means X.509 v3.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* self = X509_new();
    X509_set_version(self, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(self), 1);
    X509_gmtime_adj(X509_getm_notBefore(self), 0);
    X509_gmtime_adj(X509_getm_notAfter(self), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(self), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Not a root"), -1, -1, 0);
    X509_set_issuer_name(self, X509_get_subject_name(self));
    X509_set_pubkey(self, key);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(self, key, EVP_sha256());
    EXPECT_FALSE(verifies(byFolder, self));
    EXPECT_FALSE(verifies(byBundle, self));
    X509_free(self);
    EVP_PKEY_free(key);
    X509_STORE_free(byFolder);
    X509_STORE_free(byBundle);
}
