/*
 * Runs one blocking HTTP request over a libcurl easy handle and turns its outcome into stored
 * answer fields or an EHttpException. Get and Post both lead to perform(), which clears the last
 * answer, sets up the handle, and keeps a Transfer on its stack whose address libcurl passes back
 * to the callbacks. Those callbacks move the body between libcurl and the caller's streams,
 * collect header lines, and leave flags or a caught exception in the Transfer. perform() reads
 * these once the transfer has ended, before it looks at libcurl's own result. The address helpers
 * at the end use libcurl's URL parser and need no client.
 */
#include "platform/packs/http/HttpCli.h"

#include "platform/rtl/SysUtils.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

namespace packs {

namespace {

using rtl::String;

// Reached from each THttpCli constructor and from SystemRoots(), possibly on several threads, so
// call_once makes the later callers wait for the first. The result is dropped: if libcurl cannot
// be loaded, curl_easy_init gives null and perform() raises.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the easy handle and the header list. libcurl keeps only a pointer to the list, so it must
// live until the transfer is over; tying both to one scope also frees them when perform() throws.
struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        curl_slist_free_all(headers);
        if (handle) curl_easy_cleanup(handle);
    }
};

// A header value may not carry a line break: it would start another header.
std::string headerLine(const String& line)
{
    std::string s = rtl::StringToUtf8(line);
    // "A: x\r\nB: y" becomes the single line "A: x  B: y", one space for each character replaced.
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Maps libcurl's result to the pack's codes, with the socket's errno splitting the broad ones:
// CURLE_COULDNT_CONNECT gives 10061 on ECONNREFUSED and 1 otherwise, and CURLE_RECV_ERROR gives
// 10054 on ECONNRESET or EPIPE.
uint16_t errorCodeFor(CURLcode code, long osErrno)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return httperrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return httperrHostNotFound;
    case CURLE_COULDNT_CONNECT: return osErrno == ECONNREFUSED ? httperrConnectionRefused : httperrRequestFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return osErrno == ECONNRESET || osErrno == EPIPE ? httperrConnectionReset : httperrRequestFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return httperrTlsFailed;
    default: return httperrRequestFailed;
    }
}

// Accepts eight lowercase hex digits, a dot, then one or more decimal digits. "5ed36f99.0" passes;
// "5ed36f99.r0" fails on the letter after the dot, and "5ed36f99." because nothing follows it.
bool isHashLinkName(std::string_view name)
{
    const size_t dot = name.find('.');
    if (dot != 8 || dot + 1 >= name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !(std::isdigit(uint8_t(name[i])) || (i < dot && name[i] >= 'a' && name[i] <= 'f'))) return false;
    return true;
}

// One matching name is enough, so the scan stops there. An empty path or a folder that cannot be
// opened counts as holding none.
bool holdsHashLinks(const std::string& folder)
{
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
        if ((found = isHashLinkName(entry->d_name))) break;
    ::closedir(dir);
    return found;
}

} // namespace

// Worked out once, on first use, and kept for the life of the process, so a change to the folder
// is not noticed until a restart. Both strings stay empty if there is no handle or libcurl names
// no defaults.
const TSystemRoots& SystemRoots()
{
    static const TSystemRoots roots = [] {
        globalInit();
        TSystemRoots r;
        CurlHandle curl;
        char* bundle = nullptr;
        char* folder = nullptr;
        if (curl.handle) {
            curl_easy_getinfo(curl.handle, CURLINFO_CAINFO, &bundle);
            curl_easy_getinfo(curl.handle, CURLINFO_CAPATH, &folder);
        }
        if (folder && holdsHashLinks(folder)) r.folder = folder;
        else if (bundle) r.bundle = bundle;
        return r;
    }();
    return roots;
}

// The state of one running request, seen by libcurl's callbacks. Exceptions never cross the C
// library: a callback keeps the first one and aborts, and perform() raises it afterwards.
struct THttpCli::Transfer {
    THttpCli* client = nullptr;
    std::exception_ptr failure;
    std::string caFile;
    // Starts zeroed, so an empty text after the transfer means libcurl wrote no detail.
    char errorText[CURL_ERROR_SIZE] = {};
    // Inactivity: the time of the last byte that moved, in either direction.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastUp = 0, lastDown = 0;
    std::chrono::milliseconds inactivityLimit{0};
    // Tells an abort made by progress() from other failures, since libcurl reports it only as a
    // callback abort.
    bool timedOut = false;
    bool tooLarge = false;
    int64_t rcvdStart = 0; // where the answer began in the receive stream

