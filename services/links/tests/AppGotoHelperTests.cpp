/*
 * Checks which link base is chosen and how the address is put together, against a local HTTPS
 * server whose request counts show what was asked. The fixture gives each test its own folders,
 * settings and server, and empties the process-wide link state before and after it.
 */
#include "services/links/AppGotoHelper.h"

#include "foundation/http/tests/HttpsTestServer.h"
#include "foundation/registry/RegistryClass.h"
#include "services/config/tests/ServiceTestEnv.h"

#include <gtest/gtest.h>

using namespace services;
using rtl::String;
using testsupport::HttpsTestServer;
using testsupport::ServiceTestEnv;

namespace {

// env is declared first, so it outlives the server; the destructor body empties the link state
// while both still exist.
struct LinkFixture {
    ServiceTestEnv env;
    std::unique_ptr<HttpsTestServer> server;
    String host;
    explicit LinkFixture(const std::string& routes)
    {
        server = std::make_unique<HttpsTestServer>(R"({"routes":[)" + routes + "]}");
        host = rtl::Utf8ToString(server->HostAndPort());
        env.SetServices({{"LinkHost", server->HostAndPort()}, {"LinkHostAR", "ar.example"}, {"MirrorHostA", server->HostAndPort()},
                         {"MirrorHostB", server->HostAndPort()}});
        DoneAppGoto();
    }
    ~LinkFixture() { DoneAppGoto(); }
};

} // namespace

TEST(AppGoto, AvailableServiceGivesTheDefaultBaseAndTheAddressIsComposed)
{
    // The upper-case answer also checks that the comparison ignores case.
    LinkFixture f(R"({"path":"/online","answers":[{"body":"TRUE"}]})");
    EXPECT_EQ(TAppGotoHelper::AppGotoAddress(u"privacy", {}),
              u"https://" + f.host + u"/appgoto?name=tsl&ver=4.0.0.0&lan=&to=privacy");
    EXPECT_EQ(f.server->RequestCount("/myfilelist/list-tsl"), 0) << "no backup list read";
    EXPECT_EQ(f.server->RequestCount("/online"), 1);
    TAppGotoHelper::GetAppGotoLink();
    EXPECT_EQ(f.server->RequestCount("/online"), 1) << "chosen once per process";
}

TEST(AppGoto, UnavailableServiceTriesTheGotoHostsThenKeepsTheDefault)
{
    LinkFixture f(R"({"path":"/online","answers":[{"body":"false"}]},{"path":"/myfilelist/list-tsl","answers":[{"body":"{\"goto\":{\"default\":[\"127.0.0.1:1\"]}}"}]})");
    EXPECT_EQ(TAppGotoHelper::GetAppGotoLink(), u"https://" + f.host + u"/appgoto?");
    EXPECT_EQ(f.server->RequestCount("/myfilelist/list-tsl"), 1);
}

TEST(AppGoto, ArabicBaseAndAffiliateParameter)
{
    LinkFixture f(R"({"path":"/online","answers":[{"body":"true"}]})");
    f.env.WriteProgramFile("Lang.dat", "[CusLan]\nName=AR\n");
    f.env.WriteProgramFile("Update/Update.ini", "[Link]\nGotoLink_AR=javascript:alert(1)\n");
    EXPECT_EQ(TAppGotoHelper::GetAppGotoLink(), u"https://ar.example/appgoto?") << "only web addresses count";
    // Without this reset the stored base would hide the changed Update.ini.
    DoneAppGoto();
    f.env.WriteProgramFile("Update/Update.ini", "[Link]\nGotoLink_AR=https://ar.link.example/appgoto?\n");
    EXPECT_EQ(TAppGotoHelper::GetAppGotoLink(), u"https://ar.link.example/appgoto?");
    EXPECT_EQ(TAppGotoHelper::GetAppGotoLink(), u"https://ar.link.example/appgoto?");
    EXPECT_EQ(f.server->RequestCount(), 0);

    foundation::TRegistry reg;
    reg.SetRootKey(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Vexa Tessaly", true));
    // The affiliate values are still unread here, because GetAppGotoLink does not load them.
    reg.WriteInteger(u"aff", 1);
    reg.WriteString(u"aff_param", u"x=y");
    EXPECT_TRUE(rtl::EndsStr(u"&lan=AR&to=feedback&os=110&x=y", TAppGotoHelper::AppGotoAddress(u"feedback", u"&os=110")));
    DoneAppGoto();
    // "01" is not the text "1", so aff_param is left out although it is still in the registry.
    reg.WriteString(u"aff", u"01");
    EXPECT_TRUE(rtl::EndsStr(u"&to=privacy", TAppGotoHelper::AppGotoAddress(u"privacy", {})));
}
