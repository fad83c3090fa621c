// Skin colour values, the colour registry and the class library's colour routines over it.

#include "CommonLib/QvControl/colors/SkinColors.h"

#include "platform/rtl/SysUtils.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qv {

TPointerHash* ColorRegistry = nullptr;
TStringValueList* ColorNameList = nullptr;
std::atomic<bool> DesignModeSeen{false};

namespace {

struct VclColor {
    const char16_t* Ident;
    TColor Value;
};
// The class library's colour identifiers, in the order GetColorValues lists them.
const VclColor kVclColors[] = {
    {u"clBlack", 0x000000}, {u"clMaroon", 0x000080}, {u"clGreen", 0x008000}, {u"clOlive", 0x008080},
    {u"clNavy", 0x800000}, {u"clPurple", 0x800080}, {u"clTeal", 0x808000}, {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0}, {u"clRed", 0x0000FF}, {u"clLime", 0x00FF00}, {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000}, {u"clFuchsia", 0xFF00FF}, {u"clAqua", 0xFFFF00}, {u"clWhite", 0xFFFFFF},
    {u"clMoneyGreen", 0xC0DCC0}, {u"clSkyBlue", 0xF0CAA6}, {u"clCream", 0xF0FBFF}, {u"clMedGray", 0xA4A0A0},
    {u"clActiveBorder", TColor(0xFF00000A)}, {u"clActiveCaption", TColor(0xFF000002)},
    {u"clAppWorkSpace", TColor(0xFF00000C)}, {u"clBackground", TColor(0xFF000001)},
    {u"clBtnFace", TColor(0xFF00000F)}, {u"clBtnHighlight", TColor(0xFF000014)},
    {u"clBtnShadow", TColor(0xFF000010)}, {u"clBtnText", TColor(0xFF000012)},
    {u"clCaptionText", TColor(0xFF000009)}, {u"clDefault", TColor(0x20000000)},
    {u"clGradientActiveCaption", TColor(0xFF00001B)}, {u"clGradientInactiveCaption", TColor(0xFF00001C)},
    {u"clGrayText", TColor(0xFF000011)}, {u"clHighlight", TColor(0xFF00000D)},
    {u"clHighlightText", TColor(0xFF00000E)}, {u"clHotLight", TColor(0xFF00001A)},
    {u"clInactiveBorder", TColor(0xFF00000B)}, {u"clInactiveCaption", TColor(0xFF000003)},
    {u"clInactiveCaptionText", TColor(0xFF000013)}, {u"clInfoBk", TColor(0xFF000018)},
    {u"clInfoText", TColor(0xFF000017)}, {u"clMenu", TColor(0xFF000004)}, {u"clMenuBar", TColor(0xFF00001E)},
    {u"clMenuHighlight", TColor(0xFF00001D)}, {u"clMenuText", TColor(0xFF000007)}, {u"clNone", TColor(0x1FFFFFFF)},
    {u"clScrollBar", TColor(0xFF000000)}, {u"cl3DDkShadow", TColor(0xFF000015)}, {u"cl3DLight", TColor(0xFF000016)},
    {u"clWindow", TColor(0xFF000005)}, {u"clWindowFrame", TColor(0xFF000006)}, {u"clWindowText", TColor(0xFF000008)},
};
// MergeVclColor registers each row twice, under its name key and under its value, which gives the
// 104 entries of a fresh registry.
static_assert(std::size(kVclColors) == 52);

// Narrowing to 32 bits first keeps a key with its top bit set, such as $FF00000F, from being
// sign-extended into a different 64-bit pointer.
void* KeyOf(TColor c) { return reinterpret_cast<void*>(uintptr_t(uint32_t(c))); }
uint32_t HighByte(TColor c) { return uint32_t(c) >> 24; }

// MergeVclColor sets the Value of entries it keeps to null; deleting null does nothing, so those
// items outlive the Clear.
void DisposeItem(void*, TBaseHash*, PHashItem item) { delete static_cast<PRccColorItem>(item->Value); }

// Registry writes are serialised by the registry's monitor; this guards the objects' lifetime and
// the handler list.
std::mutex g_lifeMutex;
vcl::TColorToRGBProc g_prevColorToRGB = nullptr;
vcl::TColorIdentHandlers g_prevIdentHandlers;
// Makes a second InitSkinColors a no-op. Without it that call would save this unit's own routines
// as the previous ones, and DoneSkinColors would put those back.
bool g_installed = false;

std::atomic<uint32_t> g_stamp{0};
struct ChangeHandler {
    TSkinColorsChangedProc Proc;
    void* Context;
};
std::mutex g_handlersMutex;
std::vector<ChangeHandler> g_handlers;

win::COLORREF ColorToRGBHandler(TColor c) { return win::COLORREF(uint32_t(SkinColorToRGB(c))); }

// Holds the registry's monitor for a scope. A null registry is accepted, so look-ups made while
// none exists simply reach FindColorItem's null result.
struct RegistryLock {
    TPointerHash* r;
    explicit RegistryLock(TPointerHash* reg) : r(reg)
    {
        if (r) r->Lock();
    }
    ~RegistryLock()
    {
        if (r) r->UnLock();
    }
};

// Parsed as in the class library's integer reading, else the name's key.
TColor IdentKey(const rtl::String& ident, bool& isNumber)
{
    int v = 0;
    isNumber = rtl::TryStrToInt(ident, v);
    return isNumber ? TColor(v) : ColorNameKey(ident);
}

// Loops until Remove finds nothing more, so duplicates of the key go too. Callers hold the
// registry's monitor.
void RemoveKey(TColor key)
{
    while (ColorRegistry->Remove(KeyOf(key))) {
    }
}

PRccColorItem NewItem(const rtl::String& ident, int nameIndex, uint32_t bgr, TColor color)
{
    auto* item = new TRccColorItem;
    item->Ident = ident;
    item->NameIndex = nameIndex;
    item->BGR = item->BGR_org = bgr;
    item->Color = color;
    return item;
}
} // namespace

