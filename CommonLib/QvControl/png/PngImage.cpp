// TPngImage: the picture object, its reference counting, blank pictures and the scratch pool,
// pixel operations, loading and saving.
//
// Sections:
//   [SECTION] graphic base
//   [SECTION] lifetime and reference counting
//   [SECTION] reading and writing streams
//   [SECTION] blank pictures and the scratch pool
//   [SECTION] pixel operations
//   [SECTION] properties
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/PixelKernels.h"
#include "CommonLib/QvControl/png/PngImageCache.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace qv {

namespace {
// ReadChunks compares the first eight bytes of a stream with these before it touches the picture,
// and SaveToStream writes them ahead of the chunks.
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
} // namespace

// [SECTION] graphic base -------------------------------------------------------------------------

void TQvGraphic::Changed(rtl::TObject* Sender)
{
    // Linked pictures hear of the change before the base class does, so they are already up to
    // date when handlers hung on the base class run.
    NotifyLinks(Sender);
    vcl::TGraphic::Changed(Sender);
}

// Receives notifications as well as starting them. Flag 1 comes at the end of a load or an Assign
// and clears the modified mark, 0 comes from a picture this one is linked to, and -1 from one that
// is being destroyed. In each case the news goes on to this picture's own linkers, so a change
// travels along a chain of links.
void TQvGraphic::ChangeNotify(int Flag, rtl::TObject* Sender)
{
    if (Flag == 1) SetModified(false);
    NotifyLinks(Sender ? Sender : this);
    if (OnChange.Assigned()) OnChange(this);
}

// Works on a copy of the list taken under the lock and calls the linkers without holding it, so a
// linker may add or remove links, even from another thread, while the round is running.
void TQvGraphic::NotifyLinks(rtl::TObject* Sender)
{
    std::vector<TQvGraphic*> linkers;
    {
        std::lock_guard<std::recursive_mutex> lock(FLinkLock);
        // Ends loops of links: if A is linked to B and B to A, the notification that comes back to
        // A stops here. A second call that arrives while a round is still running is dropped, not
        // queued.
        if (FNotifying) return;
        linkers = FQvgList;
        FNotifying = true;
    }
    // Clears the flag on every way out, also when a linker throws; otherwise the picture would
    // stay silent from then on. It is set up after the early return above, so a nested call does
    // not clear the flag of the outer round.
    struct Reset {
        TQvGraphic* self;
        ~Reset()
        {
            std::lock_guard<std::recursive_mutex> lock(self->FLinkLock);
            self->FNotifying = false;
        }
    } reset{this};
    for (TQvGraphic* linker : linkers) {
        // a linker told earlier in this loop may have left the list meanwhile
        {
            std::lock_guard<std::recursive_mutex> lock(FLinkLock);
            if (std::find(FQvgList.begin(), FQvgList.end(), linker) == FQvgList.end()) continue;
        }
        linker->ChangeNotify(0, Sender);
    }
}

// Returns true when the linker is in the list afterwards, also when it was there before, so a
// repeated call leaves one entry. False means a null linker or that linking is disabled.
bool TQvGraphic::AddLink(TQvGraphic* Linker)
{
    std::lock_guard<std::recursive_mutex> lock(FLinkLock);
    if (FLinkingDisabled || !Linker) return false;
    if (std::find(FQvgList.begin(), FQvgList.end(), Linker) == FQvgList.end()) FQvgList.push_back(Linker);
    return true;
}

void TQvGraphic::RemoveLink(TQvGraphic* Linker)
{
    std::lock_guard<std::recursive_mutex> lock(FLinkLock);
    FQvgList.erase(std::remove(FQvgList.begin(), FQvgList.end(), Linker), FQvgList.end());
}

// Affects later AddLink calls only; links already in the list stay and are still notified.
void TQvGraphic::SetLinkingDisabled(bool Disabled)
{
    std::lock_guard<std::recursive_mutex> lock(FLinkLock);
    FLinkingDisabled = Disabled;
}

int TQvGraphic::LinkCount() const
{
    std::lock_guard<std::recursive_mutex> lock(FLinkLock);
    return int(FQvgList.size());
}

TQvGraphic::~TQvGraphic()
{
    std::vector<TQvGraphic*> linkers;
    {
        std::lock_guard<std::recursive_mutex> lock(FLinkLock);
        // The swap leaves the member list empty, so a linker that calls RemoveLink from its
        // callback changes nothing that the loop below walks over.
        linkers.swap(FQvgList);
        FLinkingDisabled = true; // nobody links to a picture that is going
    }
    for (TQvGraphic* linker : linkers) {
        // The linker is told to drop its target first, so by the time it reacts to the -1
        // notification it has already heard that this picture is going.
        linker->LinkTargetGone(this);
        linker->ChangeNotify(-1, nullptr);
    }
}

// [SECTION] lifetime and reference counting ------------------------------------------------------

TPngImage::TPngImage() : fChunkList(std::make_unique<TPNGList>(this))
{
    // The pixel operations take their multiply and divide tables from AlphaTables(), so the tables
    // are set up before any picture can be used.
    InitAlphaTables();
    ResetGamma();
}

TPngImage::~TPngImage()
{
    fCanvas.reset(); // detached first: releasing the pixels must not reach a canvas being freed
    // The chunks are destroyed while the picture's members still exist, because ~TChunkIHDR reads
    // and clears FHeader in its owner.
    fChunkList->Clear();
}

namespace {
std::atomic<TPngCanvasFactory> g_canvasFactory{&MakePngImageCanvas};
} // namespace

// Reaches only pictures whose canvas has not been made yet, as CanvasLink keeps the canvas it once
// got.
void SetPngCanvasFactory(TPngCanvasFactory factory) { g_canvasFactory.store(factory); }

// Makes the canvas on first use. With a null factory the result is null and the next call tries
// again.
TPngCanvasLink* TPngImage::CanvasLink()
{
    if (!fCanvas)
        if (TPngCanvasFactory factory = g_canvasFactory.load()) fCanvas.reset(factory(*this));
    return fCanvas.get();
}

vcl::TCanvas* TPngImage::Canvas() { return dynamic_cast<vcl::TCanvas*>(CanvasLink()); }

namespace {
// The picture's canvas DC, when it has one (nil otherwise; none is made here).
win::HDC CanvasDC(TPngCanvasLink* link)
{
    auto* canvas = dynamic_cast<vcl::TCanvas*>(link);
    return canvas && canvas->HandleAllocated() ? canvas->Handle() : nullptr;
}
} // namespace

