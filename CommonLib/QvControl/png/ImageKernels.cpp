// Image-data records, the processor test, the kernels' drivers and their scalar reference path.
#include "CommonLib/QvControl/png/ImageKernels.h"

#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/ImageKernelsPaths.h"
#include "CommonLib/QvControl/png/PngTypes.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace qv {

// [SECTION] errors and records ------------------------------------------------------------------

const char16_t* ImageDataErrorText(TImageDataError e)
{
    // The enum value is the index, so the entries must stay in the order of TImageDataError; a new
    // error needs its text at the matching position.
    static const char16_t* const texts[] = {
        u"Invalid image data.", u"Invalid device handle or regional.", u"Invalid bitmap handle.",
        u"Invalid rectangular area.", u"Not enough memory.", u"Illegal parameters.",
        u"Must be 32 bit image pixel format.", u"Must be 8 bit image pixel format.",
        u"The image pixel format not supported.", u"Not invertible transformation matrix."};
    return texts[int(e)];
}

void RaiseImageDataError(TImageDataError e) { throw rtl::Exception(rtl::String(ImageDataErrorText(e))); }

namespace {

// Indexed by pixel format. InitImageData and NewImageData both refuse formats outside 1 to 7
// before they look here, so entry 0 is never used.
constexpr uint8_t kBitsByFormat[8] = {0, 1, 4, 8, 16, 16, 24, 32};

// Rows aligned to 4 bytes, in 64 bits.
int64_t AlignedStride(int64_t bitsPerPixel, int64_t width) { return ((bitsPerPixel * width + 31) / 32) * 4; }

// Sizes the picture layer accepts: each side and the pixel count within its limits, with room
// for the border a blur's work image adds around the largest picture (its radius stays below
// 2048 even for the largest sigma).
bool SizeAccepted(int64_t width, int64_t height)
{
    // The product comes last: by then both sides are known to be positive and bounded, so the
    // casts to unsigned cannot turn a negative size into a huge one.
    return width > 0 && height > 0 && width <= int64_t(kPngMaxDimension) + 4096 &&
           height <= int64_t(kPngMaxDimension) + 4096 && uint64_t(width) * uint64_t(height) <= PngMaxPixels() * 2;
}

// A negative stride passes, since it describes rows stored bottom-up; only zero is refused.
bool Valid(const TImageDataRec& d) { return d.Scan0 && d.Width > 0 && d.Height > 0 && d.Stride != 0; }

void Check32(const TImageDataRec& d)
{
    if (!Valid(d)) RaiseImageDataError(TImageDataError::InvalidData);
    if (d.PixelFormat != kPixelFormat32) RaiseImageDataError(TImageDataError::Need32Bit);
}

// Owned 32-bit work memory, freed on every way out.
struct WorkImage {
    TImageDataRec rec;
    WorkImage(int w, int h) { NewImageData(rec, w, h, kPixelFormat32); }
    ~WorkImage() { FreeImageData(rec); }
    // A copied record would carry the ownership flag along, and both destructors would then free
    // the same block.
    WorkImage(const WorkImage&) = delete;
    WorkImage& operator=(const WorkImage&) = delete;
};

} // namespace

// Describes existing memory without taking ownership of it. Stride 0 asks for the 4-byte aligned
// stride: 5 pixels of 24 bits are 120 bits, which gives 16 bytes. The record is built in a local,
// so Data is unchanged when an error is raised.
void InitImageData(int Width, int Height, int Stride, int PixelFormat, void* Scan0, TImageDataRec& Data)
{
    if (PixelFormat < 1 || PixelFormat > 7) RaiseImageDataError(TImageDataError::FormatNotSupported);
    TImageDataRec d;
    d.Width = Width;
    d.Height = Height;
    d.PixelFormat = uint8_t(PixelFormat);
    d.BitsPerPixel = kBitsByFormat[PixelFormat];
    if (Stride == 0) {
        const int64_t stride = AlignedStride(d.BitsPerPixel, std::max(Width, 0));
        if (stride > std::numeric_limits<int>::max()) RaiseImageDataError(TImageDataError::InvalidData);
        Stride = int(stride);
    }
    d.Stride = Stride;
    d.Scan0 = static_cast<uint8_t*>(Scan0);
    d.Flags = PixelFormat == kPixelFormat32 ? kImageDataHasAlpha : 0;
    Data = d;
}

