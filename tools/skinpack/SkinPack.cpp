/*
 * Turns text descriptions of pictures into PNG images and packs them with ini files into zip
 * archives. MergeDescription runs a TParser that adds packages and pictures to a TDescription;
 * BuildPackages then gathers the members of each package, drawing pictures through RenderPng, and
 * passes them to WriteReproducibleZip. Order counts in a description: an alias needs its target
 * named earlier, and steps are drawn as listed. Errors are thrown as exceptions, those in a
 * description with file and line.
 */
#include "tools/skinpack/SkinPack.h"

#include "CommonLib/QvControl/png/PngImage.h"

#include <cairo.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace skinpack {

namespace fs = std::filesystem;

// Names match exactly, case included, and nullptr means unknown. The pointer goes into the
// Pictures vector, so adding a picture may invalidate it.
const TPictureDesc* TDescription::Find(const std::string& name) const
{
    for (const TPictureDesc& p : Pictures)
        if (p.Name == name) return &p;
    return nullptr;
}

namespace {

// Reads one text into the caller's description. Desc and File are references, so a parser must not
// outlive the call that made it. Names are looked up in the whole description, so texts merged
// earlier count for duplicates and alias targets.
struct TParser {
    TDescription& Desc;
    const std::string& File;
    int Line = 0;

    // Gives messages such as: skin.txt:12: unknown statement "foo".
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EDescriptionError(File + ":" + std::to_string(Line) + ": " + what);
    }

    double Number(const std::string& s) const
    {
        // from_chars: the same reading under every locale.
        double v = 0;
        // The whole word must be used up: "12px" stops at the p and is refused. from_chars also
        // reads "inf" and "nan", hence the isfinite test.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || std::fabs(v) > 100000)
            Fail("not a number: \"" + s + "\"");
        return v;
    }

    int Size(const std::string& s) const
    {
        // "2.0" passes as 2, while "2.5" and "-1" are refused.
        const double v = Number(s);
        if (v != std::floor(v) || v < 0 || v > 4096) Fail("not a whole size from 0 to 4096: \"" + s + "\"");
        return int(v);
    }

