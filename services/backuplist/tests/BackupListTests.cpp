/*
 * Runs the backup-list routines against a scripted local HTTPS server, inside an environment that
 * gives the test its own folders, registry, locale and deployment settings. The usual path is to
 * write the server's host into the settings, build the list addresses from it, then ask for hosts
 * and compare both the texts and the number of requests. Scripted answers are used up in order, so
 * the calls within a test cannot be reordered or added to without changing the script. Cache age
 * is simulated by moving file times and registry stamps back, not by waiting.
 */
#include "services/backuplist/BackupList.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/finders/WindowFinders.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/scrambler/Scrambler.h"
#include "services/config/tests/ServiceTestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace services;
using rtl::String;
using testsupport::HttpsTestServer;
using testsupport::ServiceTestEnv;
namespace fs = std::filesystem;

namespace {

// The alias turns the locale country US into EU, so the tests can tell an aliased lookup from a
// direct one. "eu1.example" stands in both the EU and the default list, which shows that
// duplicates are kept. There is no "sso" object, so type 2 has to fall back to "api".
const char* const ListDoc =
    R"({"syscfg":{"uselan":["us"],"alias":{"US":"eu"}},"api":{"EU":["eu1.example","eu2.example"],"default":["d1.example","eu1.example"]},)"
    R"("update":{"default":["up.example"]},"goto":{"default":["go.example"]}})";

// Gives the text as a JSON string literal, quotes and escapes included, so that a document can be
// pasted as a "body" into the server's own JSON script.
std::string quoted(const std::string& s) { return packs::TJsonValue(s).dump(); }


// Moves access and modification time back together. With 8 days that is 691200 seconds, one day
// past the seven for which a cached list counts as fresh.
void makeOld(const String& path, double days)
{
    struct utimbuf t {};
    t.actime = t.modtime = ::time(nullptr) - time_t(days * 86400);
    ::utime(rtl::ToSysPath(path).c_str(), &t);
}

// A mirror pair on one test server: mirror A and B are the same host, so the route's answers
// come in turn.
struct Mirrors {
    // Declared ahead of the server because members are destroyed in reverse: the server goes
    // first, while the folders and settings of the environment still exist.
    ServiceTestEnv env;
    std::unique_ptr<HttpsTestServer> server;
    explicit Mirrors(const std::string& answers, const std::string& extraRoutes = {})
    {
        // The extra routes are pasted directly in front of the list route, so a non-empty text
        // must end with a comma. The answers are the inside of a JSON array and take none at the
        // end.
        server = std::make_unique<HttpsTestServer>(R"({"key_a":"k7m2q9x4v1n8c3z6b5w0ta","routes":[)" + extraRoutes +
                                                   R"({"method":"GET","path":"/myfilelist/list-tsl","answers":[)" + answers + "]}]}");
        const std::string host = server->HostAndPort();
        // The port is known only once the server runs, so the settings can be written no earlier
        // than here.
        env.SetServices({{"MirrorHostA", host}, {"MirrorHostB", host}, {"IpLookupHostA", host}, {"IpLookupHostB", host}});
        // Code 6 selects "list-tsl", the one list path that the script above answers. It comes
        // after the hosts are set, since the addresses are made from them.
        SetBakListUrlsByProduct(6);
    }
};

} // namespace

TEST(BackupList, ProductCodesSelectTheListsMirrorAFirst)
{
    ServiceTestEnv env;
    env.SetServices({{"MirrorHostA", "a.example"}, {"MirrorHostB", "b.example"}});
    // 0x86 is 6 with the high bit set; only the low seven bits count, so it selects the same list
    // as 6. Codes 0 and 7 stand for those without a list of their own.
    const struct {
        uint8_t code;
        const char16_t* name;
    } cases[] = {{6, u"list-tsl"}, {0x86, u"list-tsl"}, {9, u"list"}, {0, u"list-vexa"}, {7, u"list-vexa"}};
    for (const auto& c : cases) {
        SetBakListUrlsByProduct(c.code);
        const auto urls = BakListUrls();
        ASSERT_EQ(urls.size(), 2u);
        EXPECT_EQ(urls[0], u"https://a.example/myfilelist/" + String(c.name));
        EXPECT_EQ(urls[1], u"https://b.example/myfilelist/" + String(c.name));
    }
    // The cache name: first and last four digits of the MD5 of "|a1|a2|".
    const std::string digest = testsupport::Md5sum("|https://a.example/myfilelist/list-vexa|https://b.example/myfilelist/list-vexa|");
    // The loop ended with code 7, so the "list-vexa" pair is in force and its addresses make up
    // the digest. Of the 32 digits, substr(28) is the last four.
    EXPECT_EQ(rtl::StringToUtf8(GetBakListCachePath(true)),
              env.CommonAppData() + "/Vexa/BkListData/" + digest.substr(0, 4) + digest.substr(28) + ".dat");
}

