/*
 * Builds multipart bodies in memory and runs blocking HTTP requests, either through a reusable
 * object or through single GETs with a client of their own. Parts are appended first; PostData
 * then closes the body, sends it and gathers the answer in a private buffer before it reaches the
 * caller. SendData and GetData let the client write straight into the caller's stream. Prepare
 * comes before each request of the class and binds the handlers that add headers and count sent
 * bytes. The locale helpers turn environment variables into the language headers.
 */
#include "foundation/http/IcsMultiPart.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/Gzip.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace foundation {

namespace {

using rtl::String;

constexpr const char16_t* fallbackBoundary = u"--------0823094600263";

String makeBoundary()
{
    try {
        // Eight dashes and fifteen digits of the current time, down to the millisecond. If
        // formatting fails, a fixed boundary is used, so building a body can go on.
        return u"--------" + rtl::FormatDateTime(u"mmddyyhhnnsszzz", rtl::Now());
    } catch (const rtl::Exception&) {
        return fallbackBoundary;
    }
}

bool isHttps(const String& url) { return rtl::LowerCase(url).find(u"https://") != String::npos; }
bool startsHttps(const String& url) { return rtl::StartsText(u"https://", url); }

// Names inside Content-Disposition stay inside their quotes: '"', CR and LF are written as
// %22, %0D and %0A, as browsers do for form data.
std::string dispositionName(rtl::StringView name)
{
    std::string out;
    // Going byte by byte is enough: these three characters are ASCII and cannot occur inside a
    // longer UTF-8 sequence.
    for (char c : rtl::StringToUtf8(name)) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out.push_back(c);
    }
    return out;
}

void write(rtl::TStream& s, std::string_view text) { s.WriteBuffer(text.data(), int64_t(text.size())); }

// The locale of the environment, as the C library chooses it for messages.
String environmentLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // An empty variable counts as unset: with LC_ALL="" and LANG="de_DE" the result is
        // "de_DE".
        if (v && *v) return rtl::Utf8ToString(v);
    }
    return {};
}

// "en_US.UTF-8@euro" -> language "en", country "US"; "C" and "POSIX" are no locale.
void splitLocale(rtl::StringView locale, String& language, String& country)
{
    // Without "." or "@" the search gives npos, and substr then takes the whole name.
    String s(locale.substr(0, locale.find_first_of(u".@")));
    if (s == u"C" || s == u"POSIX") s.clear();
    const size_t sep = s.find_first_of(u"_-");
    // Without a separator the whole text is the language and the country stays empty. An empty
    // language tells the callers that there is no usable locale.
    language = rtl::LowerCase(s.substr(0, sep));
    country = sep == String::npos ? String() : rtl::UpperCase(s.substr(sep + 1));
    for (char16_t c : language)
        if (c < u'a' || c > u'z') language.clear();
}

// The five locales whose language identifiers the "language" header treats specially.
enum class SpecialLocale { none, countryAlone, languageAlone };
// Both parts must match: "nb" with "NO" is special, but "nb" with another country is handled like
// an ordinary language.
SpecialLocale specialLocale(const String& language, const String& country)
{
    if (language == u"nb" && country == u"NO") return SpecialLocale::countryAlone; // 1044
    if (language == u"nn" && country == u"NO") return SpecialLocale::countryAlone; // 2068
    if ((language == u"ro" && country == u"RO") || (language == u"ru" && country == u"RU") ||
        (language == u"gd" && country == u"GB"))
        return SpecialLocale::languageAlone; // 1048, 1049, 1084
    return SpecialLocale::none;
}

} // namespace

// --- Locale -------------------------------------------------------------------------------------

String ApiLanguageCodeFor(rtl::StringView localeName)
{
    String language, country;
    splitLocale(localeName, language, country);
    if (language.empty()) {
        language = u"en";
        country = u"US";
    }
    // A missing country becomes US for every language, which shows only for those in the table
    // below: "de" gives "de-us", while "ar" stays "ar".
    if (country.empty()) country = u"US";
    const String lowerCountry = rtl::LowerCase(country);
    // This must come before the table, which also lists "ru" and "gd": ru_RU has to give "ru" and
    // not "ru-ru", while ru_UA does go on to the table and gives "ru-ua".
    switch (specialLocale(language, country)) {
    case SpecialLocale::countryAlone: return lowerCountry;
    case SpecialLocale::languageAlone: return language;
    case SpecialLocale::none: break;
    }
    static const char16_t* const withCountry[] = {u"az", u"zh", u"nl", u"en", u"fr", u"gd", u"de", u"it",
                                                   u"ms", u"pt", u"ru", u"sr", u"es", u"sv", u"uz"};
    for (const char16_t* l : withCountry)
        if (rtl::SameText(language, l)) return language + u"-" + lowerCountry;
    return language;
}

