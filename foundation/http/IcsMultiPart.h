#pragma once
// The product's HTTP routines over the network pack's blocking client:
//  - TICSMulitPart builds multipart/form-data bodies and posts them (or any stream) with the
//    product's extra headers, upload progress and gzip-compressed answers;
//  - HttpGetToStream, HttpGetWithProxy and HttpGetString are the stand-alone GETs of the
//    service client.
// Every call blocks the calling thread. TLS always verifies the server; the CA file of the
// deployment settings is trusted besides the system's roots. Every request is bounded by the
// deployment's [Network] Deadline, and every answer by the client's answer size limit.

#include "platform/packs/http/HttpCli.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/String.h"

#include <cstdint>
#include <memory>

namespace foundation {

using TOnPostProgress = rtl::Event<void(rtl::TObject* Sender, int Percent)>;

class TICSMulitPart : public rtl::TObject {
public:
    TICSMulitPart();
    ~TICSMulitPart() override;

    // Appends a text part; the value's bytes go as given (UTF-8), although the part says
    // quoted-printable: the receiving side relies on both.
    void AddFormField(rtl::StringView FieldName, rtl::StringView FieldValue);
    // Appends the file at FieldValue as a part named by the file's name. A file that cannot be
    // read raises EFOpenError.
    void AddFile(rtl::StringView FieldName, rtl::StringView FieldValue);

    // POSTs the built body with "accept-encoding: gzip" and time-out ATimeOut (seconds); the
    // answer, decompressed when it is gzip, lands in aResonseStream (rewound). Returns the HTTP
    // status; raises what the client raises (after recording ErrorCode). An answer that is over
    // MaxAnswerSize, compressed or decompressed, raises (EHttpException httperrAnswerTooLarge, or
    // EReadError for the decompressed size) and leaves nothing of it in aResonseStream.
    int PostData(const rtl::String& aUrl, rtl::TStream* aResonseStream, TOnPostProgress AOnPostProgress, int ATimeOut);
    // POSTs APostData (from its start) as it is, with ContentTypePost; answer unchanged. Returns
    // the HTTP status, or -1 without a stream.
    int SendData(const rtl::String& aUrl, rtl::TStream* APostData, rtl::TStream* aResonseStream);
    // A GET; AData, when given, is rewound and sent as the request body.
    int GetData(const rtl::String& aUrl, rtl::TStream* AData, rtl::TStream* aResonseStream);

    // The finished body: the closing boundary is appended once (the first time, when the stream's
    // position is at its end) and the stream is rewound.
    rtl::TMemoryStream* DataToSendStream();
    const rtl::String& Token() const { return FToken; }
    void SetToken(rtl::String value) { FToken = std::move(value); }
    void SetContentTypePost(rtl::StringView value);
    uint16_t ErrorCode() const { return FErrorCode; }
    // The largest answer taken into memory, in bytes (the client's default, 256 MiB, unless set
    // lower); it also bounds SendData's and GetData's answers.
    int64_t MaxAnswerSize() const { return FHttpCli1->MaxAnswerSize(); }
    void SetMaxAnswerSize(int64_t bytes) { FHttpCli1->SetMaxAnswerSize(bytes); }
    int StatusCode() const { return FHttpCli1 ? FHttpCli1->StatusCode() : 0; }
    const rtl::String& Boundary() const { return FBoundry; }

private:
    void BeforeHeaderSend(rtl::TObject* Sender, const rtl::String& Method, rtl::TStrings& Headers);
    void DataSent(rtl::TObject* Sender, int64_t Len);
    void Prepare(const rtl::String& aUrl);

    std::unique_ptr<rtl::TMemoryStream> FContentMem;
    rtl::String FBoundry;
    std::unique_ptr<packs::TSslHttpCli> FHttpCli1;
    std::unique_ptr<packs::TSslContext> FSslContext; // made on the first "https://" address
    int64_t FMaxSize{0};  // bytes to send in the current request (64-bit: bodies exceed 2 GB/100)
    int64_t FSendSize{0}; // bytes sent so far
    TOnPostProgress FOnPostProgress;
    rtl::String FToken;          // whole "Authorization" value; empty: no such header
    rtl::String FAcceptEncoding; // "accept-encoding" value; empty: no such header
    uint16_t FErrorCode{0};
    bool FFinished{false}; // the closing boundary is in FContentMem
};

// A TLS context for the product's requests: the deployment's CA file besides the system roots.
std::unique_ptr<packs::TSslContext> NewProductSslContext();

// The "language" header's value, computed once per process from the user's locale.
rtl::String GetApiLanguageCode();
// The same for a given locale name ("en_US.UTF-8", "pt_BR", "ar"); what GetApiLanguageCode
// uses with the locale of the environment.
rtl::String ApiLanguageCodeFor(rtl::StringView localeName);
// Accept-Language: ISO 639 language, "-", ISO 3166 country ("en-US").
rtl::String AcceptLanguageFor(rtl::StringView localeName);
rtl::String UserAcceptLanguage();

// Stand-alone GET with error reporting: returns the HTTP status (also after an error). On a
// failure ErrorText gets the message and ErrorCode the client's code (a connection reset after
// some data arrived counts as 0). Either pointer may be null.
int HttpGetToStream(const rtl::String& URL, rtl::TStream* Stream, int* ErrorCode, int Timeout, rtl::String* ErrorText);
// Stand-alone GET; every failure is swallowed (the stream holds what arrived, maybe nothing).
void HttpGetWithProxy(const rtl::String& URL, rtl::TStream* Stream, int Timeout, const rtl::String& Accept,
                      const rtl::String& Proxy, const rtl::String& ProxyPort);
// GET of a text answer (UTF-8); empty on any failure.
rtl::String HttpGetString(const rtl::String& URL, int Timeout, const rtl::String& Accept);

} // namespace foundation