TEST(BackupList, HtmlMirrorFallsThroughThenFreshCacheServesWithoutNetworkAndStaleCacheWhenMirrorsFail)
{
    // The four answers serve two rounds of mirror A then mirror B: HTML that is not JSON and a
    // scrambled document first, a 404 and a closed connection later.
    Mirrors m(R"({"body":"<html>error</html>"},{"body":)" + quoted(ListDoc) + R"(,"scramble":true},{"status":404,"body":"x"},{"refuse":true})");
    // The locale gives US, the alias makes it EU: the EU hosts come first, then the default ones,
    // with "eu1.example" listed a second time.
    const String expected = u"eu1.example\r\neu2.example\r\nd1.example\r\neu1.example\r\n";
    EXPECT_EQ(GetBakBaseUrlList(0, {}, false), expected);
    EXPECT_EQ(m.server->RequestCount("/myfilelist/list-tsl"), 2);
    // Fresh cache: no request.
    EXPECT_EQ(GetBakBaseUrlList(1, {}, false), u"up.example\r\n");
    EXPECT_EQ(m.server->RequestCount(), 2);
    EXPECT_TRUE(rtl::FileExists(GetBakListCachePath(true)));
    // Stale cache and both mirrors failing (404, then a closed connection): the stale document.
    makeOld(GetBakListCachePath(true), 8);
    EXPECT_EQ(GetBakBaseUrlList(-1, u"goto", false), u"go.example\r\n");
    // Two more requests than before: each mirror is tried once before the stale document is
    // accepted.
    EXPECT_EQ(m.server->RequestCount(), 4);
    // No cache asked for: the network only (which fails now) and then the stale cache.
    EXPECT_EQ(GetBakBaseUrlList(2, {}, true), expected) << "type 2 without \"sso\" gives \"api\"";
}

TEST(BackupList, GzipPlainAndScrambledDocumentsAndTheirLimits)
{
    EXPECT_EQ(BakListTextFromBytes("{\"a\":1}"), u"{\"a\":1}");
    EXPECT_EQ(BakListTextFromBytes("<html></html>"), u"");
    // The scrambled text does not start with "{", which is what sends it through the unscrambling
    // step.
    EXPECT_EQ(BakListTextFromBytes(rtl::StringToUtf8(foundation::ScrambleEncodeA(u"{\"b\":2}"))), u"{\"b\":2}");
    EXPECT_EQ(BakListTextFromBytes(""), u"");
    // A gzip bomb inflating beyond 16 MB gives nothing.
    Mirrors m(R"({"body":)" + quoted(std::string(17 << 20, ' ')) + R"(,"gzip":true},{"body":"{\"api\":{\"default\":[\"z.example\"]}}","gzip":true})");
    // Both calls use the same address, and the script's order decides what they get: first
    // 17825792 blanks against a limit of 16777216 bytes, then a small document that passes.
    EXPECT_EQ(GetBakListFileContent(BakListUrls()[0]), u"");
    EXPECT_EQ(GetBakListFileContent(BakListUrls()[0]), u"{\"api\":{\"default\":[\"z.example\"]}}");
}