// Makes a view into the same pixels, clipped to the picture: X = -10 with Width = 30 on a picture
// 100 wide yields columns 0 to 19. The sums are taken in 64 bits so that a large X or Width cannot
// wrap. Parent stores the address of Data itself, so that record must outlive any use of the
// pointer.
void GetSubImageData(const TImageDataRec& Data, int X, int Y, int Width, int Height, TImageDataRec& Sub)
{
    if (!Valid(Data)) RaiseImageDataError(TImageDataError::InvalidData);
    // The column offset is counted in whole bytes, which formats with several pixels per byte
    // cannot express.
    if (Data.BitsPerPixel < 8) RaiseImageDataError(TImageDataError::FormatNotSupported);
    const int64_t right = std::min<int64_t>(Data.Width, int64_t(X) + Width);
    const int64_t bottom = std::min<int64_t>(Data.Height, int64_t(Y) + Height);
    const int64_t left = std::max(X, 0), top = std::max(Y, 0);
    if (Width <= 0 || Height <= 0 || left >= right || top >= bottom) RaiseImageDataError(TImageDataError::InvalidRect);
    TImageDataRec s = Data;
    s.Scan0 = Data.Scan0 + left * (Data.BitsPerPixel / 8) + top * int64_t(Data.Stride);
    s.Width = int(right - left);
    s.Height = int(bottom - top);
    // The view must not own the block, or FreeImageData on it would release the parent's pixels.
    s.Flags = uint8_t(Data.Flags & ~kImageDataOwnsMemory);
    s.Parent = const_cast<TImageDataRec*>(&Data);
    Sub = s;
}

// Allocates a zeroed picture that Data then owns and FreeImageData releases. Non-positive or
// excessive sizes are reported as OutOfMemory, just like a failed allocation. Whatever Data held
// before is overwritten without being freed.
void NewImageData(TImageDataRec& Data, int Width, int Height, int PixelFormat)
{
    if (PixelFormat < 1 || PixelFormat > 7) RaiseImageDataError(TImageDataError::FormatNotSupported);
    const int64_t stride = AlignedStride(kBitsByFormat[PixelFormat], Width);
    if (!SizeAccepted(Width, Height) || stride > std::numeric_limits<int>::max())
        RaiseImageDataError(TImageDataError::OutOfMemory);
    const size_t size = size_t(stride) * size_t(Height);
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 32.
    void* memory = std::aligned_alloc(32, (size + 31) / 32 * 32);
    if (!memory) RaiseImageDataError(TImageDataError::OutOfMemory);
    std::memset(memory, 0, size);
    InitImageData(Width, Height, int(stride), PixelFormat, memory, Data);
    // Set only after InitImageData, which assigns Flags afresh and would wipe the bit.
    Data.Flags |= kImageDataOwnsMemory;
}

void FreeImageData(TImageDataRec& Data)
{
    if (Data.Flags & kImageDataOwnsMemory) {
        // With a negative stride Scan0 is the top row, which lies last in memory, while the block
        // begins at the bottom row. For Height 3 and Stride -16 that is Scan0 - 32.
        uint8_t* start = Data.Stride < 0 ? Data.Scan0 + int64_t(Data.Height - 1) * Data.Stride : Data.Scan0;
        std::free(start);
        Data.Flags &= uint8_t(~kImageDataOwnsMemory);
    }
    // Cleared for views too, so Valid refuses the record from now on. With the ownership bit gone
    // as well, a second call does nothing.
    Data.Scan0 = nullptr;
}

// [SECTION] processor paths ---------------------------------------------------------------------

