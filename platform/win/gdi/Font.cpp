// Fonts: face names to files (explicit table, aliases, fontconfig), FreeType faces at the size a
// LOGFONT asks for with the platform's metrics, the glyph cache, fallback faces for characters a
// face lacks, and run layout.

#include "platform/win/gdi/FontEngine.h"
#include "platform/win/gdi/FontFaces.h"

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>

#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <thread>
#include <tuple>

namespace win::gdi {

namespace {

std::recursive_mutex g_fontMutex; // the FreeType library, the tables and the face cache
bool g_fontconfigEnded = false;   // the process is ending: fontconfig is released

FT_Library Library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

std::string LowerAscii(const rtl::String& s)
{
    std::string out = rtl::StringToUtf8(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct FileKey {
    std::string face;
    bool bold, italic;
    bool operator<(const FileKey& o) const { return std::tie(face, bold, italic) < std::tie(o.face, o.bold, o.italic); }
};

std::map<FileKey, std::string>& Files()
{
    static auto& m = *new std::map<FileKey, std::string>; // lasts past exit (see FontconfigReady)
    return m;
}

std::map<std::string, std::string>& Aliases()
{
    // The platform's faces the system names, to faces installed here. Metric-compatible faces
    // where one exists (Arial, Times New Roman, Courier New).
    static auto& m = *new std::map<std::string, std::string>{ // lasts past exit (see FontconfigReady)
        {"segoe ui", "DejaVu Sans"},         {"tahoma", "DejaVu Sans"},
        // The Chinese UI faces to an installed face with CJK and Latin glyphs.
        {"microsoft yahei", "WenQuanYi Micro Hei"}, {"microsoft yahei ui", "WenQuanYi Micro Hei"},
        {"\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91", "WenQuanYi Micro Hei"}, // the same face by its Chinese name
        {"simsun", "WenQuanYi Micro Hei"},   {"ms sans serif", "DejaVu Sans"},
        {"microsoft sans serif", "DejaVu Sans"}, {"ms shell dlg", "DejaVu Sans"},
        {"ms shell dlg 2", "DejaVu Sans"},   {"verdana", "DejaVu Sans"},
        {"system", "DejaVu Sans"},           {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},    {"times new roman", "Liberation Serif"},
        {"courier new", "Liberation Mono"},  {"courier", "Liberation Mono"},
        {"consolas", "DejaVu Sans Mono"},    {"lucida console", "DejaVu Sans Mono"},
    };
    return m;
}

struct FaceKey {
    std::string file;
    int index, em;
    bool bold, italic, mono;
    int escapement;
    bool operator<(const FaceKey& o) const
    {
        return std::tie(file, index, em, bold, italic, mono, escapement) < std::tie(o.file, o.index, o.em, o.bold, o.italic, o.mono, o.escapement);
    }
};

std::map<FaceKey, std::weak_ptr<FontFace>>& FaceCache()
{
    static auto& m = *new std::map<FaceKey, std::weak_ptr<FontFace>>; // lasts past exit (see FontconfigReady)
    return m;
}

bool FontconfigReady()
{
    // fontconfig's configuration lives for the process; it is released at exit so that leak
    // checkers see a clean process. The engine's tables are never destroyed: the thread that
    // prepares the font engine may be inside a lookup while the process's end runs destructors.
    static bool ready = [] {
        const bool ok = FcInit();
        if (ok)
            std::atexit([] {
                {
                    std::lock_guard lock(g_fontMutex); // after a lookup under way (PrepareFontEngine)
                    g_fontconfigEnded = true;
                }
                FcFini();
            });
        return ok;
    }();
    return ready;
}

// fontconfig lookup of a family; answers the file and face index of the best match.
bool FontconfigMatch(const std::string& family, int weight, bool italic, std::string& file, int& index)
{
    if (!FontconfigReady()) return false;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight ? weight : 400, 1, 1000)));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    bool ok = false;
    if (match) {
        FcChar8* f = nullptr;
        int idx = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &idx);
            file = reinterpret_cast<const char*>(f);
            index = idx;
            ok = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return ok;
}

// What fontconfig answered for (face, weight, italic): asking it again for every font made
// costs more than drawing the text. Emptied when an alias changes.
struct Resolution {
    bool ok;
    std::string file;
    int index;
    bool realBold, realItalic;
};
std::map<std::tuple<std::string, int, bool>, Resolution>& Resolutions()
{
    static auto& m = *new std::map<std::tuple<std::string, int, bool>, Resolution>; // lasts past exit (see FontconfigReady)
    return m;
}

// Resolves (face, weight, italic) to a file; `realBold`/`realItalic` tell whether the file
// carries that style itself (otherwise it is synthesised).
bool ResolveLocked(const rtl::String& face, int weight, bool italic, std::string& file, int& index, bool& realBold, bool& realItalic)
{
    const std::string key = LowerAscii(face);
    const bool bold = weight >= FW_SEMIBOLD;
    // Explicit files first; a bold or italic request falls back to the regular file (synthesised).
    for (int pass = 0; pass < 4; ++pass) {
        const bool b = pass < 2 ? bold : false, i = (pass % 2 == 0) ? italic : false;
        auto it = Files().find(FileKey{key, b, i});
        if (it != Files().end()) {
            // Only a style that was asked for and that the file lacks is synthesised.
            file = it->second;
            index = 0;
            realBold = b || !bold;
            realItalic = i || !italic;
            return true;
        }
    }
    const auto asked = std::make_tuple(key, weight, italic);
    if (auto r = Resolutions().find(asked); r != Resolutions().end()) {
        if (!r->second.ok) return false;
        file = r->second.file;
        index = r->second.index;
        realBold = r->second.realBold;
        realItalic = r->second.realItalic;
        return true;
    }
    if (Resolutions().size() >= 4096) Resolutions().clear(); // any number of names stays bounded
    std::string family = rtl::StringToUtf8(face);
    if (auto a = Aliases().find(key); a != Aliases().end()) family = a->second;
    if (family.empty()) family = "DejaVu Sans";
    if (!FontconfigMatch(family, weight, italic, file, index)) {
        Resolutions()[asked] = Resolution{false, {}, 0, false, false};
        return false;
    }
    realBold = bold;
    realItalic = italic;
    // fontconfig answers the nearest face; check what it really is.
    FT_Face probe = nullptr;
    if (FT_New_Face(Library(), file.c_str(), index, &probe) == 0) {
        realBold = !bold || (probe->style_flags & FT_STYLE_FLAG_BOLD);
        realItalic = !italic || (probe->style_flags & FT_STYLE_FLAG_ITALIC);
        if (bold && !(probe->style_flags & FT_STYLE_FLAG_BOLD)) realBold = false;
        FT_Done_Face(probe);
    }
    Resolutions()[asked] = Resolution{true, file, index, realBold, realItalic};
    return true;
}

// The installed face nearest to (family, weight, italic) that has a glyph for `cp`, by
// fontconfig's sort order; false when no scalable installed face has it.
bool FontconfigFallback(uint32_t cp, const char* family, int weight, bool italic, std::string& file, int& index)
{
    if (!FontconfigReady()) return false;
    FcPattern* pat = FcPatternCreate();
    FcCharSet* want = FcCharSetCreate();
    FcCharSetAddChar(want, cp);
    FcPatternAddCharSet(pat, FC_CHARSET, want);
    if (family && *family) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight ? weight : 400, 1, 1000)));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    bool ok = false;
    for (int i = 0; set && i < set->nfont && !ok; ++i) {
        FcPattern* font = set->fonts[i];
        FcCharSet* has = nullptr;
        FcBool scalable = FcFalse;
        FcChar8* f = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, cp)) continue;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
        if (FcPatternGetString(font, FC_FILE, 0, &f) != FcResultMatch) continue;
        int idx = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &idx);
        file = reinterpret_cast<const char*>(f);
        index = idx;
        ok = true;
    }
    if (set) FcFontSetDestroy(set);
    FcCharSetDestroy(want);
    FcPatternDestroy(pat);
    return ok;
}

