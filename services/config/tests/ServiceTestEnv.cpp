/*
 * Gives a test its own home, data, registry, temporary and program folders under one temporary
 * root, and puts the process back as it was afterwards. The constructor saves and clears the
 * variables, points them into the root and writes a first deployment file; the destructor reverses
 * this and deletes the root. Since environment variables and the program folder belong to the
 * whole process, nested environments must end in the reverse order of their creation. The free
 * functions at the end run commands and read files for the tests.
 */
#include "services/config/tests/ServiceTestEnv.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "platform/win/registry/Registry.h"
#include "services/config/ServiceSettings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Each variable listed here is cleared and later restored, so one that a test changes must be in
// this list or its value stays behind.
const char* const variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TSL_COMMON_APPDATA",
                                 "TSL_REGISTRY_DIR", "TSL_REGISTRY_MACHINE_DIR", "TSL_DEPLOYMENT_INI", "TMPDIR",
                                 "LANG", "LC_ALL", "LANGUAGE", "LC_MESSAGES", "XDG_PICTURES_DIR"};

} // namespace

ServiceTestEnv::ServiceTestEnv()
{
    char pattern[] = "/tmp/tsl-svc-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_root = pattern;
    for (const char* v : variables) {
        const char* old = std::getenv(v);
        // The "=" in front tells a variable that was set but empty ("=") from one that was not set
        // at all (an empty text).
        m_saved[v] = old ? std::string(1, '=') + old : std::string();
        ::unsetenv(v);
    }
    for (const char* d : {"/home", "/config", "/data", "/cache", "/common", "/registry", "/machine", "/tmp", "/program"})
        fs::create_directories(m_root + d);
    ::setenv("HOME", (m_root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
    ::setenv("TSL_COMMON_APPDATA", (m_root + "/common").c_str(), 1);
    ::setenv("TSL_REGISTRY_DIR", (m_root + "/registry").c_str(), 1);
    ::setenv("TSL_REGISTRY_MACHINE_DIR", (m_root + "/machine").c_str(), 1);
    ::setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // Closes hives opened under the previous folders, so that later registry access uses the new
    // ones.
    win::RegCloseHives();
    services::SetServicesProgramFolder(rtl::Utf8ToString(ProgramFolder()));
    // Even without service values this writes a deployment file, as the test CA must be named in
    // it.
    SetServices({});
}

ServiceTestEnv::~ServiceTestEnv()
{
    services::SetServicesProgramFolder({});
    win::RegCloseHives(); // the hives of this tree go with it
    for (const auto& [name, value] : m_saved) {
        // The +1 skips the "=" put in front when the value was saved.
        if (value.empty()) ::unsetenv(name.c_str());
        else ::setenv(name.c_str(), value.c_str() + 1, 1);
    }
    // Follows the restoring of the variables, because TSL_DEPLOYMENT_INI among them decides which
    // file is read.
    foundation::ReloadDeploymentSettings();
    std::error_code ec;
    // A test may have left this folder read-only, which would keep its contents from being
    // deleted. The error code keeps the destructor from throwing.
    fs::permissions(m_root + "/common", fs::perms::owner_all, ec);
    fs::remove_all(m_root, ec);
}

// Writes the whole file anew: values of an earlier call that are not passed again are gone.
void ServiceTestEnv::SetServices(const std::map<std::string, std::string>& values)
{
    std::string text = "[Network]\nCaFile=" + Certificates().caFile + "\n[Services]\n";
    for (const auto& [k, v] : values) text += k + "=" + v + "\n";
    WriteTextFile(m_root + "/Deployment.ini", text);
    ::setenv("TSL_DEPLOYMENT_INI", (m_root + "/Deployment.ini").c_str(), 1);
    foundation::ReloadDeploymentSettings();
}

void ServiceTestEnv::WriteProgramFile(const std::string& name, const std::string& text)
{
    // The parent folder is created too, so the name may contain subfolders. The mode is fixed at
    // 0644 because a switch file writable by group or others would not count.
    const std::string path = ProgramFolder() + name;
    fs::create_directories(fs::path(path).parent_path());
    WriteTextFile(path, text);
    ::chmod(path.c_str(), 0644);
}

void ServiceTestEnv::RemoveProgramFile(const std::string& name) { fs::remove(ProgramFolder() + name); }

std::string ServiceTestEnv::UserDataFolder() const { return m_root + "/data/Vexa Tessaly/"; }

// popen gives a pipe in one direction only, so the input goes through a temporary file that the
// shell redirects. The result is empty when the file or the process cannot be created.
std::string CommandOutput(const std::string& command, const std::string& input)
{
    char pattern[] = "/tmp/tsl-svc-cmd-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return {};
    ::close(fd);
    WriteTextFile(pattern, input);
    std::string out;
    if (FILE* p = ::popen((command + " < " + pattern).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    fs::remove(pattern);
    return out;
}

// md5sum prints the 32 hex digits first and a file name after them.
std::string Md5sum(const std::string& bytes) { return CommandOutput("md5sum", bytes).substr(0, 32); }

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace testsupport