bool HasSSE2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("sse") && __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

bool HasAVX2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

namespace {
// One setting for the whole process. It is read again for each row a kernel handles, so a change
// takes effect even in the middle of a running blur.
std::atomic<TKernelPath> g_path{TKernelPath::Auto};
}

void SetKernelPath(TKernelPath Path) { g_path.store(Path); }

// Turns the requested path into one the processor can run, stepping down from AVX2 to SSE2 to
// Scalar. A request for SSE2 is not raised on an AVX2 machine, and Auto is never returned, which
// lets the callers treat their default case as Scalar.
TKernelPath KernelPath()
{
    TKernelPath p = g_path.load();
    if (p == TKernelPath::Auto) p = TKernelPath::AVX2;
    if (p == TKernelPath::AVX2 && !HasAVX2()) p = TKernelPath::SSE2;
    if (p == TKernelPath::SSE2 && !HasSSE2()) p = TKernelPath::Scalar;
    return p;
}

namespace kernels {

// Computes one output row as a symmetric weighted sum, adding the two neighbours at distance n as
// integers because they share a weight. Bytes before first are left alone. The float sum runs from
// the centre outwards; another order could round differently. Each byte's inputs are all read
// before out[i] is written, so out may coincide with an input row, as it does in BlurInto's
// vertical pass.
void ConvolveScalar(const ConvolveArgs& a, int first)
{
    const float* w = a.weights;
    for (int i = first; i < a.bytes; ++i) {
        float acc = w[0] * float(a.center[i]);
        for (int n = 1; n <= a.radius; ++n) acc = acc + w[n] * float(int(a.minus[n - 1][i]) + int(a.plus[n - 1][i]));
        const long v = std::lrint(acc);
        a.out[i] = uint8_t(std::clamp<long>(v, 0, 255));
    }
}

// Lays src over dst. The destination colour is weighted by 255 - e alone, without its own alpha,
// so it counts as opaque or premultiplied. Example with straight colour and alpha 255: 0x80FF0000
// over 0xFF0000FF has e = 128, red becomes 128 + 0, blue 0 + 127, and the result is 0xFF80007F.
void BlendRowScalar(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied)
{
    const auto& mul = AlphaTables().Mul;
    const auto& uni = AlphaTables().Union;
    for (int x = 0; x < count; ++x) {
        const uint32_t s = src[x];
        const uint8_t e = mul[s >> 24][alpha];
        if (e == 0) continue;
        // Premultiplied colour already contains the pixel's own alpha, so only the layer's alpha
        // is still to be applied; straight colour needs both. The cap at 255 below matters for
        // premultiplied pixels whose colour exceeds their alpha.
        const uint8_t m = premultiplied ? alpha : e;
        const uint32_t d = dst[x];
        uint32_t out = uint32_t(uni[e][d >> 24]) << 24;
        for (int c = 0; c < 24; c += 8)
            out |= uint32_t(std::min(255, mul[m][(s >> c) & 255] + mul[255 - e][(d >> c) & 255])) << c;
        dst[x] = out;
    }
}

} // namespace kernels

void BlendRow32(uint32_t* Dst, const uint32_t* Src, int Count, uint8_t Alpha, bool Premultiplied)
{
    switch (KernelPath()) {
    case TKernelPath::AVX2: kernels::BlendRowAVX2(Dst, Src, Count, Alpha, Premultiplied); break;
    case TKernelPath::SSE2: kernels::BlendRowSSE2(Dst, Src, Count, Alpha, Premultiplied); break;
    default: kernels::BlendRowScalar(Dst, Src, Count, Alpha, Premultiplied); break;
    }
}

