#pragma once
// The skin packer: reads picture descriptions (a small text format, below), draws every picture
// with cairo at a given scale, and writes skin packages as zip containers whose members are
// sorted by name and carry one fixed time, so the same descriptions always give the same bytes.
//
// Description format (one statement a line; a line beginning with "#" and anything after " # " are comments; numbers in unscaled pixels,
// fractions allowed; colours "#RRGGBB" or "#RRGGBBAA"):
//   package FILE INIDIR SCALE   a package: FILE below the output folder, the ini texts of INIDIR
//                               (below the description's folder; every *.ini), and the pictures
//                               drawn at SCALE (0: no pictures)
//   picture NAME W H [margins L T R B]
//     ... drawing steps ...
//   end
//   alias NAME OTHER            NAME is the same picture as OTHER
// Drawing steps (a path is built, then painted; the next path step after a paint starts anew):
//   rect X Y W H | rrect X Y W H R | circle CX CY R
//   move X Y | line X Y | curve X1 Y1 X2 Y2 X3 Y3 | close
//   fill COLOR | stroke COLOR WIDTH | vgrad COLOR_TOP COLOR_BOTTOM (fills the path, top to bottom
//   of its extent) | clear (makes the path's inside fully transparent)
//   shadow X Y W H R SPREAD COLOR   a soft shadow around the rounded rectangle: COLOR inside,
//                                   fading to nothing SPREAD pixels outside it
// Refused, with the file and line: a picture or alias named twice, margins larger than the
// picture (left + right beyond the width, top + bottom beyond the height), a step outside a
// picture, unknown statements, bad numbers or colours, an alias of an unknown picture.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace skinpack {

struct TStep {
    std::string Op;
    std::vector<double> Args;
    std::vector<uint32_t> Colors; // 0xRRGGBBAA
    int Line = 0;
};

struct TPictureDesc {
    std::string Name;
    int Width = 0, Height = 0;
    bool HasMargins = false;
    int Margins[4] = {0, 0, 0, 0}; // left, top, right, bottom
    std::vector<TStep> Steps;
    std::string AliasOf; // non-empty: drawn as that picture
    int Line = 0;
};

struct TPackageDesc {
    std::string File;
    std::string IniDir;
    int Scale = 0;
};

struct TDescription {
    std::vector<TPictureDesc> Pictures; // in the order described
    std::vector<TPackageDesc> Packages;
    const TPictureDesc* Find(const std::string& name) const;
};

class EDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a description; File names it in error messages ("File:Line: ...").
TDescription ParseDescription(const std::string& text, const std::string& file);
// Adds the statements of another description (names stay unique across both).
void MergeDescription(TDescription& into, const std::string& text, const std::string& file);

// The picture drawn at Scale as PNG bytes (the project's encoder). Straight 8-bit B,G,R,A
// pixels are also returned when Pixels is given.
std::string RenderPng(const TDescription& desc, const TPictureDesc& pic, int scale,
                      std::vector<uint8_t>* pixels = nullptr);

// A zip container of the members (name -> bytes), sorted by name, deflated, with one fixed time.
// Raises std::runtime_error on failure.
void WriteReproducibleZip(const std::string& path, const std::map<std::string, std::string>& members);

// Builds every package of the description below OutDir; ini texts are read below SrcDir.
void BuildPackages(const TDescription& desc, const std::string& srcDir, const std::string& outDir);

} // namespace skinpack
