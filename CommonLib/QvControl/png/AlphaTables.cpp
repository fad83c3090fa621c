/*
 * Fills the alpha lookup tables in one pass over all byte pairs and hands out one shared read-only
 * instance, built on first use.
 */
#include "CommonLib/QvControl/png/AlphaTables.h"

#include "platform/win/base/WinTypes.h"

#include <algorithm>
#include <memory>

namespace qv {

namespace {
std::unique_ptr<TAlphaTables> Build()
{
    auto t = std::make_unique<TAlphaTables>();
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // For 200 and 200 this gives 157, while the truncating table gives 156.
            t->Mul[a][b] = uint8_t((a * b + 127) / 255);
            t->MulTrunc[a][b] = uint8_t(a * b / 255);
            t->Union[a][b] = uint8_t(255 - ((255 - a) * (255 - b) + 127) / 255);
            t->Div[a][b] = a == 0 ? 0 : uint8_t(std::min(255, win::MulDiv(b, 255, a)));
        }
    return t;
}
} // namespace

const TAlphaTables& AlphaTables()
{
    static const std::unique_ptr<TAlphaTables> tables = Build();
    return *tables;
}

} // namespace qv