namespace {

void Convolve(const kernels::ConvolveArgs& a)
{
    switch (KernelPath()) {
    case TKernelPath::AVX2: kernels::ConvolveAVX2(a); break;
    case TKernelPath::SSE2: kernels::ConvolveSSE2(a); break;
    default: kernels::ConvolveScalar(a); break;
    }
}

// [SECTION] the Gaussian kernel -------------------------------------------------------------------

double ClampSigma(double sigma) { return std::clamp(std::fabs(sigma), 0.1, 250.0); }

// Returns the centre weight and one side of the curve. The sum counts each side weight twice, so
// w[0] + 2 * (w[1] + ...) is 1 and flat areas keep their brightness. Radius 1 with sigma 1 gives
// about 0.452 and 0.274.
std::vector<float> GaussWeights(int radius, double sigma)
{
    const double q = 2 * sigma * sigma;
    std::vector<double> w(size_t(radius) + 1);
    double sum = 1;
    w[0] = 1;
    for (int n = 1; n <= radius; ++n) {
        w[size_t(n)] = std::exp(-double(n) * n / q);
        sum += 2 * w[size_t(n)];
    }
    std::vector<float> out(w.size());
    for (size_t n = 0; n < w.size(); ++n) out[n] = float(w[n] / sum);
    return out;
}

// The area both records share, and the destination's alpha flag for the pass.
struct Area {
    int w, h;
};

Area CommonArea(TImageDataRec& dest, const TImageDataRec& source)
{
    Check32(dest);
    Check32(source);
    // The flag is cleared only if the source covers the whole destination. Otherwise pixels
    // outside the common area keep their old alpha, and the flag must go on describing them.
    if (source.HasAlpha()) dest.Flags |= kImageDataHasAlpha;
    else if (source.Width >= dest.Width && source.Height >= dest.Height) dest.Flags &= uint8_t(~kImageDataHasAlpha);
    return {std::min(dest.Width, source.Width), std::min(dest.Height, source.Height)};
}

// The bordered work image of a blur: the source area (premultiplied when it carries alpha) in the
// middle, edge pixels repeated R times around it.
void FillBordered(const TImageDataRec& work, const TImageDataRec& source, Area area, int r)
{
    const auto& mul = AlphaTables().Mul; // round(c * a / 255): no ties, 255 is odd
    for (int y = 0; y < area.h; ++y) {
        const uint8_t* s = source.Row(y);
        uint8_t* d = work.Row(y + r) + size_t(r) * 4;
        // Weighting colour by alpha before averaging keeps the hidden colour of transparent pixels
        // from bleeding into their neighbours. BlurInto undoes it after the horizontal pass.
        if (source.HasAlpha()) {
            for (int x = 0; x < area.w; ++x, s += 4, d += 4) {
                const uint8_t alpha = s[3];
                d[0] = mul[alpha][s[0]];
                d[1] = mul[alpha][s[1]];
                d[2] = mul[alpha][s[2]];
                d[3] = alpha;
            }
        } else {
            std::memcpy(d, s, size_t(area.w) * 4);
        }
        uint32_t* row = reinterpret_cast<uint32_t*>(work.Row(y + r));
        // With r = 2 a row of pixels A B becomes A A A B B B.
        std::fill(row, row + r, row[r]);
        std::fill(row + r + area.w, row + 2 * r + area.w, row[r + area.w - 1]);
    }
    // The top and bottom borders copy whole rows, so the side borders must be filled first; that
    // is what gives the corners their values.
    const size_t rowBytes = size_t(area.w + 2 * r) * 4;
    for (int y = 0; y < r; ++y) {
        std::memcpy(work.Row(y), work.Row(r), rowBytes);
        std::memcpy(work.Row(r + area.h + y), work.Row(r + area.h - 1), rowBytes);
    }
}

// Divides premultiplied colour back by alpha: c = round(c * 255 / a), 0 where a is 0.
void Unpremultiply(uint8_t* p, int count)
{
    // Colour and alpha were rounded separately, so colour can end up slightly above alpha; the cap
    // at 255 keeps the quotient within a byte. Colour 100 at alpha 128 gives 199.
    for (int x = 0; x < count; ++x, p += 4) {
        const uint8_t alpha = p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = alpha == 0 ? 0
                              : uint8_t(std::min<long>(255, std::lrint(float(p[c]) * 255.0f / float(alpha))));
    }
}

// Blurs the source area into out (a record of at least the area's size). Answers false when
// Progress asked to stop.
bool BlurInto(const TImageDataRec& out, const TImageDataRec& source, Area area, int radius, double sigma,
              TImageProgress progress, void* progressData)
{
    sigma = ClampSigma(sigma);
    const int r = radius < 1 ? GaussRadiusForSigma(sigma) : radius;
    const std::vector<float> w = GaussWeights(r, sigma);
    // Tested in 64 bits before the int arithmetic below; the limit leaves room for the
    // multiplication by 4 bytes per pixel.
    if (int64_t(area.w) + 2 * int64_t(r) > std::numeric_limits<int>::max() / 8)
        RaiseImageDataError(TImageDataError::OutOfMemory);
    WorkImage work(area.w + 2 * r, area.h + 2 * r);
    // From here on only the work image is read, so out may share its pixels with the source.
    FillBordered(work.rec, source, area, r);

    std::vector<const uint8_t*> minus(static_cast<size_t>(r)), plus(static_cast<size_t>(r));
    const int workBytes = (area.w + 2 * r) * 4;
    // Row y needs work rows y to y + 2r, and later rows need nothing above y + 1, so row y may be
    // overwritten, provided y ascends. It is itself the farthest minus neighbour, so a kernel must
    // load its inputs before it stores. The side borders are blurred as well, because the
    // horizontal pass reads them.
    for (int y = 0; y < area.h; ++y) { // vertical, in place: output row y lands in work row y
        for (int n = 1; n <= r; ++n) {
            minus[size_t(n - 1)] = work.rec.Row(y + r - n);
            plus[size_t(n - 1)] = work.rec.Row(y + r + n);
        }
        Convolve({work.rec.Row(y), work.rec.Row(y + r), minus.data(), plus.data(), w.data(), r, workBytes});
    }
    // Without a callback one tile covers the whole area. With one, a 600 x 300 area is cut into 3
    // x 2 tiles and Progress is called six times, also after the last tile, where a true answer
    // still makes the result false.
    const int tile = progress ? 256 : std::max(area.w, area.h);
    for (int y0 = 0; y0 < area.h; y0 += tile)
        for (int x0 = 0; x0 < area.w; x0 += tile) {
            const int tw = std::min(tile, area.w - x0), th = std::min(tile, area.h - y0);
            for (int y = y0; y < y0 + th; ++y) {
                // Points r pixels to the left of the first centre, since the work row starts with
                // the border. Neighbours are whole pixels apart, 4 bytes each, so every channel is
                // averaged only with itself.
                const uint8_t* row = work.rec.Row(y) + size_t(x0) * 4;
                for (int n = 1; n <= r; ++n) {
                    minus[size_t(n - 1)] = row + size_t(r - n) * 4;
                    plus[size_t(n - 1)] = row + size_t(r + n) * 4;
                }
                uint8_t* o = out.Row(y) + size_t(x0) * 4;
                Convolve({o, row + size_t(r) * 4, minus.data(), plus.data(), w.data(), r, tw * 4});
                if (source.HasAlpha()) Unpremultiply(o, tw);
            }
            if (progress && progress(progressData)) return false;
        }
    return true;
}

} // namespace

