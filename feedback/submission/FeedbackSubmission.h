#pragma once
// The wire format of one feedback and its delivery.
//
//   body = Base64( UTF-8(JSON) XOR key A )
//
// The JSON is one compact object: a string member per entry of the field list, in list order,
// then "file" with the archive's bytes in Base64 when an archive is given and exists. The body
// goes as bare ASCII in one HTTPS POST with the content type "application/x-www-form-urlencoded"
// (the receiver reads the raw body; there is no field name). Only an answer with HTTP status 200
// counts; its body is the answer text.
//
// The body is made as it goes out: the archive is read in blocks, each encoded, scrambled and
// encoded again on the spot, so neither the archive nor the body is held whole.

#include "platform/rtl/Streams.h"
#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace feedback {

// The largest archive that is sent: attachments are capped at 10 MB and the debug files by their
// configured sizes, so a bigger file is not a feedback archive. Such a send fails (empty answer)
// rather than exhausting the memory or going out without its archive.
constexpr int64_t MaxFeedbackArchiveSize = int64_t(64) << 20;
// The largest answer of the feedback endpoint taken (its answers are a few hundred bytes).
constexpr int64_t MaxFeedbackAnswerSize = int64_t(4) << 20;

// Builds the body from the field list ("name=value" entries) and the archive, posts it to URL
// and returns the answer text: empty unless the server answered with status 200.
rtl::String SubmitFeedbackJson(const rtl::String& URL, const rtl::TStrings& Fields, const rtl::String& ArchivePath);

// PostScrambledForm without its error flag.
rtl::String PostScrambledText(const rtl::String& URL, const rtl::String& Text);
// Scrambles Text with key A, posts it and returns the answer of status 200 (Failed False); any
// other status and any failure of the platform's exception family give Failed and an empty text.
rtl::String PostScrambledForm(const rtl::String& URL, const rtl::String& Text, bool& Failed);

// --- The stages, for callers that hold large texts as UTF-8 already (and for measuring) -------

// The JSON text (UTF-8). False when the archive exists but is larger than
// MaxFeedbackArchiveSize; raises EFOpenError when it exists but cannot be read.
bool BuildFeedbackJson(const rtl::TStrings& Fields, const rtl::String& ArchivePath, std::string& json);
// The request body of a JSON text: the text is XOR-ed in place and then released.
rtl::Bytes ScrambledFeedbackBody(std::string&& json);
// ScrambledFeedbackBody of BuildFeedbackJson's text as a read-only stream that makes it block by
// block as it is read, holding neither that text nor the archive whole. Its size is known at once;
// seeking back makes it over from the start. Null when the archive is larger than
// MaxFeedbackArchiveSize; raises EFOpenError when it exists but cannot be opened, and its reads
// raise EReadError when the archive shrinks meanwhile (a longer archive is cut at its first size).
std::unique_ptr<rtl::TStream> OpenScrambledFeedbackBody(const rtl::TStrings& Fields, const rtl::String& ArchivePath);
// That stream's bytes, in one piece. False and exceptions as BuildFeedbackJson.
bool BuildScrambledFeedbackBody(const rtl::TStrings& Fields, const rtl::String& ArchivePath, rtl::Bytes& body);
// PostScrambledForm on a JSON text that is UTF-8 already.
rtl::String PostScrambledUtf8(const rtl::String& URL, std::string&& json, bool& Failed);

} // namespace feedback