    // libcurl calls this often while data moves and about once a second while nothing does.
    static int progress(void* self, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
    {
        auto* t = static_cast<Transfer*>(self);
        const auto now = std::chrono::steady_clock::now();
        // The counters are running totals, so a change in either means bytes moved since the last
        // call. With a limit of 30 seconds, a byte at second 29 starts the count again.
        if (downNow != t->lastDown || upNow != t->lastUp) {
            t->lastDown = downNow;
            t->lastUp = upNow;
            t->lastActivity = now;
            return 0;
        }
        // While connecting both totals stay 0, so that time counts as inactivity too. A nonzero
        // return makes libcurl abort the transfer.
        if (now - t->lastActivity >= t->inactivityLimit) {
            t->timedOut = true;
            return 1;
        }
        return 0;
    }

    static size_t read(char* buffer, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        try {
            const int64_t n = t->client->m_sendStream->Read(buffer, int64_t(size * count));
            // Inside the try, so an exception from the handler aborts the request just as one from
            // the stream does. A read of 0 bytes tells libcurl the body has ended and raises no
            // event.
            if (n > 0 && t->client->OnSendData) t->client->OnSendData(t->client, n);
            return size_t(n);
        } catch (...) {
            t->failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    static size_t write(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        try {
            // Catches answers that announce no length. The check comes before the write: with a
            // limit of 100 and 90 bytes received, a block of 10 is taken and one of 11 is refused
            // whole. Returning fewer bytes than offered makes libcurl stop.
            if (t->client->m_rcvdCount + int64_t(n) > t->client->m_maxAnswerSize) {
                t->tooLarge = true;
                return 0;
            }
            if (t->client->m_rcvdStream) t->client->m_rcvdStream->WriteBuffer(data, int64_t(n));
            t->client->m_rcvdCount += int64_t(n);
            return n;
        } catch (...) {
            t->failure = std::current_exception();
            return 0;
        }
    }

    // Status lines ("HTTP/1.1 200 OK"); a later one (after "100 Continue") replaces the first.
    static size_t header(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        std::string_view line(data, n);
        if (line.substr(0, 5) == "HTTP/") {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
            // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 bound the status, leaving "Not
            // Found". A line with no second space gives an empty phrase.
            const size_t first = line.find(' ');
            const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            t->client->m_reasonPhrase =
                second == std::string_view::npos ? String() : rtl::Utf8ToString(line.substr(second + 1));
            t->client->m_rcvdHeader.Clear();
        } else {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
            if (!line.empty()) t->client->m_rcvdHeader.Add(rtl::Utf8ToString(line));
        }
        return n;
    }

    // Adds the CA file's authorities to the store that libcurl has filled with the system roots.
    static CURLcode sslContext(CURL*, void* sslCtx, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        // A file that cannot be loaded fails the handshake, and errorCodeFor() turns that into
        // httperrTlsFailed rather than going on with the system roots alone.
        if (t->caFile.empty()) return CURLE_OK;
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
        return store && X509_STORE_load_file(store, t->caFile.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
    }
};

THttpCli::THttpCli() { globalInit(); }
THttpCli::~THttpCli() = default;

void THttpCli::Get() { perform(u"GET"); }
void THttpCli::Post() { perform(u"POST"); }

void THttpCli::perform(const String& method)
{
    // Cleared before anything can throw, so a failed request never shows the previous answer's
    // values.
    m_statusCode = 0;
    m_reasonPhrase.clear();
    m_rcvdCount = 0;
    m_rcvdHeader.Clear();

    CurlHandle curl;
    if (!curl.handle) throw EHttpException(u"Cannot create the HTTP client", httperrRequestFailed);
    CURL* h = curl.handle;
    Transfer t;
    t.client = this;
    if (m_sslContext) t.caFile = rtl::ToSysPath(m_sslContext->SslCAFile());

    const std::string url = rtl::StringToUtf8(m_url);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorText);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // requests run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!SystemRoots().folder.empty()) {
        // The roots a chain needs are read from the hashed folder when it needs them, not the
        // whole bundle parsed for every request.
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, SystemRoots().folder.c_str());
    }
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Transfer::sslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &t);