// Finds the largest radius whose outermost normalised weight still counts in 8 bits, that is, does
// not round to 0 when scaled to 255. For sigma 1 the scaled weight is about 13.9 at 2, 1.1 at 3
// and 0.03 at 4, so the answer is 3.
int GaussRadiusForSigma(double Sigma)
{
    const double sigma = ClampSigma(Sigma);
    const double q = 2 * sigma * sigma;
    int i = int(std::nearbyint(sigma + 1));
    for (;; ++i) {
        double sum = 1;
        for (int j = 1; j <= i; ++j) sum += 2 * std::exp(-double(j) * j / q);
        if (std::nearbyint(std::exp(-double(i) * i / q) / sum * 255) == 0) break;
    }
    return std::max(1, i - 1);
}

bool GaussBlurImageData(TImageDataRec& Dest, const TImageDataRec& Source, int Radius, double Sigma,
                        TImageProgress Progress, void* ProgressData)
{
    // Runs before the blur because it checks both records and settles the destination's alpha
    // flag. If the blur is stopped, the finished tiles stay in Dest.
    const Area area = CommonArea(Dest, Source);
    return BlurInto(Dest, Source, area, Radius, Sigma, Progress, ProgressData);
}

// [SECTION] unsharp mask ------------------------------------------------------------------------