    uint32_t Color(const std::string& s) const
    {
        if (s.size() != 7 && s.size() != 9) Fail("not a colour #RRGGBB or #RRGGBBAA: \"" + s + "\"");
        if (s[0] != '#' || s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
            Fail("not a colour #RRGGBB or #RRGGBBAA: \"" + s + "\"");
        // The result is always 0xRRGGBBAA. "#102030" reads as 0x102030 and becomes 0x102030FF,
        // fully opaque; nine characters already carry their alpha.
        uint32_t v = uint32_t(std::stoul(s.substr(1), nullptr, 16));
        return s.size() == 7 ? (v << 8 | 0xFF) : v;
    }

    // Handles one line split into words; t must not be empty. open is the picture being described,
    // or null between pictures: "picture" sets it and "end" clears it. Packages and aliases are
    // refused while it is set.
    void Statement(const std::vector<std::string>& t, TPictureDesc*& open)
    {
        const std::string& op = t[0];
        auto want = [&](size_t n) {
            if (t.size() != n + 1) Fail("\"" + op + "\" takes " + std::to_string(n) + " values");
        };
        if (op == "package") {
            if (open) Fail("\"package\" inside picture \"" + open->Name + "\"");
            want(3);
            // Scale 0 is allowed and gives a package of ini files without pictures, as
            // BuildPackages draws only above 0.
            const int scale = Size(t[3]);
            if (scale > 4) Fail("package scale " + t[3] + " is not from 0 to 4");
            Desc.Packages.push_back({t[1], t[2], scale});
            return;
        }
        if (op == "picture" || op == "alias") {
            if (open) Fail("\"" + op + "\" inside picture \"" + open->Name + "\" (missing \"end\")");
            TPictureDesc p;
            p.Name = t.size() > 1 ? t[1] : "";
            p.Line = Line;
            if (const TPictureDesc* first = Desc.Find(p.Name))
                Fail("picture \"" + p.Name + "\" is named twice (first at line " + std::to_string(first->Line) + ")");
            if (op == "alias") {
                want(2);
                const TPictureDesc* target = Desc.Find(t[2]);
                if (!target) Fail("alias of unknown picture \"" + t[2] + "\"");
                // Chains are flattened: with b an alias of a, an alias c of b stores a. RenderPng
                // can therefore reach the drawn picture with a single lookup.
                p.AliasOf = target->AliasOf.empty() ? target->Name : target->AliasOf;
                p.Width = target->Width;
                p.Height = target->Height;
                p.HasMargins = target->HasMargins;
                std::copy(std::begin(target->Margins), std::end(target->Margins), p.Margins);
                Desc.Pictures.push_back(p);
                return;
            }
            // Four words without margins, nine with them: picture NAME W H margins L T R B.
            if (t.size() != 4 && !(t.size() == 9 && t[4] == "margins"))
                Fail("\"picture\" takes a name, a width and a height, then optionally \"margins\" L T R B");
            // The name later becomes the member name in the zip, so it may not start at the root
            // or contain "..".
            if (p.Name.empty() || p.Name.find("..") != std::string::npos || p.Name[0] == '/')
                Fail("bad picture name \"" + p.Name + "\"");
            p.Width = Size(t[2]);
            p.Height = Size(t[3]);
            if (p.Width == 0 || p.Height == 0) Fail("picture \"" + p.Name + "\" has no area");
            if (t.size() == 9) {
                p.HasMargins = true;
                for (int i = 0; i < 4; ++i) p.Margins[i] = Size(t[5 + i]);
                // Left and right are measured against the width, top and bottom against the
                // height. Margins that exactly fill the picture pass: 10 and 10 in a width of 20.
                if (p.Margins[0] + p.Margins[2] > p.Width || p.Margins[1] + p.Margins[3] > p.Height)
                    Fail("margins of picture \"" + p.Name + "\" are larger than the picture (" + std::to_string(p.Width) +
                         " x " + std::to_string(p.Height) + ")");
            }
            Desc.Pictures.push_back(p);
            open = &Desc.Pictures.back();
            return;
        }
        if (op == "end") {
            if (!open) Fail("\"end\" without a picture");
            want(0);
            open = nullptr;
            return;
        }
        static const std::map<std::string, std::pair<int, int>> steps = {
            // op -> numbers, colours (colours come after the numbers, except fill/stroke/vgrad)
            {"rect", {4, 0}}, {"rrect", {5, 0}}, {"circle", {3, 0}}, {"move", {2, 0}}, {"line", {2, 0}},
            {"curve", {6, 0}}, {"close", {0, 0}}, {"fill", {0, 1}}, {"stroke", {1, 1}}, {"vgrad", {0, 2}},
            {"shadow", {6, 1}}, {"clear", {0, 0}}};
        const auto it = steps.find(op);
        if (it == steps.end()) Fail("unknown statement \"" + op + "\"");
        if (!open) Fail("\"" + op + "\" outside a picture");
        const auto [numbers, colors] = it->second;
        // Checked before any value is read, so the indexes into t below stay in range and
        // RenderPng can use Args and Colors without testing their sizes.
        want(size_t(numbers + colors));
        TStep s;
        s.Op = op;
        s.Line = Line;
        // stroke: COLOR WIDTH; others: numbers then colours.
        if (op == "stroke") {
            // The colour comes first in the text, but the width still ends up as Args[0], where
            // RenderPng looks for it.
            s.Colors.push_back(Color(t[1]));
            s.Args.push_back(Number(t[2]));
            if (s.Args[0] <= 0) Fail("stroke width must be above 0");
        } else {
            // For "shadow" this takes the numbers from t[1] to t[6] and the colour from t[7].
            for (int i = 0; i < numbers; ++i) s.Args.push_back(Number(t[1 + i]));
            for (int i = 0; i < colors; ++i) s.Colors.push_back(Color(t[1 + numbers + i]));
        }
        open->Steps.push_back(std::move(s));
    }

    void Run(const std::string& text)
    {
        std::istringstream in(text);
        std::string raw;
        TPictureDesc* open = nullptr;
        size_t openIndex = 0;
        while (std::getline(in, raw)) {
            ++Line;
            // A trailing comment needs a blank on both sides of its #, so a colour such as #FF0000
            // in the line is not cut off.
            if (const size_t hash = raw.find(" # "); hash != std::string::npos) raw.erase(hash);
            std::istringstream words(raw);
            std::vector<std::string> t;
            for (std::string w; words >> w;) t.push_back(w);
            // Blank lines and comment lines are skipped but still counted in Line. "#note" is a
            // comment because n is no hex digit; a first word such as "#a0" goes on to Statement.
            if (t.empty() || t[0] == "#" || (t[0][0] == '#' && t[0].size() > 1 && !std::isxdigit(static_cast<unsigned char>(t[0][1])))) continue;
            // Pictures is a vector: keep the open picture by index across additions.
            if (open) open = &Desc.Pictures[openIndex];
            Statement(t, open);
            if (open) openIndex = size_t(open - Desc.Pictures.data());
        }
        // A picture must end in the text it began in; it cannot continue in the next merged file.
        if (open) Fail("picture \"" + Desc.Pictures[openIndex].Name + "\" has no \"end\"");
    }
};

// Splits 0xRRGGBBAA into the 0 to 1 range cairo expects: a byte of 0x80 becomes 128 / 255, about
// 0.5.
void SetColor(cairo_t* cr, uint32_t c)
{
    cairo_set_source_rgba(cr, (c >> 24) / 255.0, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // The radius is cut to half the shorter side: 8 on a 20 x 10 rectangle becomes 5. Otherwise
    // the corner arcs would overlap.
    r = std::min({r, w / 2, h / 2});
    // Without a new sub-path cairo would draw a line from the current point to the first arc. The
    // arcs run clockwise from the top right corner, as y points down, and cairo_arc itself adds
    // the straight edges between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Distance from (px, py) to the rounded rectangle (negative inside).
double RoundedRectDistance(double px, double py, double x, double y, double w, double h, double r)
{
    const double cx = x + w / 2, cy = y + h / 2;
    // Symmetry folds the point into one quadrant, and the rectangle is shrunk by r, which is taken
    // off again at the end. For a 10 x 10 rectangle at 0, 0 with r = 2, the point (12, 5) gives qx
    // = 7 - 3 = 4 and qy = -3, so the distance is 4 + 0 - 2 = 2.
    const double qx = std::fabs(px - cx) - (w / 2 - r), qy = std::fabs(py - cy) - (h / 2 - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// The soft shadow straight into the surface: full colour inside, a smooth fall to nothing
// over Spread pixels outside, composited over what is there.
void Shadow(cairo_surface_t* surface, const TStep& s, int scale)
{
    // Pending cairo drawing must reach the memory before the pixels are read and written directly.
    cairo_surface_flush(surface);
    uint8_t* bits = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // The context's scale does not apply to direct pixel access, so the values x, y, width,
    // height, radius and spread are scaled by hand.
    const double x = s.Args[0] * scale, y = s.Args[1] * scale, rw = s.Args[2] * scale, rh = s.Args[3] * scale;
    // A spread of at least one device pixel keeps the division below away from zero.
    const double r = std::min({s.Args[4] * scale, rw / 2, rh / 2}), spread = std::max(s.Args[5] * scale, 1.0);
    const uint32_t c = s.Colors[0];
    const double cr = (c >> 24) / 255.0, cg = (c >> 16 & 0xFF) / 255.0, cb = (c >> 8 & 0xFF) / 255.0,
                 ca = (c & 0xFF) / 255.0;
    for (int py = 0; py < h; ++py) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bits + py * stride);
        for (int px = 0; px < w; ++px) {
            // The distance is taken at the pixel's centre, hence the half.
            const double d = RoundedRectDistance(px + 0.5, py + 0.5, x, y, rw, rh, r);
            // With a spread of 4, a distance of 1 gives 0.75, which the smooth step turns into
            // 0.84; a distance of 4 or more gives 0.
            double f = d <= 0 ? 1.0 : std::max(0.0, 1.0 - d / spread);
            f = f * f * (3 - 2 * f); // smooth step
            const double a = ca * f;
            if (a <= 0) continue;
            const uint32_t dst = row[px];
            const double da = (dst >> 24) / 255.0, dr = (dst >> 16 & 0xFF) / 255.0, dg = (dst >> 8 & 0xFF) / 255.0,
                         db = (dst & 0xFF) / 255.0; // premultiplied
            auto ch = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            // Source over destination with premultiplied colours: the shadow's colour is
            // multiplied by a here, the stored one already carries its alpha. Black with a = 0.5
            // over opaque white gives alpha 255 and channels of 128.
            row[px] = ch(a + da * (1 - a)) << 24 | ch(cr * a + dr * (1 - a)) << 16 | ch(cg * a + dg * (1 - a)) << 8 |
                      ch(cb * a + db * (1 - a));
        }
    }
    // Tells cairo that the pixels changed behind its back, so later steps draw on the new
    // contents.
    cairo_surface_mark_dirty(surface);
}

} // namespace

TDescription ParseDescription(const std::string& text, const std::string& file)
{
    TDescription desc;
    MergeDescription(desc, text, file);
    return desc;
}

// Adds to what is already there. When a statement fails, those read before it stay in the
// description.
void MergeDescription(TDescription& into, const std::string& text, const std::string& file)
{
    TParser{into, file}.Run(text);
}

// Draws the picture at the given whole-number scale and returns the PNG file's bytes. An alias is
// drawn from its target, which must be in desc. If pixels is given, it receives the same picture
// as rows from the top, four bytes B, G, R, A each, not premultiplied.
std::string RenderPng(const TDescription& desc, const TPictureDesc& pic0, int scale, std::vector<uint8_t>* pixels)
{
    const TPictureDesc& pic = pic0.AliasOf.empty() ? pic0 : *desc.Find(pic0.AliasOf);
    const int w = pic.Width * scale, h = pic.Height * scale;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> holder(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = holder.get();
    // Steps keep the description's units, and line widths grow too: a stroke of 2 is 6 pixels wide
    // at scale 3.
    cairo_scale(cr, scale, scale);
    // Painting keeps the path, so "fill" followed by "stroke" works on the same outline. The flag
    // makes the next path step start afresh: in rect, fill, stroke, circle the circle does not
    // join the rectangle.
    bool painted = false;
    for (const TStep& s : pic.Steps) {
        const std::vector<double>& a = s.Args;
        // A new statement that paints must be added here as well as to the parser's table, or it
        // would count as a path step and drop the outline it is to paint.
        const bool pathStep = s.Op != "fill" && s.Op != "stroke" && s.Op != "vgrad" && s.Op != "shadow" && s.Op != "clear";
        if (pathStep && painted) {
            cairo_new_path(cr);
            painted = false;
        }
        if (s.Op == "rect") cairo_rectangle(cr, a[0], a[1], a[2], a[3]);
        else if (s.Op == "rrect") RoundedRect(cr, a[0], a[1], a[2], a[3], a[4]);
        else if (s.Op == "circle") {
            cairo_new_sub_path(cr);
            cairo_arc(cr, a[0], a[1], a[2], 0, 2 * M_PI);
            cairo_close_path(cr);
        } else if (s.Op == "move") cairo_move_to(cr, a[0], a[1]);
        else if (s.Op == "line") cairo_line_to(cr, a[0], a[1]);
        else if (s.Op == "curve") cairo_curve_to(cr, a[0], a[1], a[2], a[3], a[4], a[5]);
        else if (s.Op == "close") cairo_close_path(cr);
        else if (s.Op == "fill") {
            SetColor(cr, s.Colors[0]);
            cairo_fill_preserve(cr);
            painted = true;
        } else if (s.Op == "stroke") {
            SetColor(cr, s.Colors[0]);
            cairo_set_line_width(cr, a[0]);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke_preserve(cr);
            painted = true;
        } else if (s.Op == "vgrad") {
            double x1, y1, x2, y2;
            // The gradient runs over the height of the current path, not of the picture: the first
            // colour at the path's top, the second at its bottom.
            cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
            cairo_pattern_t* g = cairo_pattern_create_linear(0, y1, 0, y2);
            for (int i = 0; i < 2; ++i) {
                const uint32_t c = s.Colors[size_t(i)];
                cairo_pattern_add_color_stop_rgba(g, i, (c >> 24) / 255.0, (c >> 16 & 0xFF) / 255.0,
                                                  (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0);
            }
            cairo_set_source(cr, g);
            cairo_fill_preserve(cr);
            // The context holds its own reference to the pattern, so ours can be given up.
            cairo_pattern_destroy(g);
            painted = true;
        } else if (s.Op == "clear") {
            // The operator stays set in the context; without going back to OVER, later fills would
            // erase instead of paint.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_fill_preserve(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            painted = true;
        } else if (s.Op == "shadow") {
            // Drawn over what is there and without touching the path, so a shadow must be listed
            // before the shape that is to cover it.
            Shadow(surface.get(), s, scale);
        }
    }
    cairo_surface_flush(surface.get());
    const uint8_t* bits = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    qv::TPngImagePtr png(qv::TPngImage::CreateARGB32(w, h));
    qv::TPngSurface out = png->PixelSurface();
    if (pixels) pixels->assign(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Taken as a 32-bit number, so the shifts find the channels in any byte order.
            const uint32_t p = *reinterpret_cast<const uint32_t*>(bits + y * stride + x * 4);
            const uint32_t alpha = p >> 24;
            uint8_t bgra[4] = {0, 0, 0, uint8_t(alpha)};
            // Cairo stores colours multiplied by alpha, and PNG wants them plain: 64 at alpha 128
            // becomes 64 * 255 / 128 = 127. Alpha 0 has no colour to recover and would divide by
            // zero, so it stays black.
            if (alpha)
                for (int c = 0; c < 3; ++c)
                    bgra[c] = uint8_t(std::min<uint32_t>(255, ((p >> (8 * c)) & 0xFF) * 255 / alpha));
            std::copy(bgra, bgra + 4, out.Bits + y * out.Stride + x * 4);
            if (pixels) std::copy(bgra, bgra + 4, pixels->data() + (size_t(y) * w + x) * 4);
        }
    const rtl::Bytes bytes = png->SaveToBytes();
    return std::string(bytes.begin(), bytes.end());
}

// The same members give the same archive bytes with the same zip library, since order, time stamp
// and compression level are fixed. An existing file is replaced.
void WriteReproducibleZip(const std::string& path, const std::map<std::string, std::string>& members)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("cannot create " + path);
    // 2000-01-01 00:00 as a DOS date and time, given as such so no time zone enters the bytes.
    const zip_uint16_t dosDate = (2000 - 1980) << 9 | 1 << 5 | 1, dosTime = 0;
    for (const auto& [name, data] : members) { // std::map: sorted by name
        // The final 0 leaves the data with the caller; libzip neither copies nor frees it and
        // reads it in zip_close, so members must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive owns the source only once it has been added; after a failed add it must
            // be freed here.
            if (source) zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name + " to " + path);
        }
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
        zip_file_set_dostime(zip, zip_uint64_t(index), dosTime, dosDate, 0);
    }
    // The archive is written only now. On failure the handle stays open, so the error text is
    // copied first and the handle then discarded.
    if (zip_close(zip) != 0) {
        const std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("cannot write " + path + ": " + why);
    }
}

void BuildPackages(const TDescription& desc, const std::string& srcDir, const std::string& outDir)
{
    for (const TPackageDesc& pkg : desc.Packages) {
        std::map<std::string, std::string> members;
        const fs::path iniDir = fs::path(srcDir) / pkg.IniDir;
        if (!fs::is_directory(iniDir)) throw std::runtime_error("no ini folder " + iniDir.string());
        for (const fs::directory_entry& e : fs::directory_iterator(iniDir)) {
            // Only files directly in the folder count, and the extension must be in lower case.
            if (!e.is_regular_file() || e.path().extension() != ".ini") continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            members[e.path().filename().string()] = text.str();
        }
        // Aliases are drawn as well, so each name gets a complete PNG of its own. Pictures come
        // after the ini files, and an equal name would replace the earlier member.
        if (pkg.Scale > 0)
            for (const TPictureDesc& pic : desc.Pictures) members[pic.Name] = RenderPng(desc, pic, pkg.Scale);
        WriteReproducibleZip((fs::path(outDir) / pkg.File).string(), members);
    }
}

} // namespace skinpack