void InitSkinColors()
{
    {
        std::lock_guard lock(g_lifeMutex);
        if (g_installed) return;
        ColorRegistry = new TPointerHash(512);
        ColorRegistry->DisposeEvent = THashDisposeEvent(nullptr, &DisposeItem);
        ColorNameList = new TStringValueList;
        // The routines go in only after both objects exist, because they work on them from the
        // first colour resolved.
        g_prevColorToRGB = vcl::SetColorToRGBHandler(&ColorToRGBHandler);
        vcl::TColorIdentHandlers h;
        h.IdentToColor = &SkinIdentToColor;
        h.ColorToIdent = &SkinColorToIdent;
        h.GetColorValues = &SkinGetColorValues;
        g_prevIdentHandlers = vcl::SetColorIdentHandlers(h);
        g_installed = true;
    }
    // Runs after g_lifeMutex is released: the reset calls the change handlers, and one that called
    // InitSkinColors would otherwise block on a mutex its own thread holds.
    MergeVclColor();
}

// The class library's routines go back before the objects are freed, so new colour requests no
// longer come here. Registry readers do not take g_lifeMutex, so no other thread may still be
// using the registry or the name list. Change handlers stay registered and are not called.
void DoneSkinColors()
{
    std::lock_guard lock(g_lifeMutex);
    if (!g_installed) return;
    vcl::SetColorToRGBHandler(g_prevColorToRGB);
    vcl::SetColorIdentHandlers(g_prevIdentHandlers);
    delete ColorRegistry;
    ColorRegistry = nullptr;
    delete ColorNameList;
    ColorNameList = nullptr;
    g_installed = false;
}

// The key is the CRC-32 of the lower-cased name's UTF-16 bytes, low byte first, cut to 24 bits
// under a high byte of $FF. "abc" is hashed as 61 00 62 00 63 00 and gives $FF957AB0. Look-ups by
// name go through this key, so writers and readers must fold and hash alike.
TColor ColorNameKey(rtl::StringView name)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t ch : name) {
        if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + (u'a' - u'A'));
        bytes.push_back(uint8_t(ch & 0xFF));
        bytes.push_back(uint8_t(ch >> 8));
    }
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size()));
    return TColor(0xFF000000u | (uint32_t(crc) & 0xFFFFFFu));
}

PRccColorItem FindColorItem(TColor key)
{
    if (!ColorRegistry) return nullptr;
    return static_cast<PRccColorItem>(ColorRegistry->GetValue(KeyOf(key)));
}

// Takes ownership on every path: without a registry the item is deleted at once. Item must be a
// fresh object, since one already registered under its key would be freed by RemoveKey before
// being added again. No notification is sent; the caller does that once after its last change.
void ReplaceColorItem(PRccColorItem item)
{
    if (!item) return;
    if (!ColorRegistry) {
        delete item;
        return;
    }
    RegistryLock lock(ColorRegistry);
    RemoveKey(item->Color);
    ColorRegistry->Add(KeyOf(item->Color), item);
}