bool UsmSharpenImageDataEx(TImageDataRec& Dest, const TImageDataRec& Source, int Amount, int Radius, int Threshold,
                           TImageProgress Progress, void* ProgressData)
{
    if (Amount < 1 || Amount > 500) RaiseImageDataError(TImageDataError::IllegalParameters);
    const Area area = CommonArea(Dest, Source);
    // The sharpening loop takes the original values from Dest, so they have to be there first.
    // After a stop during the blur, Dest is left with the unsharpened picture.
    if (Dest.Scan0 != Source.Scan0)
        for (int y = 0; y < area.h; ++y) std::memmove(Dest.Row(y), Source.Row(y), size_t(area.w) * 4);
    WorkImage blurred(area.w, area.h);
    // Radius is passed as the sigma; the 0 before it lets BlurInto derive the kernel radius.
    if (!BlurInto(blurred.rec, Source.Scan0 == Dest.Scan0 ? Dest : Source, area, 0, Radius, Progress, ProgressData))
        return false;
    // Amount is a percentage in fixed point: 100 gives 512, and 128 * 512 >> 16 is a factor of
    // exactly 1.
    const int k = Amount * 512 / 100;
    for (int y = 0; y < area.h; ++y) {
        uint8_t* d = Dest.Row(y);
        const uint8_t* b = blurred.rec.Row(y);
        for (int i = 0; i < area.w * 4; ++i) {
            // At Amount 150 a difference of 10 gives v = 15, and Threshold 3 leaves 12 to add; a
            // difference of -10 subtracts 12. The shift rounds downwards, so -1 becomes -2 while 1
            // stays 1. All four bytes of a pixel pass through here, alpha included.
            const int v = ((int(d[i]) - int(b[i])) * 128 * k) >> 16;
            int x = d[i] + std::min(std::max(v - Threshold, 0), 255);
            x = std::min(x, 255);
            x -= std::min(std::max(-v - Threshold, 0), 255);
            d[i] = uint8_t(std::max(x, 0));
        }
    }
    return true;
}

void UsmSharpenImageData(const TImageDataRec& Data, int Amount, int Threshold, int Radius)
{
    // Without SSE2 the picture is left as it is. Note that Threshold and Radius come in the
    // opposite order to UsmSharpenImageDataEx.
    if (!HasSSE2()) return;
    TImageDataRec d = Data;
    UsmSharpenImageDataEx(d, Data, Amount, Radius, Threshold);
}

// [SECTION] tint --------------------------------------------------------------------------------

