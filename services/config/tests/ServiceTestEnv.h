#pragma once
// Test support of the service client: a private folder tree that every folder, the registry
// store, the deployment settings and the program's folder point into, so a test reaches only the
// test server it starts and leaves nothing behind.

#include <map>
#include <string>

namespace testsupport {

class ServiceTestEnv {
public:
    ServiceTestEnv();
    ~ServiceTestEnv();
    ServiceTestEnv(const ServiceTestEnv&) = delete;
    ServiceTestEnv& operator=(const ServiceTestEnv&) = delete;

    // Writes the deployment settings: [Services] values, the test CA as [Network] CaFile.
    void SetServices(const std::map<std::string, std::string>& values);
    // A file (and its folders) below the program's folder.
    void WriteProgramFile(const std::string& name, const std::string& text);
    void RemoveProgramFile(const std::string& name);

    const std::string& Root() const { return m_root; }
    std::string ProgramFolder() const { return m_root + "/program/"; }
    std::string UserDataFolder() const; // the product's per-user data folder
    std::string CommonAppData() const { return m_root + "/common"; }
    std::string RoamingAppData() const { return m_root + "/config"; }

private:
    std::string m_root;
    std::map<std::string, std::string> m_saved;
};

// What a shell command writes to its standard output when `input` is its standard input.
std::string CommandOutput(const std::string& command, const std::string& input);
// The lower-case MD5 digest of the bytes, as the md5sum command gives it.
std::string Md5sum(const std::string& bytes);

// The whole text of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);

} // namespace testsupport