// Adds a holder and returns the new count. With SaveDCByFirst the state of an existing canvas DC
// is saved too, unless an earlier holder has already done so. For example, a count of 1 becomes 2
// and RefSaveDC_Index becomes 1, so the Free that brings the count back to 1 restores that state.
int TPngImage::AddRef(bool SaveDCByFirst)
{
    // Sharing by count is for the picture class itself; subclasses own their lifetime.
    if (typeid(*this) != typeid(TPngImage)) RaisePngError<EPngError>(PngText::OnlyTPngImage);
    const int before = FRefCount.fetch_add(1);
    if (SaveDCByFirst && RefSaveDC == 0)
        if (win::HDC dc = CanvasDC(fCanvas.get())) {
            // The DC state (clip, selected objects) comes back when the count falls to `before`.
            RefSaveDC = win::SaveDC(dc);
            // A memory DC that cannot be saved is tolerated: RefSaveDC stays 0 and Free then
            // restores nothing. For other kinds of DC the new reference is taken back before the
            // throw, so a failed AddRef leaves the count as it was.
            if (RefSaveDC == 0 && win::GetObjectType(dc) != win::OBJ_MEMDC) {
                FRefCount.fetch_sub(1);
                const std::string text = "Invalid DC(" + std::to_string(win::GetObjectType(dc)) +
                                         "): " + rtl::StringToUtf8(rtl::SysErrorMessage(rtl::GetLastError()));
                RaisePngError<EPngError>(text);
            }
            RefSaveDC_Index = before;
        }
    return before + 1;
}

// Takes back a reference and returns what is left. Unlike Free it neither restores the DC nor
// deletes the picture at zero, so it suits only a caller that knows another holder remains.
int TPngImage::ReleaseRef()
{
    if (typeid(*this) != typeid(TPngImage)) RaisePngError<EPngError>(PngText::OnlyTPngImage);
    return FRefCount.fetch_sub(1) - 1;
}

void TPngImage::RestoreRefDC()
{
    const int level = RefSaveDC;
    // Cleared even when the canvas no longer has a DC: the saved level belonged to the old DC and
    // must not be applied to a later one.
    RefSaveDC = 0;
    if (win::HDC dc = CanvasDC(fCanvas.get())) {
        win::RestoreDC(dc, level);
        // RestoreDC changes the selected objects without the canvas knowing, so the canvas has to
        // select its pen, brush and font again.
        if (auto* canvas = dynamic_cast<vcl::TCanvas*>(fCanvas.get())) canvas->Refresh();
    }
}

void TPngImage::Free()
{
    // While other holders remain, the picture and all its data stay valid for them.
    const int left = FRefCount.fetch_sub(1) - 1;
    // The state comes back when the count falls to the level noted by AddRef, or at the latest
    // when the last holder goes. It must happen before the delete, since it needs the canvas.
    if (RefSaveDC != 0 && (left <= 0 || left == RefSaveDC_Index)) RestoreRefDC();
    if (left > 0) return;
    delete this;
}

void TPngImage::ResetGamma()
{
    for (int i = 0; i < 256; ++i) GammaTable[i] = InverseGamma[i] = uint8_t(i);
}

// Both tables must be the identity. The reference table is built once, on the first call, and
// shared by all pictures.
bool TPngImage::GammaIsIdentity() const
{
    static const auto identity = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
        return t;
    }();
    return std::memcmp(GammaTable, identity.data(), 256) == 0 && std::memcmp(InverseGamma, identity.data(), 256) == 0;
}

// Drops the chunks, and the pixels with them, and resets the gamma tables. Filters, compression
// level, blend settings and view size are not reset here, so a caller that needs defaults has to
// set them.
void TPngImage::Clear()
{
    ResetGamma();
    fChunkList->Clear();
    FHeader = nullptr;
}

void TPngImage::RequireHeader() const
{
    if (!FHeader) RaisePngError<EPNGHeaderNotPresent>(PngText::HeaderNotPresent);
}

// [SECTION] reading and writing streams ----------------------------------------------------------

void TPngImage::LoadFromStream(rtl::TStream& Stream)
{
    ReadChunks(Stream);
}

// Reads chunk by chunk, appending each to the list before it loads itself. Reaching IEND sends the
// change notification. A stream that ends early or a chunk that reports failure returns quietly
// with what was read so far, while structural errors throw.
void TPngImage::ReadChunks(rtl::TStream& Stream)
{
    uint8_t sig[8];
    // Checked before Clear, so a stream without the signature leaves the present picture
    // untouched. Errors found further on do not bring the old picture back.
    if (Stream.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0)
        RaisePngError<EPNGInvalidFileHeader>(PngText::InvalidFileHeader);
    Clear();
    AlphaMode = TPngAlphaMode::pamDefined;
    const int64_t streamSize = Stream.Size();
    bool idatSeen = false;
    while (true) {
        uint8_t head[8];
        const int64_t got = Stream.Read(head, 8);
        if (got < 8) return; // the stream ended: keep what was read (no change notification)
        const uint32_t length = ReadBE32(head);
        const TChunkName name{char(head[4]), char(head[5]), char(head[6]), char(head[7])};
        const bool isHeader = name == TChunkIHDR::ClassName4;
        if (fChunkList->Count() == 0 && !isHeader) RaisePngError<EPNGIHDRNotFirst>(PngText::IHDRNotFirst);
        // A length is checked against the rest of the stream before anything is allocated. A chunk
        // reaching past the end ends the picture where it is, like the end of the stream; only the
        // image data of a cut file is still read, so that the rows before the cut are kept.
        const bool reachesPastEnd = length > kPngMaxChunkLength || int64_t(length) + 4 > streamSize - Stream.Position();
        // The 4 added to the length is the CRC. With 59 bytes left after the chunk head, a length
        // of 55 just fits and 56 reaches past the end. The exception for image data needs a
        // header, because without one there are no rows to decode into.
        if (reachesPastEnd && !(name == TChunkIDAT::ClassName4 && !idatSeen && FHeader)) return;
        if (isHeader && FHeader) RaisePngError<EPngInvalidIHDR>(PngText::InvalidIHDR); // a second header
        // Image data after the first IDAT chunk load is stepped over, and so is cHRM, which
        // therefore never enters the list and is not written back on saving. The seek covers the
        // data and its CRC.
        if ((name == TChunkIDAT::ClassName4 && idatSeen) || name == TChunkName{'c', 'H', 'R', 'M'}) {
            Stream.Seek(int64_t(length) + 4, rtl::soCurrent);
            continue;
        }
        bool known = false;
        TChunk* chunk = CreateChunkByName(this, name, &known);
        // Bit 0x20 of the first letter is the lower-case bit, which marks a chunk that readers may
        // ignore. "IXYZ" (0x49, bit clear) is refused when unknown, while "tXYZ" (0x74, bit set)
        // is kept. The chunk is deleted by hand because it is not in the list yet.
        if (!known && !(uint8_t(name[0]) & 0x20)) {
            delete chunk;
            RaisePngError<EPNGUnknownCriticalChunk>(std::string(PngText::UnknownCriticalChunk) + ":" +
                                                    std::string(name.data(), 4));
        }
        // The count before the append lets a throwing load be undone: TrimTo removes the new chunk
        // along with anything the load itself appended, and the earlier chunks stay.
        const int before = fChunkList->Count();
        fChunkList->Append(chunk);
        bool ok = false;
        try {
            ok = chunk->LoadFromStream(Stream, name, length);
        } catch (...) {
            fChunkList->TrimTo(before);
            throw;
        }
        if (name == TChunkIDAT::ClassName4) idatSeen = true;
        if (!ok || reachesPastEnd) return; // a bad chunk ends the picture quietly; the chunks before it stay
        if (name == TChunkIEND::ClassName4) {
            ChangeNotify(1, nullptr);
            return;
        }
    }
}