// Fallback answers for the process: (code point, bold, italic) -> file and index, the file empty
// when no face has the character. New faces and sizes ask fontconfig nothing they asked before.
struct FallbackKey {
    uint32_t cp;
    bool bold, italic;
    bool operator<(const FallbackKey& o) const { return std::tie(cp, bold, italic) < std::tie(o.cp, o.bold, o.italic); }
};
std::map<FallbackKey, std::pair<std::string, int>>& FallbackFiles()
{
    static auto& m = *new std::map<FallbackKey, std::pair<std::string, int>>; // lasts past exit (see FontconfigReady)
    return m;
}

// Characters that never take a fallback face: controls, format characters (joiners, marks of
// direction: taking them elsewhere would split shaping), surrogates, private and unassigned code
// points.
bool NeverFallsBack(uint32_t cp)
{
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
    case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED: return true;
    default: return false;
    }
}

bool IsMark(uint32_t cp)
{
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
    }
}

int Round(double v) { return int(std::lround(v)); }

void ComputeMetrics(FontFace& f, const LOGFONTW& lf, int cellHeight, int emRequested)
{
    FT_Face face = f.face;
    const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const double upem = face->units_per_EM ? face->units_per_EM : 2048;
    double winA = os2 ? os2->usWinAscent : face->ascender;
    double winD = os2 ? os2->usWinDescent : -face->descender;
    if (winA + winD <= 0) {
        winA = upem * 0.8;
        winD = upem * 0.2;
    }
    double scale;
    TEXTMETRICW& tm = f.tm;
    if (cellHeight > 0) {
        scale = cellHeight / (winA + winD);
        tm.tmAscent = Round(winA * scale);
        tm.tmDescent = cellHeight - tm.tmAscent;
        f.em = std::max(1, Round(upem * scale));
    } else {
        f.em = std::max(1, emRequested);
        scale = f.em / upem;
        tm.tmAscent = Round(winA * scale);
        tm.tmDescent = Round(winD * scale);
    }
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - f.em);
    double gap = 0;
    if (hhea) gap = hhea->Line_Gap - ((winA + winD) - (hhea->Ascender - hhea->Descender));
    tm.tmExternalLeading = std::max(0, Round(gap * scale));
    tm.tmAveCharWidth = std::max(1, Round((os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2) * scale));
    tm.tmMaxCharWidth = std::max(1, Round(face->max_advance_width * scale));
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    tm.tmCharSet = lf.lfCharSet;
    tm.tmPitchAndFamily = BYTE((FT_IS_FIXED_WIDTH(face) ? 0 : 1) | 0x06); // variable pitch, TrueType, vector
    if (f.syntheticBold) tm.tmOverhang = 0;
    const double ulPos = face->underline_position ? -face->underline_position : upem / 10.0;
    const double ulThick = face->underline_thickness ? face->underline_thickness : upem / 20.0;
    f.underlinePos = std::max(1, Round(ulPos * scale));
    f.underlineThickness = std::max(1, Round(ulThick * scale));
    const double stPos = os2 && os2->yStrikeoutPosition ? os2->yStrikeoutPosition : upem * 0.26;
    const double stThick = os2 && os2->yStrikeoutSize ? os2->yStrikeoutSize : ulThick;
    f.strikePos = std::max(1, Round(stPos * scale));
    f.strikeThickness = std::max(1, Round(stThick * scale));
}