    const long timeout = m_timeout > 0 ? m_timeout : DefaultTimeout;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    t.inactivityLimit = std::chrono::seconds(timeout);
    if (m_deadline > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, long(m_deadline));
    // An announced length over the limit fails before any of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxAnswerSize));
    // libcurl calls progress() only with this off; without it the inactivity limit would never be
    // checked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    // An empty proxy also keeps libcurl from taking one from the environment.
    const std::string proxy = rtl::StringToUtf8(m_proxy);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty() && m_proxyPort > 0) curl_easy_setopt(h, CURLOPT_PROXYPORT, long(m_proxyPort));

    const std::string agent = rtl::StringToUtf8(m_agent);
    if (!agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());

    rtl::TStringList headers;
    headers.Add(u"Accept: " + (m_accept.empty() ? String(u"*/*") : m_accept));
    if (!m_acceptLanguage.empty()) headers.Add(u"Accept-Language: " + m_acceptLanguage);
    const bool isPost = method == u"POST";
    // Counts from the current position: a stream of 100 bytes standing at 40 sends 60.
    const int64_t bodySize = m_sendStream ? m_sendStream->Size() - m_sendStream->Position() : 0;
    if (isPost && !m_contentTypePost.empty()) headers.Add(u"Content-Type: " + m_contentTypePost);
    if (OnBeforeHeaderSend) OnBeforeHeaderSend(this, method, headers);
    headers.Add(u"Expect:"); // no "100-continue" round trip before large bodies
    // Cleaning happens here, after the event, so lines added by the handler are covered too.
    // curl_slist_append copies the text, so the temporary may go.
    for (int i = 0; i < headers.Count(); ++i) curl.headers = curl_slist_append(curl.headers, headerLine(headers[i]).c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);

    // A GET with a body uses libcurl's POST mode, with only the method word changed back to GET. A
    // GET whose stream has nothing left is sent as a plain one.
    if (isPost || (m_sendStream && bodySize > 0)) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        if (!isPost) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
        // A position past the end gives a negative size, which is raised to 0.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(std::max<int64_t>(bodySize, 0)));
        if (m_sendStream) {
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &Transfer::read);
            curl_easy_setopt(h, CURLOPT_READDATA, &t);
        } else {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        }
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (m_rcvdStream) t.rcvdStart = m_rcvdStream->Position();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    m_statusCode = int(status);
    // The callback's own exception comes first, because libcurl's result would only say that a
    // callback stopped the transfer.
    if (t.failure) std::rethrow_exception(t.failure);
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        if (m_rcvdStream) {
            // Cuts back to where this answer began, not to zero: a stream that stood at 100 keeps
            // its first 100 bytes.
            m_rcvdStream->SetSize(t.rcvdStart);
            m_rcvdStream->SetPosition(t.rcvdStart);
        }
        throw EHttpException(u"The answer is larger than " + rtl::IntToStr(m_maxAnswerSize) + u" bytes",
                             httperrAnswerTooLarge);
    }
    if (result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        const uint16_t code = t.timedOut ? httperrTimeout : errorCodeFor(result, osErrno);
        const std::string detail = t.errorText[0] ? t.errorText : curl_easy_strerror(result);
        if (code == httperrTimeout) throw EHttpException(u"Request aborted on timeout", code);
        throw EHttpException(rtl::Utf8ToString(detail), code);
    }
    // 401 and 407 return normally, so callers must check StatusCode() for them. A 404 raises "404
    // Not Found" with code 404.
    if (m_statusCode >= 400 && m_statusCode != 401 && m_statusCode != 407)
        throw EHttpException(rtl::IntToStr(m_statusCode) + u" " + m_reasonPhrase, uint16_t(m_statusCode));
}

namespace {

String urlPart(rtl::StringView url, CURLUPart part)
{
    CURLU* u = curl_url();
    if (!u) return {};
    String result;
    const std::string text = rtl::StringToUtf8(url);
    char* value = nullptr;
    // Guessing the scheme lets "example.org/a" parse; unknown schemes are accepted as well. Any
    // failure leaves the result empty.
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(u, part, &value, 0) == CURLUE_OK && value)
        result = rtl::Utf8ToString(value);
    // The text belongs to libcurl's allocator and has been copied into result by now; value is
    // still null if nothing was fetched.
    curl_free(value);
    curl_url_cleanup(u);
    return result;
}

} // namespace

String UrlHost(rtl::StringView url)
{
    String host = urlPart(url, CURLUPART_HOST);
    if (host.size() >= 2 && host.front() == u'[' && host.back() == u']') host = host.substr(1, host.size() - 2);
    return host;
}

String UrlDocument(rtl::StringView url)
{
    const String path = urlPart(url, CURLUPART_PATH);
    const size_t slash = path.rfind(u'/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

} // namespace packs