// Chunks are written in list order, each in its own form, so the order of the list is the order in
// the file.
void TPngImage::SaveToStream(rtl::TStream& Stream)
{
    Stream.WriteBuffer(kSignature, 8);
    for (int i = 0; i < fChunkList->Count(); ++i) fChunkList->GetItem(i)->SaveToStream(Stream);
}

void TPngImage::LoadFromBytes(const uint8_t* data, size_t size)
{
    rtl::TBytesStream stream(rtl::Bytes(data, data + size));
    LoadFromStream(stream);
}

rtl::Bytes TPngImage::SaveToBytes()
{
    rtl::TBytesStream stream;
    SaveToStream(stream);
    return stream.TakeBytes();
}

void TPngImage::Assign(const TPngImage& Source)
{
    // Needed because Clear would destroy the chunks that are about to be copied.
    if (&Source == this) return;
    Clear();
    // Stored colour samples have already passed through the gamma table, so the tables must go
    // along with pixels that are copied or shared as they are. They come before the chunks because
    // the header's Assign builds its gray ramp from them.
    std::memcpy(GammaTable, Source.GammaTable, 256);
    std::memcpy(InverseGamma, Source.InverseGamma, 256);
    fFilters = Source.fFilters;
    fCompressionLevel = Source.fCompressionLevel;
    fMaxIdatSize = Source.fMaxIdatSize;
    fInterlaceMethod = Source.fInterlaceMethod;
    FAlphaBlendValue = Source.FAlphaBlendValue;
    FGrayMode = Source.FGrayMode;
    FSmoothFilter = Source.FSmoothFilter;
    AlphaMode = Source.AlphaMode;
    DataStr = Source.DataStr;
    // Only the pointer is taken over, so both pictures then refer to the same data.
    DataPtr = Source.DataPtr;
    DataInt = Source.DataInt;
    BeingCreated = true;
    try {
        for (int i = 0; i < Source.Chunks().Count(); ++i) {
            const TChunk* src = Source.Chunks().GetItem(i);
            TChunk* chunk = CreateChunkByName(this, src->RawName());
            // Appended before its Assign, so that the list owns the chunk if the copy throws. The
            // header's Assign either shares the decoded planes, when both pictures allow it, or
            // copies them.
            fChunkList->Append(chunk);
            chunk->Assign(*src);
        }
    } catch (...) {
        BeingCreated = false;
        throw;
    }
    BeingCreated = false;
    ChangeNotify(1, nullptr);
}

namespace {

// The first text chunk of the class (tEXt, or zTXt when Compressed) with that keyword (the
// settings keyword in any case); with an empty keyword the first one of the class.
TChunktEXt* FindTextChunk(TPNGList& list, const std::string& key, bool Compressed)
{
    const TChunkName wanted = Compressed ? TChunkzTXt::ClassName4 : TChunktEXt::ClassName4;
    // A chunk without an owner, used only to ask whether the keyword counts as the settings
    // keyword, so that rule stays in one place.
    TChunktEXt probe(nullptr);
    probe.SetKeyword(key);
    const bool settings = probe.IsSettingsChunk();
    for (int i = 0; i < list.Count(); ++i) {
        auto* t = dynamic_cast<TChunktEXt*>(list.GetItem(i));
        // The cast alone does not decide the class; the name comparison keeps tEXt and zTXt chunks
        // with the same keyword apart.
        if (!t || t->OwnName() != wanted) continue;
        if (key.empty() || t->Keyword() == key || (settings && t->IsSettingsChunk())) return t;
    }
    return nullptr;
}

template<class T> void SetTextChunk(TPNGList& list, const rtl::String& Keyword, const rtl::String& Text, bool JumpExists)
{
    const std::string key = rtl::StringToUtf8(Keyword), text = rtl::StringToUtf8(Text);
    TChunktEXt* chunk = FindTextChunk(list, key, std::is_same_v<T, TChunkzTXt>);
    // With JumpExists an existing chunk is left alone when the new text is empty or the same.
    // Without it the text is replaced, also by an empty one.
    if (chunk && JumpExists && (text.empty() || chunk->Text() == text)) return;
    if (!chunk) {
        if (key.empty()) return; // a text chunk needs a keyword
        chunk = list.Add<T>();
        chunk->SetKeyword(key);
    }
    chunk->SetText(text);
}

} // namespace

void TPngImage::AddtEXt(const rtl::String& Keyword, const rtl::String& Text, bool JumpExists)
{
    SetTextChunk<TChunktEXt>(*fChunkList, Keyword, Text, JumpExists);
}

void TPngImage::AddzTXt(const rtl::String& Keyword, const rtl::String& Text, bool JumpExists)
{
    SetTextChunk<TChunkzTXt>(*fChunkList, Keyword, Text, JumpExists);
}

// Called by the property setters so that a picture with changed settings has a settings chunk in
// its list. The chunk is added with empty text; no setting is written into it here.
void TPngImage::EnsureSettingsChunk()
{
    for (int i = 0; i < fChunkList->Count(); ++i) {
        auto* t = dynamic_cast<TChunktEXt*>(fChunkList->GetItem(i));
        if (t && t->OwnName() == TChunktEXt::ClassName4 && t->IsSettingsChunk()) return;
    }
    // Only a complete picture can take a new chunk; an empty one has nothing to save anyway.
    if (fChunkList->FindChunk<TChunkIHDR>() && fChunkList->FindChunk<TChunkIEND>())
        AddtEXt(rtl::Utf8ToString(kSettingsKeyword), u"", true);
}

void TPngImage::SetAlphaBlendValue(BYTE value)
{
    // Setting the same value again neither adds a chunk nor notifies anyone. The other two setters
    // follow the same pattern.
    if (value == FAlphaBlendValue) return;
    FAlphaBlendValue = value;
    EnsureSettingsChunk();
    Changed(this);
}

void TPngImage::SetGrayMode(bool value)
{
    if (value == FGrayMode) return;
    FGrayMode = value;
    EnsureSettingsChunk();
    Changed(this);
}

void TPngImage::SetSmoothFilter(TPngSmoothFilter value)
{
    if (value == FSmoothFilter) return;
    FSmoothFilter = value;
    EnsureSettingsChunk();
    Changed(this);
}

// [SECTION] blank pictures and the scratch pool --------------------------------------------------