// Opens `f` from a file at the size and style of `lf` (cell height or em as the LOGFONT asks).
bool OpenFaceLocked(FontFace& f, const std::string& file, int index, const LOGFONTW& lf, int cell, int em, bool realBold, bool realItalic)
{
    if (FT_New_Face(Library(), file.c_str(), index, &f.face) != 0) {
        f.face = nullptr;
        return false;
    }
    f.file = file;
    f.fileIndex = index;
    f.weight = lf.lfWeight ? int(lf.lfWeight) : FW_NORMAL;
    f.italic = lf.lfItalic != 0;
    f.syntheticBold = !realBold;
    f.syntheticItalic = !realItalic;
    f.mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    ComputeMetrics(f, lf, cell, em);
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(f.em));
    if (lf.lfEscapement) {
        f.escapement = lf.lfEscapement * M_PI / 1800.0;
        FT_Matrix m;
        m.xx = FT_Fixed(std::cos(f.escapement) * 65536);
        m.xy = FT_Fixed(-std::sin(f.escapement) * 65536);
        m.yx = FT_Fixed(std::sin(f.escapement) * 65536);
        m.yy = m.xx;
        FT_Set_Transform(f.face, &m, nullptr);
    }
    f.hb = hb_ft_font_create_referenced(f.face);
    hb_ft_font_set_load_flags(f.hb, f.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    return true;
}