String AcceptLanguageFor(rtl::StringView localeName)
{
    String language, country;
    splitLocale(localeName, language, country);
    if (language.empty()) return u"en-US";
    // No country is made up here, unlike in ApiLanguageCodeFor: "de" stays "de", and "pt_BR.UTF-8"
    // gives "pt-BR".
    return country.empty() ? language : language + u"-" + country;
}

String UserAcceptLanguage() { return AcceptLanguageFor(environmentLocale()); }

String GetApiLanguageCode()
{
    // A later change of the environment is not seen here, while UserAcceptLanguage reads it again
    // on each call.
    static const String code = ApiLanguageCodeFor(environmentLocale()); // thread-safe, once
    return code;
}

// The caller owns the context and must keep it while a client uses it, because clients are handed
// a plain pointer.
std::unique_ptr<packs::TSslContext> NewProductSslContext()
{
    auto context = std::make_unique<packs::TSslContext>();
    context->SetSslCAFile(DeploymentSettings()->CaFile);
    return context;
}

// --- TICSMulitPart ------------------------------------------------------------------------------

TICSMulitPart::TICSMulitPart()
    : FContentMem(std::make_unique<rtl::TMemoryStream>()), FBoundry(makeBoundary()),
      FHttpCli1(std::make_unique<packs::TSslHttpCli>())
{
    // The header must name the same boundary that is written between the parts, so both come from
    // FBoundry.
    FHttpCli1->SetContentTypePost(u"multipart/form-data; boundary=" + FBoundry);
    FHttpCli1->SetTimeout(DeploymentSettings()->HttpTimeout);
    FHttpCli1->SetDeadline(DeploymentSettings()->HttpDeadline);
}

TICSMulitPart::~TICSMulitPart() = default;