void TPngImage::MakeBlank(unsigned ColorType, unsigned BitDepth, int cx, int cy, bool NeedDC, bool NeedRGB32If32Bit)
{
    // Comes before the arguments are checked, so a refused call leaves the picture empty rather
    // than unchanged.
    Clear();
    const bool depthOk = BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8 || BitDepth == 16;
    const bool typeOk = ColorType == 0 || ColorType == 2 || ColorType == 3 || ColorType == 4 || ColorType == 6;
    // RGB, gray+alpha and RGBA below 8 bits and 16-bit palettes have no file form (ISO/IEC
    // 15948, 11.2.2). FIXME: the device-bitmap type 240 needs the drawing layer's bitmaps.
    if (!depthOk || !typeOk || (ColorType == 3 && BitDepth == 16) || (ColorType != 0 && ColorType != 3 && BitDepth < 8))
        RaisePngError<EPNGInvalidSpec>(PngText::InvalidSpec);
    if (cx < 0 || cy < 0) RaisePngError<EPNGInvalidNewSize>(PngText::InvalidNewSize);
    // The product is formed in 64 bits: 70000 x 70000 is 4,900,000,000, which would wrap in 32
    // bits and could slip under the cap. Zero sizes pass and give a picture without planes.
    if (uint64_t(cx) * uint64_t(cy) > PngMaxPixels() || cx > int(kPngMaxDimension) || cy > int(kPngMaxDimension))
        RaisePngError<EPNGInvalidNewSize>(PngText::InvalidNewSize);
    const bool need32 = NeedRGB32If32Bit || (NeedDC && ColorType == 6);
    BeingCreated = true;
    try {
        fChunkList->Add<TChunkIEND>();
        auto* h = fChunkList->Add<TChunkIHDR>();
        h->IHDRData.Width = uint32_t(cx);
        h->IHDRData.Height = uint32_t(cy);
        h->IHDRData.ColorType = BYTE(ColorType);
        // Memory holds 2-bit samples as nibbles, so a blank picture simply declares itself 4-bit.
        // Its palette then gets 1 << 4 = 16 entries.
        h->IHDRData.BitDepth = BYTE(BitDepth == 2 ? 4 : BitDepth);
        h->SetupImageMemory(true, false, false, need32);
        if (ColorType == 3) fChunkList->Add<TChunkPLTE>()->SetCount(1 << h->IHDRData.BitDepth);
        fChunkList->Add<TChunkIDAT>();
        // The first call only described the memory; this one allocates it. It is left out for
        // empty pictures because AllocPlane treats a size of 0 as out of memory.
        if (cx > 0 && cy > 0) h->SetupImageMemory(false, true, NeedDC, need32);
    } catch (...) {
        BeingCreated = false;
        throw;
    }
    BeingCreated = false;
    ViewWidth = cx;
    ViewHeight = cy;
}

namespace {

// The scratch pool: up to eight 32-bit pictures kept alive for the thread that owns the pool.
struct ScratchPool {
    TPngImage* slots[8]{};
    std::thread::id owner = std::this_thread::get_id();
};
// The pool is made by the first call, and the thread making that call becomes its owner for good.
// CreateBlank gets here even when UseCache is false, so any first blank picture decides the owner.
ScratchPool& Pool()
{
    static ScratchPool pool;
    return pool;
}

// Gives a reused picture the settings of a scratch picture, as its previous user may have changed
// them. AllowShareSelf stays off so that Assign copies the pixels instead of sharing planes that
// will be drawn over again.
void ResetPooled(TPngImage& png, int cx, int cy, bool noErase)
{
    png.AlphaMode = TPngAlphaMode::pamUnknown;
    png.AllowShareSelf = false;
    png.LoadSettings(255, false, TPngSmoothFilter::psfDefault);
    png.DataPtr = nullptr;
    png.DataStr.clear();
    png.DataInt = 0;
    png.SetFilters(TFilters{TFilter::pfSub});
    png.SetCompressionLevel(1);
    png.SetInterlaceMethod(TInterlaceMethod::imNone);
    png.ViewWidth = cx;
    png.ViewHeight = cy;
    // Only the requested area is cleared; pixels of the larger picture outside it keep old
    // content. With noErase the old content stays in the view as well.
    if (!noErase) png.FillRect(win::RECT{0, 0, cx, cy}, 0);
}

} // namespace

TPngImage* TPngImage::CreateBlank(unsigned ColorType, unsigned BitDepth, int cx, int cy, bool NeedDC, bool UseCache,
                                  bool NeedRGB32If32Bit, bool CacheNoErase)
{
    if (cx < 0 || cy < 0) RaisePngError<EPNGInvalidNewSize>(PngText::InvalidNewSize);
    auto fresh = [&](int w, int h) {
        TPngImagePtr png(new TPngImage());
        png->MakeBlank(ColorType, BitDepth, w, h, NeedDC, NeedRGB32If32Bit);
        return png.release();
    };
    ScratchPool& pool = Pool();
    // The slots have no lock, so callers on other threads get a plain new picture that never
    // enters the pool.
    if (!UseCache || std::this_thread::get_id() != pool.owner) return fresh(cx, cy);
    const unsigned storedDepth = BitDepth == 2 ? 4 : BitDepth;
    for (TPngImage* p : pool.slots) {
        // A pooled picture fits when type and stored depth match, it is at least as large as
        // asked, and its count is 1, meaning that only the pool holds it.
        if (!p || !p->Header() || p->Header()->ColorType() != ColorType || p->Header()->BitDepth() != storedDepth ||
            p->Width() < cx || p->Height() < cy || p->RefCount() != 1)
            continue;
        // A result other than 2 means that somebody else took a reference after the check above,
        // so this one is given back and the search goes on.
        if (p->AddRef(true) != 2) { p->ReleaseRef(); continue; }
        ResetPooled(*p, cx, cy, CacheNoErase);
        return p;
    }
    // Made larger than asked so that somewhat bigger requests can reuse it: 600 x 90 becomes 800 x
    // 190, as a third of 600 is 200 and the least margin is 100.
    TPngImage* png = fresh(cx + std::max(cx / 3, 100), cy + std::max(cy / 3, 100));
    png->AllowShareSelf = false;
    // The count is now 2, one for the pool and one for the caller. The caller's Free brings it to
    // 1, which marks the picture as reusable.
    png->AddRef(true);
    png->ViewWidth = cx;
    png->ViewHeight = cy;
    auto area = [](TPngImage* p) { return uint32_t(p->Width()) * uint32_t(p->Height()); };
    for (TPngImage*& slot : pool.slots)
        if (!slot) { slot = png; return png; }
    int freeSlot = 0, heldSlot = 0;
    for (int i = 1; i < 8; ++i) {
        TPngImage* p = pool.slots[i];
        if (p->RefCount() == 1 && area(p) < area(pool.slots[freeSlot])) freeSlot = i;
        if (p->RefCount() > 1 && area(p) < area(pool.slots[heldSlot])) heldSlot = i;
    }
    const int victim = pool.slots[freeSlot]->RefCount() == 1 ? freeSlot : heldSlot;
    TPngImage* old = pool.slots[victim];
    pool.slots[victim] = png;
    old->Free(); // a picture a user still holds stays alive for that user
    return png;
}

