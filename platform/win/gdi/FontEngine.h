#pragma once
// Private to the drawing layer: resolved font faces at one pixel size, their platform-style
// metrics, the glyph cache, and text runs measured and rasterised the way the platform's text
// output does (integer advances, no kerning; HarfBuzz shaping for scripts that need it).
// Characters the resolved face lacks take their glyphs from a fallback face that has them (found
// through fontconfig once, then kept by the face); a run is split into same-face pieces, each
// shaped with its own face, and measuring and drawing use the same split.

#include "platform/win/gdi/GdiInternal.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <hb.h>

#include <memory>
#include <unordered_map>

namespace win::gdi {

struct Glyph {
    int advance = 0;          // pixels, rounded as the platform rounds hinted advances
    int left = 0, top = 0;    // bitmap origin relative to the pen position on the baseline
    int width = 0, height = 0;
    std::vector<uint8_t> coverage; // width x height, 0..255
};

struct FontFace {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    std::mutex mutex;          // FreeType faces are not thread-safe
    int em = 0;                // pixels per em
    bool syntheticBold = false, syntheticItalic = false, mono = false;
    double escapement = 0;     // radians, counter-clockwise
    TEXTMETRICW tm;
    int underlinePos = 0, underlineThickness = 1; // pixels below the baseline
    int strikePos = 0, strikeThickness = 1;       // pixels above the baseline
    std::unordered_map<uint32_t, uint32_t> cmap;  // code point -> glyph index
    std::unordered_map<uint32_t, Glyph> glyphs;   // glyph index -> glyph (nodes stay put)
    std::vector<const Glyph*> glyphByIndex;       // the same glyphs by index, for indices below kDenseGlyphs
    static constexpr uint32_t kDenseGlyphs = 8192;
    uint32_t asciiIndex[128] = {};
    bool asciiReady = false;
    std::string file;          // what the face was opened from
    int fileIndex = 0;
    int weight = FW_NORMAL;    // the style asked for: fallback faces are matched with it
    bool italic = false;
    // Faces lending glyphs this face lacks: owned here and used under this face's mutex.
    std::vector<std::unique_ptr<FontFace>> fallbacks;
    std::unordered_map<uint32_t, FontFace*> fallbackOf; // code point -> lender (nullptr: none has it)
    // A run kept for one text call at a time (under `mutex`), so that its buffers are reused.
    std::unique_ptr<struct TextRun> scratch;

    ~FontFace();
    uint32_t GlyphIndex(uint32_t codePoint);
    const Glyph& GetGlyph(uint32_t index);
    // The face that draws a code point: this one when it has the glyph, else a fallback face
    // that has it, else this one (its missing-glyph box). `index` is the glyph in that face.
    // Call with `mutex` held.
    FontFace& FaceFor(uint32_t codePoint, uint32_t& index);
};

std::shared_ptr<FontFace> FaceOf(Font* font);

// A run of text ready to draw: glyphs with their pen offsets and the source characters they came
// from, so callers can map back to characters (fit counts, prefix underlines).
struct RunGlyph {
    uint32_t index = 0;
    FontFace* face = nullptr; // the fallback face the glyph comes from; nil: the run's face
    int x = 0;          // pen position from the run's start, pixels along the baseline
    int cluster = 0;    // UTF-16 index of the first character
};
struct TextRun {
    std::vector<RunGlyph> glyphs;
    std::vector<int> charEnd; // per UTF-16 unit: extent after it
    int width = 0;
};

// The face's reusable run (call with the face's mutex held; one use at a time).
inline TextRun& ScratchRun(FontFace& f)
{
    if (!f.scratch) f.scratch = std::make_unique<TextRun>();
    return *f.scratch;
}

// Lays out text with the face (and character extra spacing); dx, when given, replaces advances.
void LayoutRun(FontFace& face, const char16_t* text, int count, int charExtra, const int* dx, TextRun& run);

// The font file whose glyph the DC's font draws for a code point; empty when no installed face
// has it (the missing-glyph box of the font's own face is drawn). For tests and diagnostics.
std::string GlyphFaceFile(HDC dc, uint32_t codePoint);

} // namespace win::gdi
