#pragma once
// The network pack's blocking HTTP/1.1 client, over libcurl. One THttpCli runs one request at a
// time on the calling thread: set the address, the streams and the options, then Get or Post.
//
//  - TLS always verifies the server's certificate chain and host name: against the system's
//    trusted roots, plus the certificate authorities of an optional CA file (TSslContext). A
//    certificate that does not verify fails the request like a connection error.
//  - Request headers go out in a fixed order: Accept, Accept-Language, Content-Type (POST), then
//    what OnBeforeHeaderSend adds, in its order. Answers are taken as they come (no decoding of
//    compressed bodies, no redirects followed); proxies from the environment are never used.
//  - Failures raise EHttpException with one of the error codes below. An answer with status 400
//    or more (but 401 and 407) is read into the receive stream first and then raised, with the
//    status as the error code.
//  - Timeout counts seconds of inactivity (connecting, or no byte moving either way), so that a
//    large upload on a slow line is not cut off while it progresses. Deadline, when set, bounds
//    the whole request, so a server that trickles a byte now and then cannot hold it for ever.
//  - An answer body larger than MaxAnswerSize (256 MiB unless the caller sets another) fails the
//    request (httperrAnswerTooLarge); what of it was written to the receive stream is cut off
//    again, so the memory it took is given back.

#include "platform/rtl/Event.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

#include <cstdint>
#include <string>

namespace packs {

// Error codes of EHttpException (16-bit, as callers keep them).
constexpr uint16_t httperrNoError = 0;
constexpr uint16_t httperrRequestFailed = 1;      // any other transport failure
constexpr uint16_t httperrTlsFailed = 7;          // handshake failed, certificate not verified
constexpr uint16_t httperrTimeout = 8;            // "Request aborted on timeout"
constexpr uint16_t httperrAnswerTooLarge = 9;     // the answer body is over MaxAnswerSize
constexpr uint16_t httperrConnectionReset = 10054;
constexpr uint16_t httperrConnectionRefused = 10061;
constexpr uint16_t httperrHostNotFound = 11001;

class EHttpException : public rtl::Exception {
public:
    EHttpException(rtl::String message, uint16_t errorCode) : rtl::Exception(std::move(message)), m_errorCode(errorCode) {}
    uint16_t ErrorCode() const { return m_errorCode; }

private:
    uint16_t m_errorCode;
};

// TLS settings shared by clients. Verification cannot be switched off.
class TSslContext : public rtl::TObject {
public:
    // A PEM file of further trusted certificate authorities (besides the system's); empty: none.
    const rtl::String& SslCAFile() const { return m_caFile; }
    void SetSslCAFile(rtl::String path) { m_caFile = std::move(path); }

private:
    rtl::String m_caFile;
};

// Where the system's trusted roots come from: libcurl's default folder of certificates named by
// subject hash when it holds any (a root is then read when a chain needs it), else its default
// bundle file, read whole for each request. The same roots either way.
struct TSystemRoots {
    std::string folder;
    std::string bundle; // only when there is no such folder
};
const TSystemRoots& SystemRoots();

class THttpCli : public rtl::TObject {
public:
    using TBeforeHeaderSendEvent = rtl::Event<void(rtl::TObject* Sender, const rtl::String& Method, rtl::TStrings& Headers)>;
    using TDataSentEvent = rtl::Event<void(rtl::TObject* Sender, int64_t Len)>;

    static constexpr int DefaultTimeout = 30; // seconds
    static constexpr int64_t DefaultMaxAnswerSize = int64_t(256) << 20;

    THttpCli();
    ~THttpCli() override;

    const rtl::String& URL() const { return m_url; }
    void SetURL(rtl::String url) { m_url = std::move(url); }
    // Not owned. The send stream is sent from its current position to its end.
    void SetSendStream(rtl::TStream* stream) { m_sendStream = stream; }
    rtl::TStream* SendStream() const { return m_sendStream; }
    void SetRcvdStream(rtl::TStream* stream) { m_rcvdStream = stream; }
    rtl::TStream* RcvdStream() const { return m_rcvdStream; }

