/*
 * Decides whether a text is an e-mail address. IsValidEmail trims it and matches it against a
 * regular expression; if the engine raises, the structural test decides instead. The compiled
 * expression is shared by the whole process and made at the first match, under a lock that covers
 * the compiling but not the matching.
 */
#include "feedback/email/EmailCheck.h"

#include "platform/rtl/SysUtils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <string>

namespace feedback {

namespace {

constexpr const char* emailPattern = R"(^\w[-\w.+]*@([A-Za-z0-9][-A-Za-z0-9]*\.)+[A-Za-z]{2,14}$)";

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The compiled expression, made once per pattern; matching with it is thread-safe.
struct Compiled {
    std::mutex lock;
    std::string pattern = emailPattern;
    std::shared_ptr<pcre2_code> code;
    std::string error;
};

Compiled& compiled()
{
    static Compiled c;
    return c;
}

// The code is handed out as a shared pointer, so a match under way keeps its expression even if
// SetEmailPatternForTesting drops the shared one meanwhile.
std::shared_ptr<pcre2_code> currentCode()
{
    Compiled& c = compiled();
    std::lock_guard guard(c.lock);
    // A failed compile leaves its message in error, so later calls raise at once without compiling
    // again.
    if (!c.code && c.error.empty()) {
        int errorCode = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern.data()), c.pattern.size(), 0,
                                         &errorCode, &offset, nullptr);
        if (code) {
            c.code.reset(code, CodeFree());
        } else {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(errorCode, buffer, sizeof buffer);
            c.error = reinterpret_cast<const char*>(buffer);
        }
    }
    if (!c.code) throw ERegExError(rtl::S("Cannot compile the e-mail expression: " + c.error));
    return c.code;
}

} // namespace

bool MatchEmailPattern(rtl::StringView Text)
{
    const std::shared_ptr<pcre2_code> code = currentCode();
    std::unique_ptr<pcre2_match_data, MatchDataFree> match(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!match) throw ERegExError(u"Cannot run the e-mail expression");
    const std::string subject = rtl::StringToUtf8(Text);
    // The length is passed, so a NUL inside the text is matched like any other byte instead of
    // ending it.
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               match.get(), nullptr);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    throw ERegExError(u"Cannot run the e-mail expression");
}

bool IsStructurallyValidEmail(rtl::StringView Text)
{
    if (Text.size() <= 4 || Text.find(u' ') != rtl::StringView::npos) return false;
    const size_t at = Text.find(u'@');
    if (at == rtl::StringView::npos || Text.find(u'@', at + 1) != rtl::StringView::npos) return false;
    if (at == 0 || at == Text.size() - 1) return false;
    const rtl::StringView domain = Text.substr(at + 1);
    const size_t dot = domain.find(u'.');
    return dot != rtl::StringView::npos && dot != 0 && dot != domain.size() - 1;
}

bool IsValidEmail(rtl::StringView Text)
{
    const rtl::String trimmed = rtl::Trim(Text);
    try {
        return MatchEmailPattern(trimmed);
    } catch (const ERegExError&) {
        return IsStructurallyValidEmail(trimmed);
    }
}

void SetEmailPatternForTesting(const char* pattern)
{
    Compiled& c = compiled();
    std::lock_guard guard(c.lock);
    c.pattern = pattern ? pattern : emailPattern;
    // Code and error are both cleared, since either one left over would keep the new pattern from
    // being compiled.
    c.code.reset();
    c.error.clear();
}

} // namespace feedback