// A fallback face for `primary`: the same em, style, quality and escapement; bold or italic
// synthesised when the file does not carry them. Kept by the primary face; nil when it fails.
FontFace* OpenFallbackLocked(FontFace& primary, const std::string& file, int index)
{
    LOGFONTW lf;
    lf.lfHeight = -primary.em;
    lf.lfWeight = primary.weight;
    lf.lfItalic = primary.italic;
    lf.lfQuality = primary.mono ? NONANTIALIASED_QUALITY : DEFAULT_QUALITY;
    lf.lfEscapement = LONG(std::lround(primary.escapement * 1800.0 / M_PI));
    bool realBold = true, realItalic = true;
    if (FT_Face probe = nullptr; FT_New_Face(Library(), file.c_str(), index, &probe) == 0) {
        realBold = primary.weight < FW_SEMIBOLD || (probe->style_flags & FT_STYLE_FLAG_BOLD);
        realItalic = !primary.italic || (probe->style_flags & FT_STYLE_FLAG_ITALIC);
        FT_Done_Face(probe);
    }
    auto fb = std::make_unique<FontFace>();
    if (!OpenFaceLocked(*fb, file, index, lf, 0, primary.em, realBold, realItalic)) return nullptr;
    primary.fallbacks.push_back(std::move(fb));
    return primary.fallbacks.back().get();
}

} // namespace

FontFace::~FontFace()
{
    std::lock_guard lock(g_fontMutex);
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
}

uint32_t FontFace::GlyphIndex(uint32_t cp)
{
    if (cp < 128) {
        if (!asciiReady) {
            for (uint32_t c = 0; c < 128; ++c) asciiIndex[c] = FT_Get_Char_Index(face, c);
            asciiReady = true;
        }
        return asciiIndex[cp];
    }
    auto it = cmap.find(cp);
    if (it != cmap.end()) return it->second;
    const uint32_t g = FT_Get_Char_Index(face, cp);
    cmap.emplace(cp, g);
    return g;
}