void TICSMulitPart::AddFormField(rtl::StringView FieldName, rtl::StringView FieldValue)
{
    rtl::TStream& s = *FContentMem;
    // The separator is two dashes plus the boundary, so it starts with ten. Parts must be added
    // before DataToSendStream finishes the body: it rewinds the stream, and a later part would
    // overwrite the beginning.
    write(s, "--" + rtl::StringToUtf8(FBoundry) + "\r\n");
    write(s, "Content-Disposition: form-data; name=\"" + dispositionName(FieldName) + "\"\r\n");
    write(s, "Content-Type: text/plain\r\n");
    write(s, "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    write(s, rtl::StringToUtf8(FieldValue));
    write(s, "\r\n");
}

void TICSMulitPart::AddFile(rtl::StringView FieldName, rtl::StringView FieldValue)
{
    const String path(FieldValue);
    // Opened before anything is written, so a file that cannot be opened leaves no half part in
    // the body.
    rtl::TFileStream file(path, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    rtl::TStream& s = *FContentMem;
    write(s, "--" + rtl::StringToUtf8(FBoundry) + "\r\n");
    write(s, "Content-Disposition: form-data; name=\"" + dispositionName(FieldName) + "\"; filename=\"" +
                 dispositionName(rtl::ExtractFileName(path)) + "\"\r\n");
    // The type is the same whatever the file's extension.
    write(s, "Content-Type: application/zip\r\n");
    write(s, "Content-Transfer-Encoding: binary\r\n\r\n");
    // A count of 0 means the whole file.
    s.CopyFrom(file, 0);
    write(s, "\r\n");
}

rtl::TMemoryStream* TICSMulitPart::DataToSendStream()
{
    // Once only: a body that was sent sits at its end again, and a second closing boundary would
    // corrupt it for the next request.
    if (!FFinished && FContentMem->Position() == FContentMem->Size()) {
        write(*FContentMem, "\r\n--" + rtl::StringToUtf8(FBoundry) + "--\r\n");
        FContentMem->SetPosition(0);
        FFinished = true;
    }
    // The stream still belongs to this object; callers must not delete it.
    return FContentMem.get();
}

// Replaces the multipart type from the constructor for all later requests. PostData does not set
// it back, so a multipart body sent afterwards would go out under the new type.
void TICSMulitPart::SetContentTypePost(rtl::StringView value) { FHttpCli1->SetContentTypePost(rtl::Trim(value)); }

void TICSMulitPart::BeforeHeaderSend(rtl::TObject*, const String&, rtl::TStrings& Headers)
{
    if (!FAcceptEncoding.empty()) Headers.Add(u"accept-encoding: " + FAcceptEncoding);
    if (!FToken.empty()) Headers.Add(u"Authorization: " + FToken);
    Headers.Add(u"APIVersion: 3");
    Headers.Add(u"language: " + GetApiLanguageCode());
}

// Len is the size of the piece just sent, not a running total: after 50 bytes of 200 the handler
// reports 25. The size test prevents a division by zero when a request has no body.
void TICSMulitPart::DataSent(rtl::TObject*, int64_t Len)
{
    FSendSize += Len;
    if (FOnPostProgress && FMaxSize > 0)
        FOnPostProgress(this, int(std::llround(double(FSendSize) * 100.0 / double(FMaxSize))));
}

void TICSMulitPart::Prepare(const String& aUrl)
{
    FHttpCli1->SetAcceptLanguage(UserAcceptLanguage());
    // Made for the first address that needs it and then kept for later requests of this object.
    if (isHttps(aUrl) && !FSslContext) FSslContext = NewProductSslContext();
    FHttpCli1->SetSslContext(FSslContext.get());
    FHttpCli1->SetURL(aUrl);
    FHttpCli1->OnBeforeHeaderSend = rtl::Bind<&TICSMulitPart::BeforeHeaderSend>(this);
    FHttpCli1->OnSendData = rtl::Bind<&TICSMulitPart::DataSent>(this);
}

int TICSMulitPart::PostData(const String& aUrl, rtl::TStream* aResonseStream, TOnPostProgress AOnPostProgress, int ATimeOut)
{
    FOnPostProgress = AOnPostProgress;
    FAcceptEncoding = u"gzip";
    rtl::TMemoryStream* body = DataToSendStream();
    FMaxSize = body->Size();
    FSendSize = 0;
    // DataToSendStream rewinds only when it closes the body. On a repeated post the position is
    // still at the end, and nothing would be sent without this.
    body->SetPosition(0);
    // A separate buffer lets the gzip test see the start of the complete answer and keeps a failed
    // request from writing to the caller's stream.
    rtl::TMemoryStream answer;
    Prepare(aUrl);
    FHttpCli1->SetSendStream(body);
    FHttpCli1->SetRcvdStream(&answer);
    FHttpCli1->SetTimeout(ATimeOut);
    try {
        FHttpCli1->Post();
    } catch (const packs::EHttpException& e) {
        // Recorded only on failure; a later success leaves the old code in place, so it says
        // nothing about the latest request by itself.
        FErrorCode = e.ErrorCode();
        // The buffer is local, so the client must let go of it before this function is left.
        FHttpCli1->SetRcvdStream(nullptr);
        throw;
    }
    FHttpCli1->SetRcvdStream(nullptr);
    if (aResonseStream) {
        if (IsGzipData(answer.Memory(), size_t(answer.Size()))) {
            // Remembered so that a failed decompression can cut the stream back to here, removing
            // the part already written.
            const int64_t start = aResonseStream->Position();
            try {
                GunzipTo(answer.Memory(), size_t(answer.Size()), *aResonseStream, FHttpCli1->MaxAnswerSize());
            } catch (...) {
                aResonseStream->SetSize(start);
                throw;
            }
        } else {
            aResonseStream->WriteBuffer(answer.Memory(), answer.Size());
        }
        // Rewound to the very beginning, not to where the answer starts, so content already in the
        // stream comes first when it is read.
        aResonseStream->SetPosition(0);
    }
    return FHttpCli1->StatusCode();
}

int TICSMulitPart::SendData(const String& aUrl, rtl::TStream* APostData, rtl::TStream* aResonseStream)
{
    if (!APostData) return -1;
    FMaxSize = APostData->Size();
    FSendSize = 0;
    APostData->SetPosition(0);
    Prepare(aUrl);
    FHttpCli1->SetSendStream(APostData);
    FHttpCli1->SetRcvdStream(aResonseStream);
    // PostData leaves its own time-out on the shared client, so the deployment's value is set
    // again for this request.
    FHttpCli1->SetTimeout(DeploymentSettings()->HttpTimeout);
    // A destructor does the detaching so that it also happens when Post throws. Both streams
    // belong to the caller and may be gone before the client is used again.
    struct Detach {
        packs::THttpCli* c;
        ~Detach() { c->SetSendStream(nullptr), c->SetRcvdStream(nullptr); }
    } detach{FHttpCli1.get()};
    FHttpCli1->Post();
    return FHttpCli1->StatusCode();
}

int TICSMulitPart::GetData(const String& aUrl, rtl::TStream* AData, rtl::TStream* aResonseStream)
{
    // Without a body the size is 0, which also keeps DataSent from reporting progress.
    FMaxSize = AData ? AData->Size() : 0;
    FSendSize = 0;
    if (AData) AData->SetPosition(0);
    Prepare(aUrl);
    FHttpCli1->SetSendStream(AData);
    FHttpCli1->SetRcvdStream(aResonseStream);
    FHttpCli1->SetTimeout(DeploymentSettings()->HttpTimeout);
    struct Detach {
        packs::THttpCli* c;
        ~Detach() { c->SetSendStream(nullptr), c->SetRcvdStream(nullptr); }
    } detach{FHttpCli1.get()};
    FHttpCli1->Get();
    return FHttpCli1->StatusCode();
}

// --- Stand-alone GETs ---------------------------------------------------------------------------

namespace {

// A client set up for one GET, so no setting carries over between calls. The TLS context is stored
// beside it because the client receives only a plain pointer.
struct GetClient {
    packs::TSslHttpCli client;
    std::unique_ptr<packs::TSslContext> context;
    GetClient(const String& url, rtl::TStream* stream, int timeout)
    {
        if (startsHttps(url)) {
            context = NewProductSslContext();
            client.SetSslContext(context.get());
        }
        client.SetURL(url);
        client.SetAcceptLanguage(UserAcceptLanguage());
        client.SetTimeout(timeout);
        client.SetDeadline(DeploymentSettings()->HttpDeadline);
        // The client writes directly into the caller's stream, so a GET that breaks off can leave
        // a part there.
        client.SetRcvdStream(stream);
    }
};

} // namespace

int HttpGetToStream(const String& URL, rtl::TStream* Stream, int* ErrorCode, int Timeout, String* ErrorText)
{
    // Set-up stands outside the try, so an exception from it reaches the caller; only failures of
    // the GET itself are turned into results.
    GetClient get(URL, Stream, Timeout);
    try {
        get.client.Get();
    } catch (const packs::EHttpException& e) {
        if (ErrorText) *ErrorText = e.Message();
        if (ErrorCode) {
            // With 1200 bytes received, a reset reports 0; with none received, it reports the
            // client's own code.
            const bool resetAfterData = e.ErrorCode() == packs::httperrConnectionReset && get.client.RcvdCount() > 0;
            *ErrorCode = resetAfterData ? 0 : e.ErrorCode();
        }
    } catch (const rtl::Exception& e) {
        // Other exceptions carry no client code, so ErrorCode keeps what the caller put there, as
        // it does on success. Callers should set it before the call.
        if (ErrorText) *ErrorText = e.Message();
    }
    return get.client.StatusCode();
}

void HttpGetWithProxy(const String& URL, rtl::TStream* Stream, int Timeout, const String& Accept, const String& Proxy,
                      const String& ProxyPort)
{
    try {
        // Built inside the try, so set-up failures are swallowed as well.
        GetClient get(URL, Stream, Timeout);
        if (!Proxy.empty()) {
            get.client.SetProxy(Proxy);
            // A port that is not a number becomes 0. Without a proxy name the port is not looked
            // at.
            get.client.SetProxyPort(rtl::StrToIntDef(ProxyPort, 0));
        }
        if (!Accept.empty()) get.client.SetAccept(Accept);
        get.client.Get();
    } catch (...) {
        // Swallowed by contract: an empty result means failure.
    }
}

String HttpGetString(const String& URL, int Timeout, const String& Accept)
{
    rtl::TMemoryStream answer;
    // The empty proxy makes HttpGetWithProxy leave the client's proxy settings alone.
    HttpGetWithProxy(URL, &answer, Timeout, Accept, {}, {});
    return rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(answer.Memory()), size_t(answer.Size())));
}

} // namespace foundation
