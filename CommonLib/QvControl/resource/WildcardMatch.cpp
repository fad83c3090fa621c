/*
 * Tests a path against a list of wildcard patterns, trying them one by one until the first match.
 */
#include "CommonLib/QvControl/resource/WildcardMatch.h"

namespace qv {

namespace {

rtl::Char fold(rtl::Char c)
{
    if (c >= u'A' && c <= u'Z') return rtl::Char(c + 32);
    return c == u'\\' ? u'/' : c;
}

// One pattern, greedy with a single back-track point: linear in practice, never exponential.
bool matchOne(rtl::StringView s, rtl::StringView p)
{
    size_t si = 0, pi = 0;
    size_t starP = rtl::StringView::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (p[pi] == u'?' || fold(p[pi]) == fold(s[si]))) {
            ++pi;
            ++si;
        } else if (starP != rtl::StringView::npos) {
            // Lets the last star take one more character and retries behind it. For "aab" and
            // "*ab", the b fails at the second a, so the star takes the first a and "ab" then
            // matches.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    return pi == p.size();
}

} // namespace

bool PathMatchSpec(rtl::StringView Path, rtl::StringView Spec)
{
    size_t at = 0;
    while (at <= Spec.size()) {
        size_t end = Spec.find(u';', at);
        if (end == rtl::StringView::npos) end = Spec.size();
        rtl::StringView pattern = Spec.substr(at, end - at);
        while (!pattern.empty() && pattern.front() == u' ') pattern.remove_prefix(1);
        // Empty patterns, as from ";;", match nothing; "*.*" is caught here because matchOne would
        // demand a dot.
        if (!pattern.empty() && (pattern == u"*.*" || matchOne(Path, pattern))) return true;
        at = end + 1;
    }
    return false;
}

} // namespace qv