TEST(BackupList, HostOrderByCountrySectionAndType)
{
    const auto doc = *packs::JsonParse(R"({"api":{"US":["u1","u2"],"default":["d1","u1"]},"sso":{"default":["s"]},)"
                                       R"("update":{"default":["up"]},"odd":[1],"named":{"FR":["f"],"default":["n"]}})");
    // A country without its own list (FR in "api") or an empty one gives just the default hosts. A
    // named section overrides the type, as "named" does for type 1. A section that is missing or
    // is not an object, like "odd", gives an empty text and does not fall back to "api".
    const struct {
        int type;
        const char16_t* section;
        const char16_t* country;
        const char16_t* hosts;
    } cases[] = {
        {0, u"", u"US", u"u1\r\nu2\r\nd1\r\nu1\r\n"}, {0, u"", u"FR", u"d1\r\nu1\r\n"}, {2, u"", u"US", u"s\r\n"},
        {1, u"", u"US", u"up\r\n"}, {1, u"named", u"FR", u"f\r\nn\r\n"}, {0, u"odd", u"US", u""},
        {0, u"missing", u"US", u""}, {0, u"", u"", u"d1\r\nu1\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(BakListHosts(doc, c.type, c.section, c.country), c.hosts) << c.type;
}

TEST(BackupList, LocaleListAndAliasDecideTheCountry)
{
    ServiceTestEnv env;
    ::setenv("LANG", "en_US.UTF-8", 1);
    // The blank entry is passed over. Without an alias the result keeps the list's own spelling,
    // "us", although the locale says US.
    auto syscfg = *packs::JsonParse(R"({"uselan":[" ", "us"]})");
    EXPECT_EQ(ParserSyscfg(&syscfg), u"us");
    // An aliased result comes back in upper case: "eu" gives EU.
    syscfg = *packs::JsonParse(R"({"uselan":["us"],"alias":{"US":"eu"}})");
    EXPECT_EQ(ParserSyscfg(&syscfg), u"EU");
    // The UI language is tried after the user locale.
    ::setenv("LANGUAGE", "pt_BR:en", 1);
    syscfg = *packs::JsonParse(R"({"uselan":["BR"],"alias":{"br":"latam"}})");
    // The user locale gives US, which is not listed, so BR from LANGUAGE decides. The alias key
    // "br" matches it regardless of case.
    EXPECT_EQ(ParserSyscfg(&syscfg), u"LATAM");
    // A test switch with a two-letter code wins over the lookups.
    env.WriteProgramFile("Testupdate.ini", "[AntiBan]\nLocalTest=1\nCountryCode=JP\n");
    // Here "uselan" is a plain text instead of an array.
    syscfg = *packs::JsonParse(R"({"uselan":"US"})");
    EXPECT_EQ(ParserSyscfg(&syscfg), u"JP");

    const struct {
        const char16_t* name;
        const char16_t* country;
    } names[] = {{u"en_US.UTF-8", u"US"}, {u"pt_br@euro", u"BR"}, {u"C", u""}, {u"de", u""}, {u"sr_RS.UTF-8@latin", u"RS"}};
    // The country is cut out before any codeset or modifier and put in upper case, so "pt_br@euro"
    // gives BR; names without an underscore give an empty text.
    for (const auto& n : names) EXPECT_EQ(LocaleCountryOf(n.name), n.country);
}

TEST(BackupList, TestSwitchReplacesTheDocument)
{
    // The mirror offers a valid document with other hosts, so "local.test" in the result can come
    // only from the local file.
    Mirrors m(R"({"body":)" + quoted(ListDoc) + "}");
    m.env.WriteProgramFile("Testupdate.ini", "[AntiBan]\nLocalTest=1\nCountryCode=XX\n");
    m.env.WriteProgramFile("AntiBan_TestList.json", R"({"api":{"default":["local.test"]}})");
    EXPECT_EQ(GetBakBaseUrlList(0, {}, false), u"local.test\r\n");
    // A switch file writable by others does not count.
    ::chmod((m.env.ProgramFolder() + "Testupdate.ini").c_str(), 0666);
    EXPECT_EQ(ReadTestIni(u"AntiBan", u"LocalTest", u"none"), u"none");
}

TEST(BackupList, StaleRegistryCacheRunsTheLookupAndRewritesTheUserRoot)
{
    Mirrors m("{\"body\":\"x\"}", R"({"method":"GET","path":"/json/","answers":[{"body":"{\"countryCode\":\"DE\"}"}]},)");
    foundation::TRegistry reg;
    reg.SetRootKey(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Vexa", true));
    // Gives the 64 bits of a double as a decimal integer text, the form in which "CCdtid" holds
    // its date-time. For example, 1.0 becomes "4607182418800017408". A plain conversion to an
    // integer would lose the bit pattern.
    auto bitsOf = [](double d) {
        int64_t b;
        std::memcpy(&b, &d, 8);
        return rtl::Utf8ToString(std::to_string(b));
    };
    const double now = foundation::SafeNow();
    reg.WriteString(u"LocalCC", u"FR");
    reg.WriteString(u"CCdtid", bitsOf(now + 6));
    EXPECT_EQ(GetCountryCode(true), u"FR") << "six days ahead counts as fresh";
    // An unreadable stamp voids the cached code even though "LocalCC" still holds FR.
    reg.WriteString(u"CCdtid", u"not a number");
    EXPECT_EQ(ReadCachedCountryCode(), u"");
    // Eight days back is too old, so FR is dropped and the lookup's DE is both returned and
    // stored.
    reg.WriteString(u"CCdtid", bitsOf(now - 8));
    EXPECT_EQ(GetCountryCode(true), u"DE");
    EXPECT_EQ(m.server->RequestCount("/json/"), 1);
    EXPECT_EQ(reg.ReadString(u"LocalCC"), u"DE");
    EXPECT_EQ(ReadCachedCountryCode(), u"DE");
    // Lookup B when A has no answer.
    Mirrors b("{\"body\":\"x\"}", R"({"method":"GET","path":"/json/","answers":[{"status":404,"body":"{}"}]},)"
                                 R"({"method":"GET","path":"/","answers":[{"body":"{\"country\":\"IT\"}"}]},)");
    // Both lookups are on one server and differ by path: "/json/" fails with 404, then "/" answers
    // with the code under "country" rather than "countryCode".
    EXPECT_EQ(GetCountryCodeByIP({}), u"IT");
}