void BuildTintTable(uint32_t Color, uint32_t Table[256])
{
    // Maps each grey level i to a colour with the tint's channel differences whose weighted
    // brightness stays close to i. The tint's own brightness drops out, as only the differences M
    // - D and M - N are used.
    const int ch[3] = {int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF)}; // B, G, R
    const double weight[3] = {0.11, 0.59, 0.30};
    const int alpha = int(Color >> 24);
    int order[3] = {0, 1, 2}; // channel indexes sorted by value, largest first
    std::stable_sort(order, order + 3, [&](int a, int b) { return ch[a] > ch[b]; });
    const int iM = order[0], iD = order[1], iN = order[2];
    const int M = ch[iM], D = ch[iD], N = ch[iN];
    auto rnd = [](double v) { return int(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    for (int i = 0; i < 256; ++i) {
        int out[3] = {i, i, i};
        // A grey tint leaves the grey levels unchanged, and skipping it also avoids dividing by M
        // - N = 0 below.
        if (M != N) {
            // Solves the brightness equation for the largest channel. Tint 0xFF804020 has M - D =
            // 64 and M - N = 96, so top = i + 48; level 100 becomes R 148, G 84, B 52, whose
            // weighted brightness is about 99.7.
            const int top = i + int(std::nearbyint((M - D) * weight[iD] + (M - N) * weight[iN]));
            if (top <= 255 && top - (M - N) >= 0) {
                out[iM] = top;
                out[iD] = top - (M - D);
                out[iN] = top - (M - N);
            } else if (top <= 255) { // too dark to keep the saturation
                // Keeps only the ratio of the differences and pins the smallest channel at 1. With
                // the same tint, level 20 has u = 1/3 and becomes R 40, G 13, B 1.
                const double u = double(D - N) / (M - N);
                const double largest = i / (weight[iM] + weight[iD] * u);
                out[iM] = rnd(largest);
                out[iD] = rnd(largest * u);
                out[iN] = 1;
            } else { // too bright
                // The largest channel is pinned at 255 and the smallest is solved from the
                // brightness. With the same tint, level 240 has q of about 225.2 and becomes R
                // 255, G 235, B 225.
                const double s = double(D - N) / (M - N);
                const double q = (i - 255 * (weight[iM] + weight[iD] * s)) / (weight[iN] + weight[iD] - weight[iD] * s);
                out[iN] = rnd(q);
                out[iD] = std::clamp(rnd(q) + int(std::nearbyint((255 - q) * s)), 0, 255);
                out[iM] = 255;
            }
        }
        // The tint's alpha is its strength: 0 gives plain grey, and 128 moves a channel from 100
        // towards 148 only as far as 124.
        if (alpha < 255)
            for (int& c : out) c = rnd(i + (c - i) * alpha / 255.0);
        Table[i] = 0xFF000000u | uint32_t(out[2]) << 16 | uint32_t(out[1]) << 8 | uint32_t(out[0]);
    }
}

bool TintImageDataEx(TImageDataRec& Dest, const TImageDataRec& Source, uint32_t Color, TImageProgress Progress,
                     void* ProgressData)
{
    const Area area = CommonArea(Dest, Source);
    uint32_t table[256];
    BuildTintTable(Color, table);
    const bool keepAlpha = Source.HasAlpha();
    const int tile = Progress ? 256 : std::max(area.w, area.h);
    for (int y0 = 0; y0 < area.h; y0 += tile)
        for (int x0 = 0; x0 < area.w; x0 += tile) {
            const int tw = std::min(tile, area.w - x0), th = std::min(tile, area.h - y0);
            for (int y = y0; y < y0 + th; ++y) {
                const uint8_t* s = Source.Row(y) + size_t(x0) * 4;
                uint8_t* d = Dest.Row(y) + size_t(x0) * 4;
                for (int x = 0; x < tw; ++x, s += 4, d += 4) {
                    // Byte 0 alone picks the entry, so a coloured pixel is tinted by its blue
                    // value. Entry and alpha are both fetched before d is written, because Dest
                    // may be the same memory as Source.
                    const uint32_t e = table[s[0]];
                    const uint8_t a = keepAlpha ? s[3] : 0xFF;
                    d[0] = uint8_t(e);
                    d[1] = uint8_t(e >> 8);
                    d[2] = uint8_t(e >> 16);
                    d[3] = a;
                }
            }
            if (Progress && Progress(ProgressData)) return false;
        }
    return true;
}

void TintImageData(const TImageDataRec& Data, uint32_t Color)
{
    // The pass may change the alpha flag, so it works on a copy of the record; the pixels are
    // shared and change in place.
    TImageDataRec d = Data;
    TintImageDataEx(d, Data, Color);
}

} // namespace qv
