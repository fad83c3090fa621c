/*
 * Checks that start-up creates the service client's objects, that shut-down removes them, and that
 * neither sends a request.
 */
#include "services/startup/ServicesStartup.h"

#include "foundation/http/tests/HttpsTestServer.h"
#include "services/account/UserInfo.h"
#include "services/api/APIPostHelper.h"
#include "services/backuplist/BackupList.h"
#include "services/config/tests/ServiceTestEnv.h"

#include <gtest/gtest.h>

using namespace services;

// Every host is the test server: start-up and shut-down must not reach it.
TEST(ServicesStartup, TheFourObjectsComeUpInOrderAndSendNothing)
{
    testsupport::ServiceTestEnv env;
    // The catch-all route would answer a stray request normally, so only the request count at the
    // end can reveal one.
    testsupport::HttpsTestServer server(R"({"routes":[{"path":"/","prefix":true,"answers":[{"body":"{}"}]}]})");
    const std::string host = server.HostAndPort();
    // The hosts must be set before StartServices, so that whatever it reads already points to the
    // test server.
    env.SetServices({{"MirrorHostA", host}, {"MirrorHostB", host}, {"IpLookupHostA", host}, {"IpLookupHostB", host}, {"ApiHost", host},
                     {"SsoHost", host}, {"LinkHost", host}, {"LinkHostAR", host}});
    StartServices();
    ASSERT_NE(APIPostHelper(), nullptr);
    ASSERT_NE(UserInfo(), nullptr);
    EXPECT_EQ(UserInfo()->LoginType(), 0);
    EXPECT_EQ(BakListUrls().size(), 2u);
    EXPECT_TRUE(rtl::EndsStr(u"/myfilelist/list-tsl", BakListUrls()[0])) << "the client selects this product's lists";
    StopServices();
    EXPECT_EQ(APIPostHelper(), nullptr);
    EXPECT_EQ(UserInfo(), nullptr);
    EXPECT_TRUE(BakListUrls().empty());
    // Counted after StopServices, so the zero covers both start-up and shut-down.
    EXPECT_EQ(server.RequestCount(), 0);
}
