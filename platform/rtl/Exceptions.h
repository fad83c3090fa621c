#pragma once
// The platform's exception family: every exception the system raises on purpose derives from
// `Exception`, which carries a message and a help context like the class library's.

#include "platform/rtl/Object.h"

#include <exception>
#include <string>

namespace rtl {

class Exception : public TObject, public std::exception {
public:
    explicit Exception(String message, int helpContext = 0)
        : m_message(std::move(message)), m_helpContext(helpContext), m_what(StringToUtf8(m_message)) {}
    explicit Exception(std::string_view utf8Message) : Exception(Utf8ToString(utf8Message)) {}
    Exception(const Exception& other)
        : TObject(), std::exception(other), m_message(other.m_message), m_helpContext(other.m_helpContext), m_what(other.m_what) {}

    const String& Message() const { return m_message; }
    void SetMessage(String message) { m_message = std::move(message); m_what = StringToUtf8(m_message); }
    int HelpContext() const { return m_helpContext; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    String m_message;
    int m_helpContext = 0;
    std::string m_what;
};

#define RTL_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {            \
    public:                               \
        using Base::Base;                 \
    };

// Silent exception: ends an action without an error message.
RTL_DECLARE_EXCEPTION(EAbort, Exception)
RTL_DECLARE_EXCEPTION(EConvertError, Exception)
RTL_DECLARE_EXCEPTION(EStreamError, Exception)
RTL_DECLARE_EXCEPTION(EFilerError, EStreamError)
RTL_DECLARE_EXCEPTION(EReadError, EFilerError)
RTL_DECLARE_EXCEPTION(EWriteError, EFilerError)
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
RTL_DECLARE_EXCEPTION(EClassNotFound, EFilerError)
RTL_DECLARE_EXCEPTION(EListError, Exception)
RTL_DECLARE_EXCEPTION(EStringListError, Exception)
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception)
RTL_DECLARE_EXCEPTION(EInvalidPointer, Exception)
RTL_DECLARE_EXCEPTION(EInvalidCast, Exception)
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception)
RTL_DECLARE_EXCEPTION(EArgumentException, Exception)
RTL_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
RTL_DECLARE_EXCEPTION(ENotSupportedException, Exception)
RTL_DECLARE_EXCEPTION(EPropertyError, Exception)
RTL_DECLARE_EXCEPTION(EComponentError, Exception)
RTL_DECLARE_EXCEPTION(EThread, Exception)
RTL_DECLARE_EXCEPTION(EInOutError, Exception)
RTL_DECLARE_EXCEPTION(EEncodingError, Exception)
RTL_DECLARE_EXCEPTION(EIntOverflow, Exception)
// A broken internal assumption; the text carries the source position of the check.
RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception)

// An operating-system failure with its error code (errno here).
class EOSError : public Exception {
public:
    EOSError(String message, int errorCode) : Exception(std::move(message)), m_errorCode(errorCode) {}
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// Raises EOSError with the text of `errno` (or of `errorCode`).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errorCode);

} // namespace rtl
