/*
 * Joins a family of exception classes with the texts they carry, through one template that builds
 * the message and throws. Class and text are chosen separately at the call, as in
 * RaisePngError<EPngInvalidCRC>(PngText::InvalidCRC), and nothing checks that the two belong
 * together. A handler for EPngError takes in the whole family. The strict switch declared at the
 * end is state of the process, not of a picture.
 */
#pragma once
// The error classes of the picture code. Every message is the version text "2.701", a blank and a
// fixed text (stored files and callers compare these texts, so keep them as they are).

#include "platform/rtl/Exceptions.h"

#include <string_view>

namespace qv {

// A change here alters every raised message at once, so a comparison with a whole message, prefix
// included, would stop matching.
constexpr std::string_view kPngVersion = "2.701";

// The inherited constructors let RaisePngError build the class from a single message string.
class EPngError : public rtl::Exception {
public:
    using Exception::Exception;
};
// These classes derive from EPngError, so a handler for one of them has to stand before a handler
// for EPngError to be reached.
RTL_DECLARE_EXCEPTION(EPNGOutMemory, EPngError)
RTL_DECLARE_EXCEPTION(EPngInvalidCRC, EPngError)
RTL_DECLARE_EXCEPTION(EPNGInvalidFileHeader, EPngError)
RTL_DECLARE_EXCEPTION(EPNGIHDRNotFirst, EPngError)
RTL_DECLARE_EXCEPTION(EPNGUnknownCriticalChunk, EPngError)
RTL_DECLARE_EXCEPTION(EPngInvalidIHDR, EPngError)
RTL_DECLARE_EXCEPTION(EPNGSizeExceeds, EPngError)
RTL_DECLARE_EXCEPTION(EPNGUnknownCompression, EPngError)
RTL_DECLARE_EXCEPTION(EPNGUnknownInterlace, EPngError)
RTL_DECLARE_EXCEPTION(EPNGMissingMultipleIDAT, EPngError)
RTL_DECLARE_EXCEPTION(EPNGZLIBError, EPngError)
RTL_DECLARE_EXCEPTION(EPNGInvalidNewSize, EPngError)
RTL_DECLARE_EXCEPTION(EPNGInvalidSpec, EPngError)
RTL_DECLARE_EXCEPTION(EPNGHeaderNotPresent, EPngError)
RTL_DECLARE_EXCEPTION(EPNGCannotChangeTransparent, EPngError)
RTL_DECLARE_EXCEPTION(EPNGCouldNotLoadResource, EPngError)

// The fixed texts (UTF-8; "\r\n" is a line break).
namespace PngText {
// The views refer to string literals, which live as long as the program, so they can be kept
// without a copy.
inline constexpr std::string_view InvalidFileHeader =
    "The file being read is not a valid \"Portable Network Graphics\" image because it contains an invalid header. "
    "This file may be corrupted, try obtaining it again";
inline constexpr std::string_view IHDRNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the first)";
inline constexpr std::string_view UnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
inline constexpr std::string_view InvalidIHDR =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) might be corrupted";
// The 65535 is spelled out in the text and does not follow a changed size check.
inline constexpr std::string_view SizeExceeds =
    "This \"Portable Network Graphics\" image is not supported because either its width or height exceeds the maximum size of 65535 pixels.";
inline constexpr std::string_view UnknownCompression =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be decoded.";
inline constexpr std::string_view UnknownInterlace =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
inline constexpr std::string_view MissingMultipleIDAT =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
inline constexpr std::string_view InvalidCRC =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
// Ends in a blank because the description is meant to follow. RaisePngError appends nothing after
// its text, so a caller has to join the two before the call.
inline constexpr std::string_view ZLIBError =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
inline constexpr std::string_view NotCompatible = "The chunks must be compatible to be assigned.";
inline constexpr std::string_view NoSuchPalette = "There is no such palette entry.";
inline constexpr std::string_view AddExistentCritical =
    "The program tried to add a existent critical chunk to the current image which is not allowed.";
inline constexpr std::string_view AddToInvalid = "It's not allowed to add a new chunk because the current image is invalid.";
inline constexpr std::string_view RefCountGone = "PNG, ShareImageData.RefCount <= 0";
inline constexpr std::string_view InvalidNewSize = "The new size provided for image resizing is invalid.";
inline constexpr std::string_view InvalidSpec =
    "The \"Portable Network Graphics\" could not be created because invalid image type parameters have being provided.";
inline constexpr std::string_view HeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
// The trailing blank is part of the text, and trimming it would break an exact comparison.
inline constexpr std::string_view OnlyTPngImage = "only support TPngimage! ";
inline constexpr std::string_view CannotChangeTransparent =
    "Setting bit transparency color is not allowed for png images containing alpha value for each pixel "
    "(COLOR_RGBALPHA and COLOR_GRAYSCALEALPHA)";
inline constexpr std::string_view CouldNotLoadResource = "The png image could not be loaded from the resource ID.";
} // namespace PngText

// Raises E with "2.701 " + text (TPngImage.RaiseError).
template<class E> [[noreturn]] void RaisePngError(std::string_view text)
{
    // The parts are joined as UTF-8 bytes and converted once at the end. With InvalidNewSize the
    // message starts "2.701 The new size". The text is copied here, so a view of a temporary
    // string is enough for the call.
    std::string message(kPngVersion);
    message += ' ';
    message += text;
    throw E(rtl::Utf8ToString(message));
}

// Strict mode turns the quiet treatment of a bad CRC or damaged compressed data into
// EPngInvalidCRC / EPNGZLIBError (the program enables it while debugging). Off by default.
bool PngStrictErrors();
// Affects all threads. Code that needs strict mode only for a while has to save PngStrictErrors()
// first and set it back afterwards.
void SetPngStrictErrors(bool strict);

} // namespace qv
