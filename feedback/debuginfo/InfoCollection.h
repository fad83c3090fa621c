#pragma once
// The debug information that goes along with a feedback: text reports that the maker's
// debug-information library "Kestrin.dll" writes about the product's state, and the files that the
// product's update settings ("Update/Update.ini", section "Bugreport") name, each cut to its
// configured size; and the packing of the work folder into one zip archive.

#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <vector>

namespace feedback {

class TInfoCollection : public rtl::TObject {
public:
    // `programFolder` (with trailing delimiter) is where the library and "Update/Update.ini" are.
    explicit TInfoCollection(rtl::String programFolder = rtl::ExeFolder());

    // Loads "Kestrin.dll" from the program's folder when it is there (it stays loaded for the rest
    // of the process) and reads the limits. The settings always come from the program folder's
    // "Update/Update.ini"; `aPath` is that same path and is not used otherwise.
    void LoadConfig(const rtl::String& aPath);
    // Has the library write each report whose limit is above 0 into szDir and keeps the last
    // limit x 1024 bytes of it. Errors are swallowed.
    void GatherKestrinInfo(const rtl::String& szDir);
    // Copies each file of "vexaFiles" that has a size above 0 in "vexaFiles_Size" into szDir and
    // keeps its last size x 1024 bytes. Files that do not exist or lie outside the folder their
    // macro names are skipped; errors are swallowed.
    void GatherFilesFromConfig(const rtl::String& szDir);

    // The settings as read (kilobytes).
    rtl::String FKestrinLib;
    void* FhKestrinLib = nullptr;
    int FLimitZipFileSize = 5120;
    int FLimitBugreportSize = 0;
    int FLimitBugreportNewSize = 0;
    int FLimitDebugInfoSize = 0;
    int FLimitUninstallInfoSize = 0;
    int FLimitDnsGetInfoSize = 0;
    int FLimitFilesInfoSize = 0;
    int FLimitTaskInfoSize = 0;
    int FLimitSystemInfoSize = 0;
    int FPageFileSize = 100;
    rtl::String FGatherFiles;
    rtl::String FLimitGatherFilesSize;

private:
    rtl::String m_programFolder;
};

// Cuts a file to its last Count bytes (nothing when it is missing or not longer). The cut file is
// written beside the original and renamed over it, so a failure leaves the file whole.
void KeepFileTail(const rtl::String& Path, int64_t Count);

// The path of a configured file: "%AppData%", "%ProgramData%" or "%LocalAppData%" at its start
// (any case) name the roaming, all-users or local application-data folder, anything else is taken
// from the program's folder; "\" becomes "/". Empty when the result lies outside that folder
// ("..", or a link that leads out).
rtl::String ExpandGatherPath(const rtl::String& Path, const rtl::String& programFolder = rtl::ExeFolder());

// Packs Folder (sub-folders included, paths relative to it, an entry per folder, deflate level 9,
// encrypted when Password is given) into ZipFile, whose folder is created when missing. FileList
// holds masks of the files to pack; none means every file. Returns the number of files packed
// (0 or less: nothing packed).
int ZipFolder(const rtl::String& Folder, const rtl::String& ZipFile, const rtl::String& Password,
              const std::vector<rtl::String>& FileList = {});

} // namespace feedback
