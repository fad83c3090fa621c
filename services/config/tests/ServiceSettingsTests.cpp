/*
 * Checks the settings through real files: a deployment file named by an environment variable, and
 * switch files in a temporary program folder. The settings are reloaded after each change of the
 * deployment file, while switch files are examined anew at each call. The helper objects undo the
 * variable and delete the folder when a test ends.
 */
#include "services/config/ServiceSettings.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace services;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a literal.
        char pattern[] = "/tmp/tsl-svc-config-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Puts one deployment file in force for the lifetime of the object. The reload must follow the
// change of the variable, both on entry and on exit.
struct DeploymentFile {
    explicit DeploymentFile(const std::string& path)
    {
        ::setenv("TSL_DEPLOYMENT_INI", path.c_str(), 1);
        foundation::ReloadDeploymentSettings();
    }
    ~DeploymentFile()
    {
        ::unsetenv("TSL_DEPLOYMENT_INI");
        foundation::ReloadDeploymentSettings();
    }
};

} // namespace

TEST(ServiceSettings, ShippedValuesNeverResolveAndHaveTheKeyForms)
{
    const TServiceSettings d = DefaultServiceSettings();
    for (const auto* h : {&d.MirrorHostA, &d.MirrorHostB, &d.IpLookupHostA, &d.IpLookupHostB, &d.ApiHost, &d.SsoHost,
                          &d.TestApiHost, &d.TestSsoHost, &d.LinkHost, &d.LinkHostAR})
        EXPECT_TRUE(rtl::EndsStr(u".vexa.invalid", *h)) << rtl::StringToUtf8(*h);
    EXPECT_EQ(d.BodyKey.size(), 32u);
    EXPECT_EQ(d.RefreshKey.size(), 16u);
    EXPECT_EQ(d.AccountFileKey.size(), 38u);
}

TEST(ServiceSettings, WellFormedValuesAreTakenMalformedOnesGiveTheShippedValue)
{
    TempDir dir;
    const std::string ini = dir.path + "/Deployment.ini";
    // Three values are malformed: a host with a path, a host with a blank, and a key of 5
    // characters where 16 are needed. Each must fall back without affecting its well-formed
    // neighbours.
    writeFile(ini, "[Services]\nApiHost=api.example:8443\nSsoHost=sso.example/evil\nMirrorHostA=a b\n"
                   "BodyKey=0123456789abcdefABCDEF0123456789\nRefreshKey=short\n"
                   "AccountFileKey={01234567-89AB-CDEF-0123-456789ABCDEF}\n");
    // Declared after the folder, so the settings are released before the file is deleted.
    DeploymentFile use(ini);
    const TServiceSettings s = ServiceSettings();
    const TServiceSettings d = DefaultServiceSettings();
    EXPECT_EQ(s.ApiHost, u"api.example:8443");
    EXPECT_EQ(s.SsoHost, d.SsoHost);
    EXPECT_EQ(s.MirrorHostA, d.MirrorHostA);
    EXPECT_EQ(s.BodyKey, "0123456789abcdefABCDEF0123456789");
    EXPECT_EQ(s.RefreshKey, d.RefreshKey);
    EXPECT_EQ(s.AccountFileKey, u"{01234567-89AB-CDEF-0123-456789ABCDEF}");

    // Differs from the accepted value only in the lower-case "ab".
    writeFile(ini, "[Services]\nAccountFileKey={01234567-89ab-CDEF-0123-456789ABCDEF}\n");
    foundation::ReloadDeploymentSettings();
    EXPECT_EQ(ServiceSettings().AccountFileKey, d.AccountFileKey);
}

TEST(ServiceSettings, SwitchFilesCountOnlyAsPrivateRegularFiles)
{
    TempDir dir;
    // Passed without a trailing delimiter, which the setter adds.
    SetServicesProgramFolder(rtl::Utf8ToString(dir.path));
    const std::string file = dir.path + "/TestAPI.ini";
    EXPECT_FALSE(IsServiceTestMode());
    // An empty file is enough, as only its presence and attributes count. Its mode is then set
    // explicitly, because the umask decides the mode of a new file.
    writeFile(file, "");
    ::chmod(file.c_str(), 0644);
    EXPECT_TRUE(IsServiceTestMode());
    ::chmod(file.c_str(), 0666);
    EXPECT_FALSE(IsServiceTestMode()) << "writable by others";
    ::chmod(file.c_str(), 0664);
    EXPECT_FALSE(IsServiceTestMode()) << "writable by the group";
    // The name must be free before a link or folder can take it.
    fs::remove(file);
    writeFile(dir.path + "/real.ini", "");
    ::chmod((dir.path + "/real.ini").c_str(), 0644);
    fs::create_symlink(dir.path + "/real.ini", file);
    EXPECT_FALSE(IsServiceTestMode()) << "a link";
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(IsServiceTestMode()) << "a folder";
    fs::remove(file);

    writeFile(dir.path + "/Testupdate.ini", "[AntiBan]\n");
    ::chmod((dir.path + "/Testupdate.ini").c_str(), 0600);
    EXPECT_EQ(FindSwitchFile(u"Testupdate.ini"), rtl::Utf8ToString(dir.path + "/Testupdate.ini"));
    // Restores the program's own folder for the tests that follow.
    SetServicesProgramFolder({});
}