TPngImage* TPngImage::CreateARGB32(int cx, int cy, bool NeedDCHandle)
{
    return CreateBlank(6, 8, cx, cy, NeedDCHandle, false, true, false);
}

// The result may come from the pool and be larger than cx by cy; ViewWidth and ViewHeight tell the
// requested size. The caller gives it back with Free. With CacheNoErase a reused picture still
// shows its old pixels.
TPngImage* TPngImage::CreateCacheDC32(int cx, int cy, bool CacheNoErase)
{
    return CreateBlank(6, 8, cx, cy, true, true, true, CacheNoErase);
}

void FreePngScratchPool()
{
    DropRoundRectCache(); // the smooth shapes' pre-drawn corners go with the pool
    for (TPngImage*& slot : Pool().slots) {
        TPngImage* p = slot;
        // The slot is emptied before the Free, so the pool does not refer to a picture that may be
        // gone. Pictures still held by a user live on until that user frees them.
        slot = nullptr;
        if (p) p->Free();
    }
}

// [SECTION] pixel operations ---------------------------------------------------------------------

namespace {

// Samples below 8 bits are packed with the leftmost pixel in the high bits. For 4 bits and x = 2
// the bit offset is 8, so byte 1 is shifted right by 4; for x = 3 it is 12 and the shift is 0.
inline unsigned GetSample(const uint8_t* row, int x, int bits)
{
    if (bits >= 8) return row[x];
    const int bit = x * bits;
    return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}
// Replaces one sample and keeps its neighbours in the byte. For 1 bit and x = 5 the shift is 8 - 1
// - 5 = 2 and the mask is 0x04.
inline void SetSample(uint8_t* row, int x, int bits, unsigned v)
{
    if (bits >= 8) { row[x] = uint8_t(v); return; }
    const int bit = x * bits;
    const int shift = 8 - bits - (bit & 7);
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[bit >> 3] = uint8_t((row[bit >> 3] & ~mask) | ((v << shift) & mask));
}

// Every pixel of an RGBA picture (24 bits with its alpha plane, or 32 bits): its colour bytes, the
// same bytes of the 16-bit extra plane (nullptr without one) and its alpha byte.
template<class F> void ForEachRgbaPixel(TChunkIHDR& h, F f)
{
    const int w = h.WidthI(), hh = h.HeightI(), bpp = h.BitCount() / 8;
    const size_t bpr = size_t(h.BytesPerRow());
    for (int y = 0; y < hh; ++y) {
        uint8_t* p = h.ImageData + size_t(y) * bpr;
        uint8_t* e = h.ExtraImageData ? h.ExtraImageData + size_t(y) * bpr : nullptr;
        // The 24-bit form must have its alpha plane; callers check that before they come here. In
        // the 32-bit form alpha is the fourth byte of the pixel.
        uint8_t* al = bpp == 3 ? h.ImageAlpha + size_t(y) * w : nullptr;
        for (int x = 0; x < w; ++x, p += bpp) {
            f(p, e, al ? al[x] : p[3]);
            if (e) e += bpp;
        }
    }
}

} // namespace

// Fills with a raw value, lowest byte blue, then green, red and alpha at the top. Pictures of 8
// bits take just the lowest byte, as a gray level or palette index. The right and bottom edges are
// exclusive, so a right of 20 ends at column 19. Packed depths below 8 bits are left alone.
void TPngImage::FillRect(const win::RECT& rct, uint32_t dat)
{
    TChunkIHDR* h = FHeader;
    if (!h || Width() < 1 || Height() < 1) return;
    const int bits = h->BitCount();
    if (bits != 8 && bits != 24 && bits != 32) return;
    const int l = std::clamp<int>(rct.left, 0, Width() - 1), t = std::clamp<int>(rct.top, 0, Height() - 1);
    const int r = std::clamp<int>(rct.right - 1, 0, Width() - 1), b = std::clamp<int>(rct.bottom - 1, 0, Height() - 1);
    if (rct.right <= rct.left || rct.bottom <= rct.top || r < l || b < t) return;
    // Must come before any plane pointer is read: Unshare can decode the picture and replace
    // shared planes with private copies.
    h->Unshare();
    if (!h->ImageData) return;
    const size_t bpr = size_t(h->BytesPerRow());
    auto fill = [&](uint8_t* plane) {
        for (int y = t; y <= b; ++y) {
            uint8_t* row = plane + size_t(y) * bpr;
            for (int x = l; x <= r; ++x) {
                if (bits == 8) row[x] = uint8_t(dat);
                else if (bits == 24) { row[x * 3] = uint8_t(dat); row[x * 3 + 1] = uint8_t(dat >> 8); row[x * 3 + 2] = uint8_t(dat >> 16); }
                else std::memcpy(row + x * 4, &dat, 4);
            }
        }
    };
    fill(h->ImageData);
    // The low bytes get the same value as the high ones, so a 16-bit sample filled with 0x80
    // becomes 0x8080, the same fraction of full scale as 0x80 in 8 bits.
    if (h->ExtraImageData) fill(h->ExtraImageData);
    if (h->ImageAlpha && (h->ColorType() == 4 || h->ColorType() == 6))
        for (int y = t; y <= b; ++y) std::memset(h->ImageAlpha + size_t(y) * Width() + l, int(dat >> 24), size_t(r - l + 1));
    Changed(this);
}

void TPngImage::PreMultiplyAlpha()
{
    RequireHeader();
    TChunkIHDR* h = FHeader;
    // The mode check keeps a second call from multiplying again, which would darken the colours.
    // Pictures of other colour types are left as they are.
    if (h->ColorType() != 6 || AlphaMode == TPngAlphaMode::pamPremultiplied) return;
    h->EnsureDecoded();
    if (!h->ImageData || (h->BitCount() == 24 && !h->ImageAlpha)) return;
    h->Unshare();
    const auto& mul = AlphaTables().Mul;
    ForEachRgbaPixel(*h, [&](uint8_t* p, uint8_t* e, uint8_t& a) {
        p[0] = mul[a][p[0]]; p[1] = mul[a][p[1]]; p[2] = mul[a][p[2]];
        if (e) { e[0] = mul[a][e[0]]; e[1] = mul[a][e[1]]; e[2] = mul[a][e[2]]; }
    });
    AlphaMode = TPngAlphaMode::pamPremultiplied;
    Changed(this);
}