// Works on the raw bytes, so a system colour or skin key has to be resolved first. With $F01020
// and a Delta of 32, red $20 becomes $40, green $10 becomes $30 and blue $F0 stops at $FF, giving
// $FF3040.
TColor AdjustColorBrightness(TColor Color, int Delta)
{
    auto ch = [&](int shift) { return uint32_t(std::clamp(int((uint32_t(Color) >> shift) & 0xFF) + Delta, 0, 255)) << shift; };
    return TColor(ch(0) | ch(8) | ch(16));
}

// The system range is tested before the registry, because those numbers are registered too, with a
// BGR of 0 that is no real value. A registry value is returned as found and not resolved a second
// time.
TColor SkinColorToRGB(TColor c)
{
    if (HighByte(c) != 0xFF) return c;
    if ((uint32_t(c) & 0xFFFFFF) <= 0xFF) return TColor(win::GetSysColor(int(c & 0xFF)));
    {
        RegistryLock lock(ColorRegistry);
        const PRccColorItem item = FindColorItem(c);
        if (item && item->NameIndex != kColorPlaceholder) return TColor(item->BGR);
    }
    if (DesignModeSeen) rtl::OutputDebugString(rtl::Format(u"warning non-color: [%x]", {int64_t(uint32_t(c))}));
    return kUnresolvedColor;
}

uint8_t ColorAlpha(TColor c)
{
    // Both special values must be caught before the general rule, which would read their high
    // bytes as alpha 31 and 32.
    if (c == vcl::clNone) return 0;
    if (c == vcl::clDefault) return 255;
    const uint32_t a = HighByte(SkinColorToRGB(c));
    // Plain colours have a high byte of 0, which here means opaque; $80FF0000 gives 128.
    return a == 0 ? 255 : uint8_t(a);
}

// A found entry yields its Color, not the key searched for: "clRed" is found under its name key
// but returns $0000FF. Without a registry only numbers succeed.
bool SkinIdentToColor(const rtl::String& ident, TColor& color)
{
    bool isNumber = false;
    const TColor key = IdentKey(ident, isNumber);
    if (!ColorRegistry) {
        if (!isNumber) return false;
        color = key;
        return true;
    }
    {
        // Look-up and insertion share one lock, so two threads meeting the same new name cannot
        // both add a placeholder. Later calls find that placeholder and return early, so the
        // warning below appears only for the first.
        RegistryLock lock(ColorRegistry);
        if (const PRccColorItem item = FindColorItem(key)) {
            color = item->Color;
            return true;
        }
        if (!isNumber) ColorRegistry->Add(KeyOf(key), NewItem(ident, kColorPlaceholder, uint32_t(kUnresolvedColor), key));
    }
    if (!isNumber && DesignModeSeen)
        rtl::OutputDebugString(rtl::Format(u"warning non-color: %s [%x]", {ident, int64_t(uint32_t(key))}));
    color = key;
    return true;
}

bool SkinColorToIdent(TColor color, rtl::String& ident)
{
    RegistryLock lock(ColorRegistry);
    const PRccColorItem item = FindColorItem(color);
    if (!item) return false;
    ident = item->Ident;
    return true;
}

void SkinGetColorValues(const std::function<void(const rtl::String&)>& proc)
{
    // The names are copied under the list's lock and Proc runs after it is released, so a callback
    // may use the list or the registry freely.
    std::vector<rtl::String> names;
    if (ColorNameList) {
        ColorNameList->Lock();
        for (int i = 0; i < ColorNameList->Count(); ++i) names.push_back(ColorNameList->Names(i));
        ColorNameList->UnLock();
    }
    for (const rtl::String& n : names) proc(n);
    for (const VclColor& c : kVclColors) proc(c.Ident);
}

// Unlike SkinIdentToColor this never adds a placeholder. A number must be registered as well:
// "$0000FF" is clRed's value and is returned, while "$00123456" gives the default.
TColor ColorByName(rtl::StringView name, TColor def)
{
    bool isNumber = false;
    const TColor key = IdentKey(rtl::String(name), isNumber);
    RegistryLock lock(ColorRegistry);
    const PRccColorItem item = FindColorItem(key);
    return item && item->NameIndex != kColorPlaceholder ? item->Color : def;
}

