// The shared object as its users load it: by file name, each entry point resolved by name.
#include "platform/closed/lumapak/LumapakApi.h"
#include "platform/closed/lumapak/testing/ZipWriter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// RTLD_NOW binds the library's undefined functions at load time, so a missing one fails the load
// and leaves the handle null instead of surfacing in a later call. RTLD_LOCAL keeps its symbols
// out of the global lookup, which leaves entry() as the way to reach them.
struct Library {
    void* handle = ::dlopen(LUMAPAK_DLL, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle) ::dlclose(handle);
    }
    // T is the function pointer type to cast to; a name the library does not export comes back as
    // null.
    template <typename T>
    T entry(const char* name) const
    {
        return reinterpret_cast<T>(::dlsym(handle, name));
    }
};

} // namespace

TEST(LumapakLibrary, ExportsTheEightEntryPointsAndServesAZipPackage)
{
    ASSERT_EQ(fs::path(LUMAPAK_DLL).filename(), "lumapak.dll");
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    auto doRegister = lib.entry<TWebUIResourceRegister>("WebUIResourceRegister");
    auto doUnregister = lib.entry<TWebUIResourceUnregister>("WebUIResourceUnregister");
    auto data = lib.entry<TWebUIResourceData>("WebUIResourceData");
    auto enumerate = lib.entry<TWebUIResourceEnum>("WebUIResourceEnum");
    auto create = lib.entry<TQStringCreate>("QStringCreate");
    auto get = lib.entry<TQStringGet>("QStringGet");
    auto set = lib.entry<TQStringSet>("QStringSet");
    auto close = lib.entry<TQStringClose>("QStringClose");
    ASSERT_TRUE(doRegister && doUnregister && data && enumerate && create && get && set && close);

    // mkdtemp overwrites the six X in place, hence the writable string.
    std::string t = (fs::temp_directory_path() / "lumapak-lib-XXXXXX").string();
    const fs::path root = ::mkdtemp(t.data());
    ASSERT_TRUE(closed::testing::WriteZip((root / "pub.dll").string(), {{"a/b.txt", "hello"}, {"c.ini", "x"}}));
    doRegister((root / "pub.dll").u16string().c_str());

    // A null buffer asks for the size alone; in the second call the same variable passes the
    // capacity, 5, in.
    uint32_t size = 0;
    data(u":/pub/a/b.txt", nullptr, &size);
    ASSERT_EQ(size, 5u);
    char buffer[5] = {};
    data(u":/pub/a/b.txt", buffer, &size);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    data(nullptr, nullptr, nullptr); // harmless

    // The caller owns both handles and must close them.
    TLumapakString dirs = create(), files = create();
    enumerate(u":/pub/", dirs, files);
    // Each name is followed by "|", the last one included.
    EXPECT_EQ(std::u16string(get(dirs)), u"a|");
    EXPECT_EQ(std::u16string(get(files)), u"c.ini|");
    set(dirs, u"changed");
    EXPECT_EQ(std::u16string(get(dirs)), u"changed");
    close(dirs);
    close(files);
    close(files); // a stale handle does nothing
    EXPECT_EQ(get(files), nullptr);

    // Registered as pub.dll and removed as pub.rcc: the extension does not tell packages apart.
    doUnregister((root / "pub.rcc").u16string().c_str());
    // A non-zero start proves that the call writes 0 for an absent resource.
    size = 7;
    data(u":/pub/a/b.txt", nullptr, &size);
    EXPECT_EQ(size, 0u);
    fs::remove_all(root);
}
