#pragma once
// Private to the drawing layer: resolved font faces at one pixel size, their platform-style
// metrics, the glyph cache, and text runs measured and rasterised the way the platform's text
// output does (integer advances, no kerning; HarfBuzz shaping for scripts that need it).

#include "platform/win/gdi/GdiInternal.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <hb.h>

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
    std::unordered_map<uint32_t, Glyph> glyphs;   // glyph index -> glyph
    uint32_t asciiIndex[128] = {};
    bool asciiReady = false;

    ~FontFace();
    uint32_t GlyphIndex(uint32_t codePoint);
    const Glyph& GetGlyph(uint32_t index);
};

std::shared_ptr<FontFace> FaceOf(Font* font);

// A run of text ready to draw: glyphs with their pen offsets and the source characters they came
// from, so callers can map back to characters (fit counts, prefix underlines).
struct RunGlyph {
    uint32_t index = 0;
    int x = 0;          // pen position from the run's start, pixels along the baseline
    int cluster = 0;    // UTF-16 index of the first character
};
struct TextRun {
    std::vector<RunGlyph> glyphs;
    std::vector<int> charEnd; // per UTF-16 unit: extent after it
    int width = 0;
};

// Lays out text with the face (and character extra spacing); dx, when given, replaces advances.
void LayoutRun(FontFace& face, const char16_t* text, int count, int charExtra, const int* dx, TextRun& run);

} // namespace win::gdi
