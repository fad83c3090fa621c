/*
 * Makes throwaway TLS certificates with the openssl command and runs a Python HTTP(S) server as a
 * child process for each HttpsTestServer object. The constructor writes the plan into a private
 * folder, spawns the script and learns the port from the child's standard output; the log readers
 * then open the file that the script was told to write in that folder. TLS servers share one
 * certificate set, made on first use. A positive m_pid means the child has not been reaped yet,
 * and the destructor relies on this to decide whether to stop it before the folder goes.
 */
#include "foundation/http/tests/HttpsTestServer.h"

#include "platform/packs/json/Json.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Runs a program with arguments (no shell) and waits for it; output goes to /dev/null.
void run(const std::vector<std::string>& args)
{
    // The pointers borrow the strings in `args`, which outlive the spawn call; exec needs the
    // closing null pointer.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so `rc` is tested and not errno.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The message reads args[1], so callers must pass at least one argument after the program
    // name.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + args[0] + " " + args[1]);
}

// A self-signed leaf takes one command. Any other needs a key and a request, then a signature made
// with ca.pem and ca.key from the same folder, so the CA must exist before the call.
void makeLeaf(const std::string& dir, const std::string& name, const std::string& san, bool selfSigned)
{
    const std::string key = dir + "/" + name + ".key", cert = dir + "/" + name + ".pem";
    if (selfSigned) {
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + san});
        return;
    }
    const std::string csr = dir + "/" + name + ".csr", ext = dir + "/" + name + ".ext";
    // `openssl x509 -req` does not take extensions over from the request by default, so the
    // subject alternative name is handed over in this file at signing.
    WriteTextFile(ext, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
         "-out", csr, "-subj", "/CN=" + name});
    run({"openssl", "x509", "-req", "-in", csr, "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
         "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext});
}

TestCertificates makeCertificates()
{
    char pattern[] = "/tmp/tsl-test-ca-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    TestCertificates c;
    c.folder = pattern;
    const std::string& d = c.folder;
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Tessaly Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // Each bad leaf has a single defect: "wronghost" has a valid chain but another name,
    // "selfsigned" the right address but no chain to the CA.
    makeLeaf(d, "good", "IP:127.0.0.1", false);
    makeLeaf(d, "wronghost", "DNS:other.example", false);
    makeLeaf(d, "selfsigned", "IP:127.0.0.1", true);
    c.caFile = d + "/ca.pem";
    c.goodCert = d + "/good.pem", c.goodKey = d + "/good.key";
    c.wrongHostCert = d + "/wronghost.pem", c.wrongHostKey = d + "/wronghost.key";
    c.selfSignedCert = d + "/selfsigned.pem", c.selfSignedKey = d + "/selfsigned.key";
    return c;
}

} // namespace

void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

const TestCertificates& Certificates()
{
    static const TestCertificates certificates = [] {
        TestCertificates c = makeCertificates();
        // The exit handler needs its own copy of the path. `certificates` finishes construction
        // after the handler is registered, so it is destroyed before the handler runs; `folder` is
        // constructed before registration and outlives it. It is static because atexit takes only
        // a lambda without captures.
        static std::string folder = c.folder;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        return c;
    }();
    return certificates;
}

HttpsTestServer::HttpsTestServer(const std::string& planJson, ServerKind kind, double lifetime)
{
    char pattern[] = "/tmp/tsl-test-server-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    WriteTextFile(m_folder + "/plan.json", planJson);

    std::vector<std::string> args = {"python3", TSL_HTTPS_TEST_SERVER, "--plan", m_folder + "/plan.json",
                                     "--log", m_folder + "/log.json", "--lifetime", std::to_string(lifetime)};
    m_tls = kind != ServerKind::Plain;
    if (m_tls) {
        const TestCertificates& c = Certificates();
        // Plain is already excluded here, so whatever is neither Https nor WrongHost is
        // SelfSigned.
        const std::string& cert = kind == ServerKind::Https ? c.goodCert : kind == ServerKind::WrongHost ? c.wrongHostCert : c.selfSignedCert;
        const std::string& key = kind == ServerKind::Https ? c.goodKey : kind == ServerKind::WrongHost ? c.wrongHostKey : c.selfSignedKey;
        args.insert(args.end(), {"--cert", cert, "--key", key});
    }

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 puts on
    // descriptor 1. Once the parent closes out[1] too, a child that dies early shows up as end of
    // file instead of a full wait.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The pointers are taken only after the last insert into `args`, because growing that vector
    // can move the strings.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start python3");
    }
    m_pid = pid;

    // Read "PORT <n>\n" within a few seconds.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Polling in steps of 100 ms lets the loop look at the 10 second deadline while the child
        // is silent.
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        // The line may arrive in pieces, so they are collected until the newline shows up.
        line.append(buf, size_t(n));
    }
    ::close(out[0]);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("test server did not start");
    // For "PORT 8443\n" the number starts at offset 5 and atoi stops at the newline, giving 8443.
    m_port = std::atoi(line.c_str() + 5);
}

HttpsTestServer::~HttpsTestServer()
{
    // WaitForExit(0) looks once and reaps a child that has already ended. Otherwise the blocking
    // waitpid after SIGTERM makes sure that the child is gone before its folder is removed.
    if (m_pid > 0 && !WaitForExit(0)) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

std::string HttpsTestServer::Url(const std::string& path) const
{
    return (m_tls ? "https://" : "http://") + HostAndPort() + path;
}

std::string HttpsTestServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(m_port); }

// Gives an empty string when the log file cannot be opened.
std::string HttpsTestServer::LogText() const
{
    std::ifstream in(m_folder + "/log.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty or unreadable log counts as 0 requests, so this may be called before the first request
// is logged.
int HttpsTestServer::RequestCount(const std::string& path, const std::string& method) const
{
    auto log = packs::JsonParse(LogText());
    if (!log || !log->is_array()) return 0;
    int count = 0;
    for (const auto& entry : *log) {
        const std::string p = entry.value("path", std::string());
        // "/up?x=1" is compared as "/up"; without a '?' find gives npos and substr keeps the whole
        // path.
        if (!path.empty() && p.substr(0, p.find('?')) != path) continue;
        if (!method.empty() && entry.value("method", std::string()) != method) continue;
        ++count;
    }
    return count;
}

// Checks before it looks at the clock, so 0 milliseconds still means one check; after that it
// retries every 10 ms.
bool HttpsTestServer::WaitForExit(int milliseconds)
{
    if (m_pid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // Once reaped, the pid may be given to another process, so it is forgotten here and
            // never waited for or killed again.
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(10000);
    }
}

} // namespace testsupport
