#pragma once
// Test support: a certificate authority made at run time with the openssl command, and the
// HTTP(S) test server script started on 127.0.0.1 as a child process that stops by itself.

#include <string>

namespace testsupport {

struct TestCertificates {
    std::string folder;
    std::string caFile;                          // the test CA (PEM), to trust through settings
    std::string goodCert, goodKey;               // signed by the CA, for IP 127.0.0.1
    std::string wrongHostCert, wrongHostKey;     // signed by the CA, for "other.example" only
    std::string selfSignedCert, selfSignedKey;   // for 127.0.0.1, but signed by itself
};

// Made once per process in a private folder under /tmp (not $TMPDIR), removed at exit.
const TestCertificates& Certificates();

enum class ServerKind { Https, WrongHost, SelfSigned, Plain };

class HttpsTestServer {
public:
    // `planJson`: the answers and checks (see testdata/https_server.py).
    explicit HttpsTestServer(const std::string& planJson, ServerKind kind = ServerKind::Https, double lifetime = 15.0);
    ~HttpsTestServer(); // stops the server when it still runs
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int Port() const { return m_port; }
    // "https://127.0.0.1:<port>" + path ("http://" for a plain server).
    std::string Url(const std::string& path) const;
    // The host and port, as a settings value.
    std::string HostAndPort() const;
    // The request log (a JSON array, one object per request).
    std::string LogText() const;
    // How many requests the server has logged for `path` (without the query; empty: all), by
    // `method` when it is given.
    int RequestCount(const std::string& path = {}, const std::string& method = {}) const;
    // True when the server ended by itself within `milliseconds`.
    bool WaitForExit(int milliseconds);

private:
    std::string m_folder;
    int m_pid = -1;
    int m_port = 0;
    bool m_tls = true;
};

// Writes `text` to a file.
void WriteTextFile(const std::string& path, const std::string& text);

} // namespace testsupport
