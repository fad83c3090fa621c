#pragma once
// Our zip pack: packs the files of a folder tree into a zip archive on libzip. The caller names
// the archive, the root folder and the file masks; entries are stored with paths relative to the
// root ("/" between folders), optionally with an entry for each folder, deflated at the chosen
// level, and optionally encrypted with a password (the traditional zip encryption, which every
// zip reader understands).

#include "platform/rtl/String.h"

#include <functional>
#include <vector>

namespace packs {

class TZipPack {
public:
    rtl::String ZipName;                 // the archive to write (see Zip)
    rtl::String RootDir;                 // the folder whose files are packed
    std::vector<rtl::String> FilesList;  // masks of file names ("*.txt"); empty or "*.*" = every file
    bool Recurse = false;                // descend into sub-folders
    bool AddDirNames = false;            // store an entry for each sub-folder ("Attachments/")
    int PackLevel = 6;                   // deflate level 0..9
    rtl::String Password;                // empty = no encryption

    // Writes the archive into ZipName in place: an existing regular file of this user keeps its
    // inode and access rights (so a file the caller reserved cannot be swapped for another under
    // that name), a missing one is created with owner-only access, and anything else (a link,
    // another user's file) is refused. Returns the number of files packed; 0 when nothing matched
    // (the file is left as it was, none is created), -1 on failure (LastError tells why; no
    // partial archive is left behind: a given file is emptied, a created one removed). A file that
    // is no longer the regular file that was listed when it is packed (swapped for a link or for
    // another file) is left out and not counted.
    int Zip();
    const rtl::String& LastError() const { return m_lastError; }

private:
    rtl::String m_lastError;
};

// Test seam: called between listing the tree and packing it (nothing by default).
void SetZipAfterListingHookForTests(std::function<void()> hook);

} // namespace packs
