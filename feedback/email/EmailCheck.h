#pragma once
// The check of the e-mail address typed into the feedback window: a regular expression run by
// PCRE2 (8-bit, default mode: case-sensitive, ASCII-only \w, no Unicode classes), and a plain
// structural test that decides only when the expression cannot be run.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

namespace feedback {

// The engine could not compile or run the expression.
class ERegExError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// Trims the text (blanks and control characters at both ends) and checks it; the structural
// test stands in when MatchEmailPattern raises.
bool IsValidEmail(rtl::StringView Text);

// The text's UTF-8 against "^\w[-\w.+]*@([A-Za-z0-9][-A-Za-z0-9]*\.)+[A-Za-z]{2,14}$".
// Raises ERegExError when the engine cannot be used.
bool MatchEmailPattern(rtl::StringView Text);

// Longer than 4 characters, no blank, exactly one "@" that is neither first nor last, and after
// it a first "." that is neither the first nor the last character of that part.
bool IsStructurallyValidEmail(rtl::StringView Text);

// Test seam: the expression that MatchEmailPattern uses (nullptr puts the real one back), so a
// test can make the engine fail and reach the structural test.
void SetEmailPatternForTesting(const char* pattern);

} // namespace feedback
