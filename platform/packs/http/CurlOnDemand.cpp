// libcurl, loaded when the first request needs it. Linked at start it would bring some thirty
// libraries with it (TLS stacks, Kerberos, LDAP, SSH...), whose loading and relocation every start
// of a program paid for, most of which never send anything. These definitions stand in for the
// functions of libcurl that the client calls; each opens the library once and forwards.
// Without the library a request fails as a connection that cannot be made: curl_global_init
// reports CURLE_FAILED_INIT and curl_easy_init/curl_url give no handle.

#include "platform/rtl/OnDemandLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace {

rtl::TOnDemandLibrary& Curl()
{
    static rtl::TOnDemandLibrary library("libcurl.so.4", "libcurl.so");
    return library;
}

// The address of libcurl's function of this name and type, looked up once.
#define TSL_CURL_FN(name) static const auto fn = Curl().Function<decltype(&::name)>(#name)

// Every option and info value the client passes is one machine word (long, pointer or
// curl_off_t), so one word read from the list forwards it unchanged.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    TSL_CURL_FN(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    TSL_CURL_FN(curl_easy_init);
    return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* curl)
{
    TSL_CURL_FN(curl_easy_cleanup);
    if (fn && curl) fn(curl);
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    TSL_CURL_FN(curl_easy_setopt);
    va_list args;
    va_start(args, option);
    void* value = va_arg(args, void*);
    va_end(args);
    return fn ? fn(curl, option, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* curl)
{
    TSL_CURL_FN(curl_easy_perform);
    return fn ? fn(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    TSL_CURL_FN(curl_easy_getinfo);
    va_list args;
    va_start(args, info);
    void* value = va_arg(args, void*);
    va_end(args);
    return fn ? fn(curl, info, value) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    TSL_CURL_FN(curl_easy_strerror);
    return fn ? fn(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    TSL_CURL_FN(curl_slist_append);
    return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    TSL_CURL_FN(curl_slist_free_all);
    if (fn && list) fn(list);
}

void curl_free(void* p)
{
    TSL_CURL_FN(curl_free);
    if (fn && p) fn(p);
}

CURLU* curl_url(void)
{
    TSL_CURL_FN(curl_url);
    return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url)
{
    TSL_CURL_FN(curl_url_cleanup);
    if (fn && url) fn(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags)
{
    TSL_CURL_FN(curl_url_set);
    return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags)
{
    TSL_CURL_FN(curl_url_get);
    return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

} // extern "C"