// Acts only on RGBA pictures marked as premultiplied, and marks them as straight alpha afterwards,
// so it pairs with PreMultiplyAlpha and a repeated call does nothing.
void TPngImage::UnPreMultiplyAlpha(bool Invert0To255)
{
    TChunkIHDR* h = FHeader;
    if (!h || h->ColorType() != 6 || AlphaMode != TPngAlphaMode::pamPremultiplied || h->BitCount() < 24) return;
    h->EnsureDecoded();
    if (!h->ImageData || (h->BitCount() == 24 && !h->ImageAlpha)) return;
    h->Unshare();
    const auto& div = AlphaTables().Div;
    ForEachRgbaPixel(*h, [&](uint8_t* p, uint8_t* e, uint8_t& a) {
        // The return leaves only the function for this pixel; the loop goes on with the next one.
        if (a == 0 && Invert0To255) {
            a = 255; // fully transparent pixels become opaque with their colour kept
            return;
        }
        p[0] = div[a][p[0]]; p[1] = div[a][p[1]]; p[2] = div[a][p[2]];
        if (e) { e[0] = div[a][e[0]]; e[1] = div[a][e[1]]; e[2] = div[a][e[2]]; }
    });
    AlphaMode = TPngAlphaMode::pamDefined;
    Changed(this);
}

// Brings a picture of any storage form to B,G,R,A in one block and returns false when there are no
// pixels. The header is changed to match, so colour type, bit count and row size from before the
// call no longer hold, nor do scanline pointers.
bool TPngImage::ConvertTo32Bit()
{
    TChunkIHDR* h = FHeader;
    if (!h) return false;
    // Lets a deferred RGBA picture be decoded straight into 32 bits instead of being widened
    // afterwards. If the shared planes are already fixed at 24 bits, the code below does the
    // widening. EnsureDecoded resets the flag when it decodes.
    if (h->ColorType() == 6 && !h->ImageData && h->ShareImageData) h->ContinueLoadStream32Bit = true;
    h->EnsureDecoded();
    if (!h->ImageData) return false;
    const int bits = h->BitCount();
    // Returns before Unshare, so a picture that is already 32-bit may still have shared planes.
    // Callers that write must unshare it themselves.
    if (bits == 32) return true;
    const int w = Width(), hh = Height();
    h->Unshare();
    if (bits == 24) {
        const bool hadAlpha = h->ImageAlpha != nullptr;
        // The old row length is kept because rows change from padded 24-bit to 32-bit: at width 5
        // from 16 bytes to 20.
        const int srcStride = h->BytesPerRow();
        // 24-bit planes made in plain memory already have room for 4 bytes a pixel; a smaller
        // block is moved to a larger one first, since the conversion works in place.
        if (h->ImageData_Size < int64_t(w) * 4 * hh) {
            uint8_t* wider = static_cast<uint8_t*>(std::calloc(size_t(w) * 4 * hh, 1));
            if (!wider) throw rtl::EOutOfMemory(u"Out of memory");
            std::memcpy(wider, h->ImageData, size_t(h->ImageData_Size));
            std::free(h->ImageData);
            h->ImageData = wider;
            h->ImageData_Size = int64_t(w) * 4 * hh;
        }
        ConvertRectTo32(h->ImageData, h->ImageAlpha, h->ImageData, w, hh, false, false, false, nullptr, hh, 0, 0, 0,
                        0, nullptr, nullptr, &srcStride, nullptr, kNoColor);
        if (uint8_t* e = h->ExtraImageData) {
            // Low bytes B,G,R become B,G,R,0 rows in place (last row first, right to left).
            for (int y = hh - 1; y >= 0; --y)
                for (int x = w - 1; x >= 0; --x) {
                    const uint8_t* s = e + size_t(y) * srcStride + size_t(x) * 3;
                    // Read into locals first because source and target bytes overlap. A target
                    // never lies before its source: at width 5 the first pixel of row 1 moves from
                    // offset 16 to 20. Going backwards therefore overwrites only pixels that were
                    // already moved.
                    uint8_t b = s[0], g = s[1], r = s[2];
                    uint8_t* d = e + (size_t(y) * w + x) * 4;
                    d[0] = b; d[1] = g; d[2] = r; d[3] = 0;
                }
        }
        if (!hadAlpha) AlphaMode = TPngAlphaMode::pamPremultiplied;
        h->IHDRData.ColorType = 6;
    } else {
        // Palette and gray pictures: each pixel through the colour table, with the alpha of its
        // transparency entry or alpha plane, premultiplied.
        const auto& mul = AlphaTables().Mul;
        uint8_t* out = static_cast<uint8_t*>(std::calloc(size_t(w) * 4 * hh, 1));
        if (!out) throw rtl::EOutOfMemory(u"Out of memory");
        const TChunktRNS* trns = h->ChunkTRNS;
        const int ct = h->ColorType();
        const size_t bpr = size_t(h->BytesPerRow());
        // One more than the largest 16-bit sample, so without a transparent gray no pixel matches.
        unsigned grayKey = 0x10000;
        if (ct == 0 && trns && trns->DataSize() >= 2) grayKey = ReadBE16(trns->PaletteValues);
        const bool wideGray = h->IHDRData.BitDepth == 16 && h->ExtraImageData;
        // With a key of 0x1234 the comparison is then against 0x12. The value for "no key" becomes
        // 0x100, still above any 8-bit sample.
        if (h->IHDRData.BitDepth == 16 && !wideGray) grayKey >>= 8; // only the high bytes are held
        for (int y = 0; y < hh; ++y) {
            const uint8_t* row = h->ImageData + size_t(y) * bpr;
            const uint8_t* low = wideGray ? h->ExtraImageData + size_t(y) * h->ExtraStride() : nullptr;
            for (int x = 0; x < w; ++x) {
                const unsigned s = GetSample(row, x, bits);
                // 16-bit gray: the key is the whole sample, its low byte in the extra plane.
                const unsigned sample = low ? (s << 8 | low[x]) : s;
                // For 16-bit gray s is the high byte, so the 256-entry gray ramp serves both
                // depths; the low byte matters only for the key comparison.
                const TRGBQuad q = h->BitmapInfo.bmiColors[s & 0xFF];
                uint8_t a = 255;
                if (ct == 4 && h->ImageAlpha) a = h->ImageAlpha[size_t(y) * w + x];
                else if (ct == 3 && trns) a = trns->PaletteValues[s & 0xFF];
                else if (ct == 0 && sample == grayKey) a = 0;
                uint8_t* d = out + (size_t(y) * w + x) * 4;
                d[0] = mul[a][q.rgbBlue]; d[1] = mul[a][q.rgbGreen]; d[2] = mul[a][q.rgbRed]; d[3] = a;
            }
        }
        // The old planes can be freed here because Unshare made them this picture's own, and only
        // now because the loop was still reading them.
        std::free(h->ImageData);
        std::free(h->ImageAlpha);
        std::free(h->ExtraImageData);
        h->ImageData = out;
        h->ImageData_Size = int64_t(w) * 4 * hh;
        h->ImageAlpha = nullptr;
        h->ExtraImageData = nullptr;
        h->ExtraImageData_Size = -1;
        h->IHDRData.ColorType = 6;
        h->IHDRData.BitDepth = 8;
        // Samples are no longer palette indexes or gray levels, so the palette and transparency
        // chunks have lost their meaning, and SaveToStream would still write them if they stayed
        // in the list.
        if (auto* plte = fChunkList->FindChunk<TChunkPLTE>()) fChunkList->RemoveChunk(plte);
        if (auto* t = fChunkList->FindChunk<TChunktRNS>()) fChunkList->RemoveChunk(t);
        h->BitmapInfo.bmiHeader.biClrUsed = 0;
        h->HasPalette = false;
        AlphaMode = TPngAlphaMode::pamPremultiplied;
    }
    // Common end of both branches. ComputeRowSize derives the row length from the bit count, so
    // the order matters; 32-bit rows come out as Width x 4 without padding.
    h->BitmapInfo.bmiHeader.biBitCount = 32;
    h->ComputeRowSize();
    return true;
}