const Glyph& FontFace::GetGlyph(uint32_t index)
{
    if (index < glyphByIndex.size() && glyphByIndex[index]) return *glyphByIndex[index];
    auto it = glyphs.find(index);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    const FT_Int32 flags = mono ? (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) : (FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, flags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (syntheticItalic) FT_GlyphSlot_Oblique(slot);
        if (syntheticBold) FT_GlyphSlot_Embolden(slot);
        g.advance = int((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.height = int(bm.rows);
            g.coverage.resize(size_t(g.width) * g.height);
            for (int y = 0; y < g.height; ++y) {
                const uint8_t* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                uint8_t* dst = &g.coverage[size_t(y) * g.width];
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    for (int x = 0; x < g.width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                else std::copy(src, src + g.width, dst);
            }
        }
    }
    const Glyph& kept = glyphs.emplace(index, std::move(g)).first->second;
    if (index < kDenseGlyphs) {
        if (index >= glyphByIndex.size()) glyphByIndex.resize(size_t(index) + 1, nullptr);
        glyphByIndex[index] = &kept;
    }
    return kept;
}

std::shared_ptr<FontFace> FaceOf(Font* font)
{
    if (font->face) return font->face;
    const LOGFONTW& lf = font->log;
    rtl::String name(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
    std::lock_guard lock(g_fontMutex);
    std::string file;
    int index = 0;
    bool realBold = true, realItalic = true;
    if (!ResolveLocked(name, lf.lfWeight, lf.lfItalic != 0, file, index, realBold, realItalic) &&
        !ResolveLocked(u"DejaVu Sans", lf.lfWeight, lf.lfItalic != 0, file, index, realBold, realItalic))
        return nullptr;
    const int cell = lf.lfHeight > 0 ? lf.lfHeight : lf.lfHeight == 0 ? 16 : 0;
    const int em = lf.lfHeight < 0 ? -lf.lfHeight : 0;
    const bool mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    const FaceKey key{file, index, cell ? -cell : em, !realBold, !realItalic, mono, int(lf.lfEscapement)};
    if (auto it = FaceCache().find(key); it != FaceCache().end())
        if (auto alive = it->second.lock()) return font->face = alive;
    auto f = std::make_shared<FontFace>();
    if (!OpenFaceLocked(*f, file, index, lf, cell, em, realBold, realItalic)) return nullptr;
    FaceCache()[key] = f;
    return font->face = f;
}

FontFace& FontFace::FaceFor(uint32_t cp, uint32_t& index)
{
    index = GlyphIndex(cp);
    if (index || NeverFallsBack(cp)) return *this;
    if (auto it = fallbackOf.find(cp); it != fallbackOf.end()) {
        if (!it->second) return *this;
        index = it->second->GlyphIndex(cp);
        return *it->second;
    }
    FontFace* lender = nullptr;
    // A face already lending glyphs usually has the neighbours too (one CJK face for all of them).
    for (auto& fb : fallbacks)
        if (fb->GlyphIndex(cp)) {
            lender = fb.get();
            break;
        }
    if (!lender) {
        std::lock_guard lock(g_fontMutex);
        const FallbackKey key{cp, weight >= FW_SEMIBOLD, italic};
        auto known = FallbackFiles().find(key);
        if (known == FallbackFiles().end()) {
            std::pair<std::string, int> found;
            if (!FontconfigFallback(cp, face->family_name, weight, italic, found.first, found.second)) found.first.clear();
            known = FallbackFiles().emplace(key, std::move(found)).first;
        }
        const auto& [lfile, lindex] = known->second;
        if (!lfile.empty() && !(lfile == file && lindex == fileIndex)) {
            for (auto& fb : fallbacks)
                if (fb->file == lfile && fb->fileIndex == lindex) lender = fb.get();
            if (!lender) lender = OpenFallbackLocked(*this, lfile, lindex);
        }
    }
    if (lender && !lender->GlyphIndex(cp)) lender = nullptr;
    fallbackOf.emplace(cp, lender);
    if (!lender) return *this;
    index = lender->GlyphIndex(cp);
    return *lender;
}

namespace {
bool NeedsShaping(uint32_t cp)
{
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0x0900 && cp <= 0x0DFF) ||
           (cp >= 0x0E00 && cp <= 0x0EFF) || (cp >= 0x1000 && cp <= 0x109F) || (cp >= 0x1780 && cp <= 0x17FF) ||
           (cp >= 0x200C && cp <= 0x200F) || (cp >= 0xFB1D && cp <= 0xFEFC);
}
} // namespace

namespace {

// Lays out text[from, to) with one face, starting at pen position `x` (moved past it). Glyphs from
// a face other than the run's (`runFace`) name it.
void LayoutPiece(FontFace& f, FontFace& runFace, const char16_t* text, int count, int from, int to, int charExtra, const int* dx, int& x,
                 TextRun& run)
{
    FontFace* const tag = &f == &runFace ? nullptr : &f;
    bool complex = false;
    for (int i = from; i < to && !complex; ++i) complex = NeedsShaping(text[i]);
    if (complex && !dx) {
        hb_buffer_t* buf = hb_buffer_create();
        // The whole text is context; clusters stay indices into it.
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text), count, unsigned(from), to - from);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(f.hb, buf, nullptr, 0);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        const int x0 = x;
        const size_t first = run.glyphs.size();
        for (unsigned i = 0; i < n; ++i) {
            run.glyphs.push_back(RunGlyph{info[i].codepoint, tag, x + int((pos[i].x_offset + 32) >> 6), int(info[i].cluster)});
            x += int((pos[i].x_advance + 32) >> 6) + charExtra;
        }
        hb_buffer_destroy(buf);
        // Characters of a cluster end where the cluster ends.
        for (int i = from; i < to; ++i) run.charEnd[size_t(i)] = x;
        for (size_t g = first; g < run.glyphs.size(); ++g) {
            const int c = run.glyphs[g].cluster;
            const int end = g + 1 < run.glyphs.size() ? run.glyphs[g + 1].x : x;
            for (int i = c; i < to; ++i) run.charEnd[size_t(i)] = std::min(run.charEnd[size_t(i)], std::max(end, x0));
        }
        return;
    }
    for (int i = from; i < to; ++i) {
        uint32_t cp = text[i];
        int units = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < to && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        }
        const uint32_t g = f.GlyphIndex(cp);
        run.glyphs.push_back(RunGlyph{g, tag, x, i});
        if (dx) {
            x += dx[i] + (units == 2 ? dx[i + 1] : 0);
        } else {
            x += f.GetGlyph(g).advance + charExtra;
        }
        run.charEnd[size_t(i)] = x;
        if (units == 2) run.charEnd[size_t(++i)] = x;
    }
}

} // namespace

