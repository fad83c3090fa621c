#pragma once
// File and folder helpers of the feedback send: a recursive lister with an extension filter, a
// silent delete of a folder tree, random names of letters and digits, and the private work folder
// and archive file that a send creates in the (possibly shared) temporary folder.
//
// The work folder and the archive sit in $TMPDIR, which on Linux is often the shared /tmp. Other
// local users could pre-create the name or plant a link there and so receive or redirect the
// user's debug data and attachments. CreatePrivateWorkFolder and CreatePrivateFile therefore
// create their entry exclusively (never reusing an existing folder, file or link) with owner-only
// access.

#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"

namespace foundation {

// Kinds of ListFolderFiles.
constexpr int lfFiles = 0;           // files only
constexpr int lfFolders = 1;         // folders only, "Path/name"
constexpr int lfFilesAndFolders = 3; // files and folders, folders as "Path/name/"

// Appends the matching entries of Path to List, in the order the file system returns them.
//  - Filter: extensions joined by "|", compared without case; leading "*" are dropped, so
//    "*.png|*.jpg" means ".png" and ".jpg". Empty: every file passes. Folders are never filtered.
//  - Recurse: list sub-folders too; below the top ".svn" and ".git" are always skipped, at the
//    top only when SkipVcs is set.
//  - Other Kind values list nothing but still recurse.
// Links to folders are listed like folders but never entered (no cycles, no escape from Path).
// A path that cannot be listed adds nothing.
void ListFolderFiles(const rtl::String& Path, rtl::TStrings& List, int Kind, const rtl::String& Filter,
                     bool Recurse, bool SkipVcs);

// Deletes a folder and everything in it without asking; links inside are removed, never
// followed. True when the folder existed and all of it is gone; a missing folder gives False.
bool DeleteFolderTree(const rtl::String& Path);

// Count characters from [0-9A-Za-z]; the first one is a letter unless DigitFirst is set. Seeded
// from the clock: good for names, not for secrets.
rtl::String RandomAlphaNumString(int Count, bool DigitFirst);

// Creates Parent + Prefix + 8 random letters and digits as a new folder with owner-only access
// (0700), retrying with another name when the name is taken by anything (folder, file or link).
// Missing parent folders are created. Gives the folder's path without trailing delimiter, or an
// empty text when no folder could be created.
rtl::String CreatePrivateWorkFolder(const rtl::String& Parent, const rtl::String& Prefix);

// Creates a new, empty file with owner-only access (0600); fails when anything already has that
// name (a link is never followed). True when the file was created; it is closed again.
bool CreatePrivateFile(const rtl::String& Path);

} // namespace foundation