// ConvertTo32Bit keeps the alpha plane of a 24-bit RGBA picture beside the new alpha bytes. This
// copies the bytes back into that plane after the 32-bit pixels have changed; without such a plane
// there is nothing to do.
void TPngImage::ReloadAlphaScanline()
{
    TChunkIHDR* h = FHeader;
    if (!h || h->BitCount() != 32 || !h->ImageAlpha) return;
    h->Unshare();
    const size_t n = h->AlphaSize();
    for (size_t i = 0; i < n; ++i) h->ImageAlpha[i] = h->ImageData[i * 4 + 3];
}

void TPngImage::UniquePng()
{
    RequireHeader();
    FHeader->Unshare();
}

// Gives the picture a new size and shows the old pixels moved by the offset: the new pixel (0, 0)
// is the old pixel (offX, offY). Colour areas not covered by the old picture are zero, and the
// alpha plane there gets newAlpha.
void TPngImage::Resize(int CX, int CY, BYTE newAlpha, bool forceMemImage, int offX, int offY)
{
    if (CX < 0 || CY < 0) RaisePngError<EPNGInvalidNewSize>(PngText::InvalidNewSize);
    // One zero side makes both zero, so an empty picture has a single form, without planes.
    if (CX == 0 || CY == 0) CX = CY = 0;
    if (uint64_t(CX) * uint64_t(CY) > PngMaxPixels() || CX > int(kPngMaxDimension) || CY > int(kPngMaxDimension))
        RaisePngError<EPNGInvalidNewSize>(PngText::InvalidNewSize); // a file could not say this size
    RequireHeader();
    TChunkIHDR* h = FHeader;
    // Unshare comes first so that the pixels are decoded and private. GiveUpDC then moves pixels
    // held by the drawing layer into plain memory, and only after both steps are the std::free
    // calls below valid.
    h->Unshare();
    h->GiveUpDC(); // the canvas makes a new DC for the new size when it is next used
    const int oldW = Width(), oldH = Height(), bits = h->BitCount();
    const size_t oldBpr = size_t(h->BytesPerRow());
    // Same formula as ComputeRowSize, for the new width: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes.
    const size_t newBpr = ((size_t(CX) * bits + 31) / 32) * 4;
    const bool is24 = bits == 24;
    auto alloc = [&](size_t size) -> uint8_t* {
        // calloc may return null for size 0, which would look like a lack of memory.
        if (size == 0) return nullptr;
        auto* p = static_cast<uint8_t*>(std::calloc(size, 1));
        if (!p) throw rtl::EOutOfMemory(rtl::Utf8ToString("Out of memory, Size=" + std::to_string(size)));
        return p;
    };
    // The part of the old area that the new area, placed at (offX, offY), still shows.
    const int x0 = std::max(0, offX), y0 = std::max(0, offY);
    // With an old width of 100, offX = -10 and CX = 50, the old columns 0 to 39 land in the new
    // columns 10 to 49. With offX = 20 the old columns 20 to 69 land in 0 to 49.
    const int x1 = std::min(oldW, offX + CX), y1 = std::min(oldH, offY + CY);
    auto copyPlane = [&](const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int pixelBits) {
        if (!src || !dst) return;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = src + size_t(y) * srcStride;
            uint8_t* d = dst + size_t(y - offY) * dstStride;
            if (pixelBits >= 8) {
                const size_t bpp = size_t(pixelBits) / 8;
                // Without overlap x1 can be below x0, and the difference would turn into a huge
                // size_t.
                if (x1 > x0) std::memcpy(d + size_t(x0 - offX) * bpp, s + size_t(x0) * bpp, size_t(x1 - x0) * bpp);
            } else {
                // Packed samples go one at a time because the offset can change their position
                // within a byte.
                for (int x = x0; x < x1; ++x) SetSample(d, x - offX, pixelBits, GetSample(s, x, pixelBits));
            }
        }
    };
    // 24-bit planes keep room for 4 bytes a pixel so that ConvertTo32Bit can widen them in place;
    // the rows themselves still use newBpr.
    const size_t imgSize = is24 ? size_t(CX) * 4 * CY : newBpr * CY;
    uint8_t* img = alloc(imgSize);
    copyPlane(h->ImageData, oldBpr, img, newBpr, bits);
    uint8_t* extra = nullptr;
    if (h->ExtraImageData) {
        extra = alloc(imgSize);
        copyPlane(h->ExtraImageData, oldBpr, extra, newBpr, bits);
    }
    uint8_t* alpha = nullptr;
    if (h->ImageAlpha && (h->ColorType() == 4 || h->ColorType() == 6)) {
        alpha = alloc(size_t(CX) * CY);
        if (alpha) std::memset(alpha, newAlpha, size_t(CX) * CY);
        copyPlane(h->ImageAlpha, size_t(oldW), alpha, size_t(CX), 8);
    }
    // The old planes go only after the new ones are complete, so an allocation that throws leaves
    // the header with its old size and pixels.
    std::free(h->ImageData);
    std::free(h->ExtraImageData);
    std::free(h->ImageAlpha);
    h->ImageData = img;
    h->ImageData_Size = img ? int64_t(imgSize) : -1;
    h->ExtraImageData = extra;
    h->ExtraImageData_Size = extra ? int64_t(imgSize) : -1;
    h->ImageAlpha = alpha;
    h->IHDRData.Width = uint32_t(CX);
    h->IHDRData.Height = uint32_t(CY);
    h->BitmapInfo.bmiHeader.biWidth = CX;
    h->BitmapInfo.bmiHeader.biHeight = -CY;
    h->ComputeRowSize();
    h->MemImageData = true;
    (void)forceMemImage; // plain memory is the only storage until the drawing layer makes DIB sections
    // The view can only shrink here; when the picture grows, it keeps its former size.
    ViewWidth = std::min(ViewWidth, CX);
    ViewHeight = std::min(ViewHeight, CY);
    Changed(this);
}

void TPngImage::SetSize(int AWidth, int AHeight)
{
    if (AWidth != Width() || AHeight != Height()) Resize(AWidth, AHeight, 0, false, 0, 0);
}