TEST(BackupList, ReachabilityTest)
{
    // Needed before the requests, because it names the test CA file in the network settings.
    ServiceTestEnv env;
    HttpsTestServer server(R"({"routes":[{"path":"/missing","answers":[{"status":404}]},{"path":"/broken","answers":[{"status":500}]},)"
                           R"({"path":"/ok","answers":[{"body":"fine"}]}]})");
    EXPECT_EQ(DoTestAURL(rtl::Utf8ToString(server.Url("/ok")), 5), 0);
    EXPECT_EQ(DoTestAURL(rtl::Utf8ToString(server.Url("/broken")), 5), 0) << "only 4xx and client errors count";
    // The mask keeps the low half, where the HTTP status is.
    EXPECT_EQ(DoTestAURL(rtl::Utf8ToString(server.Url("/missing")), 5) & 0xffffffff, 404);
    // A scheme-less address is plain HTTP to the same port.
    EXPECT_EQ(DoTestAURL(rtl::Utf8ToString(server.HostAndPort() + "/ok"), 5), 0);
    // A failed connection shows in the high half, hence the shift by 32.
    const int64_t refused = DoTestAURL(u"https://127.0.0.1:1/", 5);
    EXPECT_NE(refused >> 32, 0);
    // The route itself would answer normally, so the error can come only from the certificate
    // check.
    for (auto kind : {testsupport::ServerKind::SelfSigned, testsupport::ServerKind::WrongHost}) {
        HttpsTestServer bad(R"({"routes":[{"path":"/ok","answers":[{"body":"fine"}]}]})", kind);
        EXPECT_NE(DoTestAURL(rtl::Utf8ToString(bad.Url("/ok")), 5) >> 32, 0);
    }
}

TEST(BackupList, UnwritableCommonFolderSendsTheCacheToTheUserFolder)
{
    // Root is not bound by the folder's permission bits, so the fallback would not take place.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    ServiceTestEnv env;
    // The cache file name is derived from the list addresses, so they are set before any cache
    // call.
    SetBakListUrls({u"https://x.example/l"});
    ::chmod(env.CommonAppData().c_str(), 0555);
    SaveBakListCache(u"{\"api\":{}}");
    EXPECT_FALSE(rtl::FileExists(GetBakListCachePath(true)));
    EXPECT_TRUE(rtl::FileExists(GetBakListCachePath(false)));
    EXPECT_EQ(LoadBakListCache(true), u"{\"api\":{}}");
    // Day 40000 falls in July 2009, so a file just written lies well above it. The added slash
    // checks that a trailing delimiter is ignored.
    EXPECT_GT(GetFileTimeAsDateTime(GetBakListCachePath(false) + u"/", 1), 40000.0);
    EXPECT_EQ(GetFileTimeAsDateTime(u"/no/such/file", 1), 0.0);
}
