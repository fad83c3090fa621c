// The desktop wallpaper picture of the settings model, and the model's process-wide lifetime.

#include "CommonLib/QvControl/png/PngImage.h"
#include "foundation/settings/SettingsData.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/rtl/SysUtils.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>
#include <mutex>

namespace foundation {

qv::TPngImage* WallpaperPng = nullptr;

namespace {

std::mutex g_providerLock;
std::function<String()> g_wallpaperPath;

// Pictures larger than this are not decoded (a desktop picture is far smaller).
constexpr unsigned maxJpegSide = 16384;

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void releaseWallpaper()
{
    if (WallpaperPng) WallpaperPng->Free();
    WallpaperPng = nullptr;
}

// Decodes a JPEG file into a new 24-bit picture; nil on any failure. Kept free of C++ objects
// with destructors between setjmp and the decoder calls.
qv::TPngImage* decodeJpeg(FILE* file)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    qv::TPngImage* volatile picture = nullptr;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (picture) picture->Free();
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > maxJpegSide ||
        info.output_height > maxJpegSide || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    picture = qv::TPngImage::CreateBlank(2 /* truecolour */, 8, int(info.output_width), int(info.output_height));
    while (info.output_scanline < info.output_height) {
        const int row = int(info.output_scanline);
        uint8_t* line = picture->GetScanline(row);
        JSAMPROW rows[1] = {line};
        jpeg_read_scanlines(&info, rows, 1);
        // The picture keeps its 24-bit rows in B, G, R order.
        for (unsigned x = 0; x < info.output_width; ++x) std::swap(line[3 * x], line[3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

} // namespace

qv::TPngImage* LoadJpegAsPng(const String& fileName)
{
    try {
        if (IsPngFile(fileName)) {
            auto* png = new qv::TPngImage();
            try {
                png->LoadFromFile(fileName);
            } catch (...) {
                png->Free();
                return nullptr;
            }
            return png;
        }
        FILE* file = std::fopen(rtl::ToSysPath(fileName).c_str(), "rb");
        if (!file) return nullptr;
        qv::TPngImage* picture = decodeJpeg(file);
        std::fclose(file);
        return picture;
    } catch (...) {
        return nullptr;
    }
}

void SetWallpaperPathProvider(std::function<String()> provider)
{
    std::lock_guard guard(g_providerLock);
    g_wallpaperPath = std::move(provider);
}

void GetDeskTopWallPaperPng()
{
    try {
        std::function<String()> provider;
        {
            std::lock_guard guard(g_providerLock);
            provider = g_wallpaperPath;
        }
        String path = provider ? provider() : String();
        rtl::OutputDebugString(u"GetDeskTopWallPaperPng " + path);
        if (path.empty()) return;

        // Keep a copy of the wallpaper in the temporary folder, and use it once the original is gone.
        const String backup = GetTempFolder() + rtl::ExtractFileName(path);
        if (rtl::FileExists(path)) {
            if (!rtl::FileExists(backup)) {
                std::error_code ec;
                std::filesystem::copy_file(rtl::ToSysPath(path), rtl::ToSysPath(backup), ec);
            }
        } else {
            path = backup;
        }
        if (!rtl::FileExists(path)) {
            releaseWallpaper();
            return;
        }
        // JPEG by its name, PNG by its signature whatever its name; other files are tried as both.
        qv::TPngImage* picture = LoadJpegAsPng(path);
        if (!picture) return;
        releaseWallpaper();
        WallpaperPng = picture;
    } catch (...) {
        releaseWallpaper();
    }
}

void FreeSettingsData()
{
    delete SettingsData;
    SettingsData = nullptr;
    releaseWallpaper();
}

} // namespace foundation