// Decodes if needed but does not unshare, so whoever writes through the pointer has to call
// UniquePng first. Resizing, unsharing or converting the picture can replace the block and make
// the pointer stale.
uint8_t* TPngImage::GetScanline(int Row)
{
    if (!FHeader || Row < 0 || Row >= Height()) return nullptr;
    FHeader->EnsureDecoded();
    return FHeader->ImageData ? FHeader->ImageData + size_t(Row) * FHeader->BytesPerRow() : nullptr;
}

// Alpha rows are Width bytes long without padding, unlike pixel rows. The result is null when
// alpha lives only inside 32-bit pixels.
uint8_t* TPngImage::GetAlphaScanline(int Row)
{
    if (!FHeader || Row < 0 || Row >= Height() || (FHeader->ColorType() != 4 && FHeader->ColorType() != 6)) return nullptr;
    FHeader->EnsureDecoded();
    return FHeader->ImageAlpha ? FHeader->ImageAlpha + size_t(Row) * Width() : nullptr;
}

uint8_t* TPngImage::GetExtraScanline(int Row)
{
    if (!FHeader || Row < 0 || Row >= Height()) return nullptr;
    FHeader->EnsureDecoded();
    return FHeader->ExtraImageData ? FHeader->ExtraImageData + size_t(Row) * FHeader->ExtraStride() : nullptr;
}

// Returns red in the lowest byte, while memory holds blue first. Positions outside the picture and
// pictures without pixels give 0, the same as black.
TColor TPngImage::GetPixels(int X, int Y)
{
    if (!FHeader || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
    const uint8_t* row = GetScanline(Y);
    if (!row) return 0;
    TChunkIHDR* h = FHeader;
    const int bits = h->BitCount();
    switch (h->ColorType()) {
    case 0: case 3: {
        const unsigned s = GetSample(row, X, std::min(bits, 8));
        const TRGBQuad q = h->BitmapInfo.bmiColors[s & 0xFF];
        if (h->ColorType() == 3) return TColor(q.rgbRed | q.rgbGreen << 8 | q.rgbBlue << 16);
        if (bits == 1) return TColor(0x010101u * GammaTable[s ? 255 : 0]);
        return TColor(0x010101u * q.rgbBlue);
    }
    case 4: return TColor(0x010101u * row[X]);
    case 2: case 6:
        if (bits == 24) return TColor(row[X * 3 + 2] | row[X * 3 + 1] << 8 | row[X * 3] << 16);
        // Only the 32-bit form returns its alpha, in the top byte; the 24-bit form leaves that
        // byte 0 even when the picture has an alpha plane.
        if (bits == 32)
            return TColor(uint32_t(row[X * 4 + 2]) | uint32_t(row[X * 4 + 1]) << 8 | uint32_t(row[X * 4]) << 16 |
                          uint32_t(row[X * 4 + 3]) << 24);
        return 0;
    default: return 0;
    }
}

void TPngImage::SetPixels(int X, int Y, TColor Color)
{
    if (!FHeader || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
    TChunkIHDR* h = FHeader;
    h->Unshare();
    if (!h->ImageData) return;
    const uint32_t c = uint32_t(SkinColorToRGB(Color)); // system colours and named skin colours resolved
    uint8_t* row = h->ImageData + size_t(Y) * h->BytesPerRow();
    const int bits = h->BitCount();
    const uint8_t r = uint8_t(c), g = uint8_t(c >> 8), b = uint8_t(c >> 16);
    switch (h->ColorType()) {
    case 0: case 3: {
        // Only the entries that a sample of this depth can name (a palette may hold more).
        const int n = std::clamp(int(h->BitmapInfo.bmiHeader.biClrUsed), 1, 1 << std::min(bits, 8));
        // Looks for the table entry with the smallest squared distance. The largest possible
        // distance is 3 x 255 x 255 = 195075, so the start value loses to any entry, and on a tie
        // the lower index wins.
        int best = 0, bestDist = 1 << 30;
        for (int i = 0; i < n; ++i) {
            const TRGBQuad q = h->BitmapInfo.bmiColors[i];
            const int d = (q.rgbRed - r) * (q.rgbRed - r) + (q.rgbGreen - g) * (q.rgbGreen - g) + (q.rgbBlue - b) * (q.rgbBlue - b);
            if (d < bestDist) { bestDist = d; best = i; }
        }
        SetSample(row, X, std::min(bits, 8), unsigned(best));
        break;
    }
    // Only the red part is used as the gray level, and the alpha plane keeps its value.
    case 4: row[X] = r; break;
    case 2: case 6:
        if (bits == 24) { row[X * 3] = b; row[X * 3 + 1] = g; row[X * 3 + 2] = r; }
        else if (bits == 32) {
            row[X * 4] = b; row[X * 4 + 1] = g; row[X * 4 + 2] = r;
            // A colour without a top byte counts as opaque, so 0x0000FF gives alpha 255 and
            // 0x800000FF gives 128. Alpha 0 cannot be set this way.
            row[X * 4 + 3] = c < 0x1000000u ? 255 : uint8_t(c >> 24);
        }
        break;
    default: break;
    }
}

TPngSurface TPngImage::PixelSurface()
{
    if (!ConvertTo32Bit()) return {};
    // ConvertTo32Bit returns early for 32-bit pictures that are still shared, so the planes are
    // made private here before a writable pointer is handed out.
    FHeader->Unshare();
    return TPngSurface{FHeader->ImageData, Width(), Height(), Width() * 4};
}

// [SECTION] properties ---------------------------------------------------------------------------

int TPngImage::Width() const { return FHeader ? int(FHeader->Width()) : 0; }
int TPngImage::Height() const { return FHeader ? int(FHeader->Height()) : 0; }
bool TPngImage::Empty() const { return !FHeader || Width() < 1 || Height() < 1; }
int TPngImage::BytesPerRow() const { return FHeader ? FHeader->BytesPerRow() : 0; }

// For gray and RGB a tRNS chunk names a single transparent colour, hence bit transparency. A
// palette can hold an alpha for each entry, so there the chunk itself decides between bit and
// partial.
TPNGTransparencyMode TPngImage::TransparencyMode() const
{
    if (!FHeader) return TPNGTransparencyMode::ptmNone;
    const TChunktRNS* trns = FHeader->ChunkTRNS;
    switch (FHeader->ColorType()) {
    case 0: case 2: return trns ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmNone;
    case 3:
        if (!trns) return TPNGTransparencyMode::ptmNone;
        return trns->BitTransparency() ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmPartial;
    case 4: case 6: return TPNGTransparencyMode::ptmPartial;
    default: return TPNGTransparencyMode::ptmNone;
    }
}

uint32_t TPngImage::TransparentColor() const
{
    return FHeader && FHeader->ChunkTRNS ? FHeader->ChunkTRNS->TransparentColor() : kNoColor;
}

bool TPngImage::Transparent() const
{
    // An empty picture counts as transparent because it covers nothing, and so does an opaque one
    // that is to be blended with a value below 255.
    return Empty() || TransparencyMode() != TPNGTransparencyMode::ptmNone || FAlphaBlendValue < 255;
}

} // namespace qv