void MergeVclColor()
{
    if (!ColorRegistry) return;
    {
        RegistryLock lock(ColorRegistry);
        // Keep skin colours and placeholders aside (taken out of the items before the table frees
        // them), free the class library's entries.
        std::vector<PRccColorItem> kept;
        for (int b = 0; b < ColorRegistry->BucketCount(); ++b)
            for (const PHashItem h : ColorRegistry->Bucket(b)) {
                auto* item = static_cast<PRccColorItem>(h->Value);
                if (item && (item->NameIndex == kColorPlaceholder || item->NameIndex >= 0)) {
                    kept.push_back(item);
                    // Detaches the item, so that the Clear below frees the entry but not the item
                    // now held in kept.
                    h->Value = nullptr;
                }
            }
        ColorRegistry->Clear();
        // Has to come before the next loop, which marks skin colours as placeholders too; here
        // only names that no skin had defined are listed.
        if (DesignModeSeen) {
            int n = 0;
            for (const PRccColorItem item : kept)
                if (item->NameIndex == kColorPlaceholder)
                    rtl::OutputDebugString(u"MergeVclColor, non-color[" + rtl::IntToStr(++n) + u"]: " + item->Ident);
        }
        for (const PRccColorItem item : kept) {
            // The item keeps its Ident and key, so a colour property holding the key still streams
            // as its name and resolves again once a skin defines it.
            item->NameIndex = kColorPlaceholder;
            item->BGR = item->BGR_org = uint32_t(kUnresolvedColor);
            item->CanTint = false;
            item->Next = nullptr;
            ColorRegistry->Add(KeyOf(item->Color), item);
        }
        // Name entries serve text to colour: the key of "clRed" leads to an item whose Color is
        // $0000FF. RemoveKey drops a kept item with the same key, so kept must not be used from
        // here on.
        for (const VclColor& c : kVclColors) {
            const TColor key = ColorNameKey(c.Ident);
            RemoveKey(key);
            ColorRegistry->Add(KeyOf(key), NewItem(c.Ident, kColorLibraryIndex, 0, c.Value));
        }
        // Value entries serve the other direction: $0000FF leads to the identifier "clRed".
        for (const VclColor& c : kVclColors) {
            RemoveKey(c.Value);
            ColorRegistry->Add(KeyOf(c.Value), NewItem(c.Ident, kColorLibraryIndex, 0, c.Value));
        }
    }
    // Sent after the registry's lock is released, so handlers do not hold up look-ups on other
    // threads.
    NotifySkinColorsChanged();
}

// The counter may wrap, so compare stamps for inequality, not for order.
uint32_t SkinColorsStamp() { return g_stamp.load(); }

void NotifySkinColorsChanged()
{
    g_stamp.fetch_add(1);
    std::vector<ChangeHandler> handlers;
    {
        std::lock_guard lock(g_handlersMutex);
        // Handlers run from a copy with the mutex free, so they may add or remove handlers
        // themselves. A handler removed during a round can still be called by it, so its Context
        // must outlive that round.
        handlers = g_handlers;
    }
    for (const ChangeHandler& h : handlers) h.Proc(h.Context);
}

// Nothing filters duplicates: a pair added twice is called twice per change, and one removal takes
// out both.
void AddSkinColorsChangeHandler(TSkinColorsChangedProc proc, void* context)
{
    if (!proc) return;
    std::lock_guard lock(g_handlersMutex);
    g_handlers.push_back({proc, context});
}

void RemoveSkinColorsChangeHandler(TSkinColorsChangedProc proc, void* context)
{
    std::lock_guard lock(g_handlersMutex);
    std::erase_if(g_handlers, [&](const ChangeHandler& h) { return h.Proc == proc && h.Context == context; });
}

void GrayscaleBitmap(vcl::TBitmap* bitmap, bool force)
{
    if (!bitmap) return;
    const vcl::TPixelFormat f = bitmap->PixelFormat();
    const bool is32 = f == vcl::pf32bit || f == vcl::pfDevice;
    // A device bitmap here is always 32 bits a pixel, so Force changes nothing for it.
    (void)force;
    // Formats other than 24 and 32 bits become 24-bit, so the loop can treat the first three bytes
    // of a pixel as blue, green and red.
    if (!is32 && f != vcl::pf24bit) bitmap->SetPixelFormat(vcl::pf24bit);
    const int step = is32 ? 4 : 3;
    for (int y = 0; y < bitmap->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < bitmap->Width(); ++x, p += step) {
            // The weights add up to 256, so white stays 255. Red 200, green 100, blue 50 give
            // 31900, and shifting right by 8 leaves 124. A fourth byte is not written, which keeps
            // the alpha.
            const uint8_t g = uint8_t((77 * p[2] + 151 * p[1] + 28 * p[0]) >> 8);
            p[0] = p[1] = p[2] = g;
        }
    }
    bitmap->SetModified(true);
}

} // namespace qv
