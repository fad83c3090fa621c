#pragma once
// How face names become font files. A face is looked up, in this order, in the explicit file
// table (RegisterFontFile: tests pin their fonts here so metrics stay stable), in the alias table
// (the platform's faces such as "Segoe UI", "Tahoma", "Microsoft YaHei", "Arial" to faces that are
// installed), and through fontconfig, which always answers with some installed face.

#include "platform/rtl/String.h"

#include <string>
#include <vector>

namespace win {

// Font file for (face, bold, italic); later calls replace earlier ones. An empty path removes it.
void RegisterFontFile(const rtl::String& face, bool bold, bool italic, const std::string& path);
// The installed family that stands for a face (case-insensitive), e.g. "Arial" -> "Liberation Sans".
void SetFontAlias(const rtl::String& face, const rtl::String& family);
// The file the layer uses for a face; empty when nothing at all could be found.
std::string ResolveFontFile(const rtl::String& face, int weight, bool italic);
// Starts reading fontconfig's configuration and font caches on a thread of its own, so that a
// program's start goes on meanwhile; the first text waits for it (it takes some milliseconds).
// The faces named (at regular weight) are then looked up there too, as their first font would
// look them up: the fonts made of them find the file known. Nothing else changes.
void PrepareFontEngine(std::vector<rtl::String> faces = {});

} // namespace win
