/*
 * Keeps two process-wide settings, the strict flag and the pixel limit, in atomics, so threads can
 * read or change them without a lock.
 */
#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngTypes.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<bool> g_strict{false};
std::atomic<uint64_t> g_maxPixels{kPngDefaultMaxPixels};
} // namespace

bool PngStrictErrors() { return g_strict.load(std::memory_order_relaxed); }
void SetPngStrictErrors(bool strict) { g_strict.store(strict, std::memory_order_relaxed); }

uint64_t PngMaxPixels() { return g_maxPixels.load(std::memory_order_relaxed); }
// Zero restores the default limit.
void SetPngMaxPixels(uint64_t pixels) { g_maxPixels.store(pixels ? pixels : kPngDefaultMaxPixels, std::memory_order_relaxed); }

} // namespace qv