    const rtl::String& ContentTypePost() const { return m_contentTypePost; }
    void SetContentTypePost(rtl::String value) { m_contentTypePost = std::move(value); }
    const rtl::String& Accept() const { return m_accept; }
    void SetAccept(rtl::String value) { m_accept = std::move(value); }
    const rtl::String& AcceptLanguage() const { return m_acceptLanguage; }
    // The "User-Agent" value; empty (the default): no such header.
    const rtl::String& Agent() const { return m_agent; }
    void SetAgent(rtl::String value) { m_agent = std::move(value); }
    void SetAcceptLanguage(rtl::String value) { m_acceptLanguage = std::move(value); }
    int Timeout() const { return m_timeout; }
    void SetTimeout(int seconds) { m_timeout = seconds > 0 ? seconds : DefaultTimeout; }
    const rtl::String& Proxy() const { return m_proxy; }
    void SetProxy(rtl::String host) { m_proxy = std::move(host); }
    int ProxyPort() const { return m_proxyPort; }
    void SetProxyPort(int port) { m_proxyPort = port; }
    // Seconds the whole request may take, connecting included; 0 (the default): no such bound.
    int Deadline() const { return m_deadline; }
    void SetDeadline(int seconds) { m_deadline = seconds > 0 ? seconds : 0; }
    // The largest answer body taken; 0 or less gives DefaultMaxAnswerSize back. A caller that
    // writes the answer to a file may allow more.
    int64_t MaxAnswerSize() const { return m_maxAnswerSize; }
    void SetMaxAnswerSize(int64_t bytes) { m_maxAnswerSize = bytes > 0 ? bytes : DefaultMaxAnswerSize; }
    // Not owned; without one, https requests still verify against the system's roots.
    void SetSslContext(TSslContext* context) { m_sslContext = context; }
    TSslContext* SslContext() const { return m_sslContext; }

    // Runs the request and blocks until the answer is in (or raises EHttpException).
    void Get();
    void Post();

    int StatusCode() const { return m_statusCode; }
    const rtl::String& ReasonPhrase() const { return m_reasonPhrase; }
    // Bytes of the answer body received by the last request.
    int64_t RcvdCount() const { return m_rcvdCount; }
    // The header lines of the last answer ("Name: value", as received, without the status line);
    // after "100 Continue" only those of the final answer.
    const rtl::TStringList& RcvdHeader() const { return m_rcvdHeader; }

    // Lets the caller append headers ("Name: value") just before the request goes out.
    TBeforeHeaderSendEvent OnBeforeHeaderSend;
    // After each block of the body has been handed to the connection.
    TDataSentEvent OnSendData;

private:
    struct Transfer;
    void perform(const rtl::String& method);

    rtl::String m_url;
    rtl::TStream* m_sendStream = nullptr;
    rtl::TStream* m_rcvdStream = nullptr;
    rtl::String m_contentTypePost;
    rtl::String m_accept;
    rtl::String m_acceptLanguage;
    rtl::String m_agent;
    int m_timeout = DefaultTimeout;
    rtl::String m_proxy;
    int m_proxyPort = 0;
    TSslContext* m_sslContext = nullptr;
    int m_deadline = 0;
    int64_t m_maxAnswerSize = DefaultMaxAnswerSize;
    int m_statusCode = 0;
    rtl::String m_reasonPhrase;
    int64_t m_rcvdCount = 0;
    rtl::TStringList m_rcvdHeader;
};

// Parts of an address (RFC 3986, as the client reads it): the host name (without port and
// brackets) and the last segment of the path (the document name, without query or fragment).
// Empty when the address cannot be read or has none.
rtl::String UrlHost(rtl::StringView url);
rtl::String UrlDocument(rtl::StringView url);

} // namespace packs

namespace packs {
// The TLS-capable client; every THttpCli speaks TLS for "https://" addresses.
using TSslHttpCli = THttpCli;
} // namespace packs
