#pragma once
// Process-wide 256 x 256 byte tables for all per-pixel alpha arithmetic, indexed [first][second].
// Filled once, before any picture is drawn (the first call of AlphaTables() or InitAlphaTables()).

#include <cstdint>

namespace qv {

struct TAlphaTables {
    uint8_t Mul[256][256];      // MulDiv(a, b, 255): (a * b + 127) div 255
    uint8_t MulTrunc[256][256]; // a * b div 255
    uint8_t Union[256][256];    // 255 - ((255 - a) * (255 - b) + 127) div 255: one layer over another
    uint8_t Div[256][256];      // [a][c] = min(255, MulDiv(c, 255, a)); row 0 is all 0
};

const TAlphaTables& AlphaTables();
inline void InitAlphaTables() { (void)AlphaTables(); }

} // namespace qv