void LayoutRun(FontFace& f, const char16_t* text, int count, int charExtra, const int* dx, TextRun& run)
{
    run.glyphs.clear();
    run.charEnd.assign(size_t(std::max(count, 0)), 0);
    run.width = 0;
    if (count <= 0) return;
    run.glyphs.reserve(size_t(count));
    // Most runs are characters the face has itself: one piece, nothing to split.
    bool own = true;
    for (int i = 0; i < count && own; ++i) {
        uint32_t g = 0;
        own = text[i] < 0xD800 && &f.FaceFor(text[i], g) == &f;
    }
    if (own) {
        int x = 0;
        LayoutPiece(f, f, text, count, 0, count, charExtra, dx, x, run);
        run.width = x;
        return;
    }
    // Split into pieces drawn by one face; a mark stays with its base's face when that has it.
    struct Piece {
        FontFace* face;
        int from, to;
    };
    std::vector<Piece> pieces;
    for (int i = 0; i < count;) {
        uint32_t cp = text[i];
        int units = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        }
        uint32_t g = 0;
        FontFace* face = &f.FaceFor(cp, g);
        if (!pieces.empty() && pieces.back().face != face && pieces.back().face->GlyphIndex(cp) && IsMark(cp)) face = pieces.back().face;
        if (pieces.empty() || pieces.back().face != face) pieces.push_back(Piece{face, i, i + units});
        else pieces.back().to = i + units;
        i += units;
    }
    int x = 0;
    for (const Piece& p : pieces) LayoutPiece(*p.face, f, text, count, p.from, p.to, charExtra, dx, x, run);
    run.width = x;
}

} // namespace win::gdi

namespace win {

void RegisterFontFile(const rtl::String& face, bool bold, bool italic, const std::string& path)
{
    std::lock_guard lock(gdi::g_fontMutex);
    const gdi::FileKey key{gdi::LowerAscii(face), bold, italic};
    if (path.empty()) gdi::Files().erase(key);
    else gdi::Files()[key] = path;
}

void SetFontAlias(const rtl::String& face, const rtl::String& family)
{
    std::lock_guard lock(gdi::g_fontMutex);
    gdi::Aliases()[gdi::LowerAscii(face)] = rtl::StringToUtf8(family);
    gdi::Resolutions().clear();
}

void PrepareFontEngine(std::vector<rtl::String> faces)
{
    // fontconfig's own start: the once-only set-up makes a first text on another thread wait for
    // it, and leaves nothing behind that the process's end could take away meanwhile. Then the
    // faces' lookups, each under the engine's lock as a font's own: one made meanwhile waits for
    // it or finds it done, and an alias or file given later still replaces its answer.
    std::thread([faces = std::move(faces)] {
        if (!gdi::FontconfigReady()) return;
        for (const rtl::String& face : faces) {
            std::lock_guard lock(gdi::g_fontMutex);
            if (gdi::g_fontconfigEnded) return; // the process ends meanwhile
            std::string file;
            int index = 0;
            bool bold = false, italic = false;
            gdi::ResolveLocked(face, FW_NORMAL, false, file, index, bold, italic);
        }
    }).detach();
}

std::string ResolveFontFile(const rtl::String& face, int weight, bool italic)
{
    std::lock_guard lock(gdi::g_fontMutex);
    std::string file;
    int index = 0;
    bool b = false, i = false;
    return gdi::ResolveLocked(face, weight, italic, file, index, b, i) ? file : std::string();
}

} // namespace win
