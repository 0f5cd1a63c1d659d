// make_images: draws the editor's 14 images from code and writes them as PNG.
//
//   make_images OUTDIR        (the repository keeps them in resources/img)
//
// Everything is drawn with anti-aliased distance shapes and FreeType text, without randomness,
// so the same sources and font give the same files. The sizes follow the editor layout: knob
// frames are 40 x 40 so the value strip (the bottom 20 pixels of a 40 x 60 knob) stays free, and
// every switch fits the gap its neighbours leave.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Angles are radians measured clockwise from straight up. With y growing downwards, a point at
// angle t and distance r from (cx, cy) is (cx + r sin t, cy - r cos t), which is why the drawing
// code pairs sin with a negated cos.
constexpr float kPi = 3.14159265358979f;

// Straight colour: r, g and b are not multiplied by a. Over does that multiplication when the
// colour reaches an image.
struct Col
{
  float r = 0, g = 0, b = 0, a = 1;
};

// Splits a 0xRRGGBB value, so 0xF2A93B becomes about 0.949, 0.663, 0.231. Opacity is a separate
// argument because the hex value has no room for it.
Col Rgb(int hex, float a = 1.0f)
{
  return {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, a};
}

Col Lerp(const Col& p, const Col& q, float t)
{
  // The clamp makes gradients hold their end colours outside their range, so a paint may be
  // evaluated beyond the span it was given.
  t = std::clamp(t, 0.0f, 1.0f);
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

// Leaves alpha alone, so darkening a colour does not make it more transparent.
Col Scale(const Col& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// Premultiplied RGBA floats, composited with "over".
struct Img
{
  int w = 0, h = 0;
  std::vector<float> px;

  // Starts fully transparent, and whatever a frame leaves undrawn stays so in the PNG. The cast
  // comes first so that the product is computed in size_t.
  Img(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0.0f) {}

  void Over(int x, int y, const Col& c, float coverage)
  {
    // Pixels outside the image are dropped silently. Shapes and glyphs may therefore run past a
    // frame's edge without a check in the caller.
    if (x < 0 || y < 0 || x >= w || y >= h)
      return;
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    if (a <= 0.0f)
      return;
    float* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    // The incoming colour is straight and is multiplied by a here, while the stored pixel is
    // already premultiplied. White at coverage 0.5 over opaque black gives 0.5 in each channel,
    // and alpha stays at 0.5 + 1 * 0.5 = 1.
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }

  // Lays another image over this one at (dx, dy).
  void Paste(const Img& o, int dx, int dy)
  {
    for (int y = 0; y < o.h; ++y)
      for (int x = 0; x < o.w; ++x)
      {
        const float* s = &o.px[(static_cast<size_t>(y) * o.w + x) * 4];
        if (s[3] <= 0)
          continue;
        const int tx = x + dx, ty = y + dy;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h)
          continue;
        float* p = &px[(static_cast<size_t>(ty) * w + tx) * 4];
        // The source is premultiplied already, so s[c] is added as it stands; multiplying by s[3]
        // again would darken soft edges. Alpha follows the same formula and shares the loop.
        for (int c = 0; c < 4; ++c)
          p[c] = s[c] + p[c] * (1 - s[3]);
      }
  }
};

using Sdf = std::function<float(float, float)>;
using Paint = std::function<Col(float, float)>;

// Fills the shape (negative distance inside) over the box; soft widens the edge for shadows
// and glows.
void Fill(Img& img, const Sdf& sd, const Paint& paint, float soft = 1.0f, int x0 = 0, int y0 = 0,
          int x1 = -1, int y1 = -1)
{
  // A negative right or bottom limit stands for the full image size, which is what the defaults
  // ask for.
  if (x1 < 0) x1 = img.w;
  if (y1 < 0) y1 = img.h;
  for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.w, x1); ++x)
    {
      // Shapes are sampled at pixel centres, so integer coordinates in a shape fall on the borders
      // between pixels.
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float d = sd(fx, fy);
      // Coverage falls linearly from 1 to 0 across a band soft pixels wide, centred on the
      // outline. With soft 1, a centre on the edge gets 0.5 and one half a pixel inside gets 1.
      // With soft 4 the ramp runs from 2 pixels inside to 2 outside, so soft must be above zero.
      const float cov = std::clamp(0.5f - d / soft, 0.0f, 1.0f);
      if (cov > 0)
        img.Over(x, y, paint(fx, fy), cov);
    }
}

// Flat-colour form. The colour is copied into the paint, which ignores its position arguments.
void Fill(Img& img, const Sdf& sd, const Col& c, float soft = 1.0f)
{
  Fill(img, sd, [c](float, float) { return c; }, soft);
}

// The shape builders return a function giving a distance in pixels, negative inside. They capture
// their arguments by value, so the result can be kept, nested or returned after the builder has
// ended.
Sdf Circle(float cx, float cy, float r)
{
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Sdf RoundRect(float x0, float y0, float x1, float y1, float rad)
{
  return [=](float x, float y) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Shrinks the box by the corner radius, measures the distance to that smaller box, then
    // subtracts the radius again to round the corners. The radius must not exceed half the shorter
    // side, or these half sizes turn negative.
    const float hx = (x1 - x0) / 2 - rad, hy = (y1 - y0) / 2 - rad;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    // The first term is the distance for points outside the inner box and is zero within it; the
    // second is the negative depth within it and zero outside.
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - rad;
  };
}

Sdf Capsule(float ax, float ay, float bx, float by, float r)
{
  return [=](float x, float y) {
    const float px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    // t is the nearest point on the segment, 0 at a and 1 at b, and clamping it gives the round
    // ends. When both ends coincide there is no direction to project on, so t is 0 and the shape
    // becomes a circle.
    const float t = len2 > 0 ? std::clamp((px * vx + py * vy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - vx * t, py - vy * t) - r;
  };
}

// r is the middle of the band, not its outer edge: radius 17.5 with thickness 2.6 covers 16.2 to
// 18.8.
Sdf Ring(float cx, float cy, float r, float thickness)
{
  return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - thickness / 2; };
}

// An arc of a ring from angle a0 to a1 (radians, 0 is up, clockwise), with round ends.
Sdf Arc(float cx, float cy, float r, float thickness, float a0, float a1)
{
  return [=](float x, float y) {
    const float dx = x - cx, dy = y - cy;
    // Swapping the atan2 arguments this way gives 0 for up and positive values clockwise, between
    // -pi and pi. The limits must lie in that range with a0 not above a1, so an arc cannot cross
    // straight down.
    float ang = std::atan2(dx, -dy);
    if (ang >= a0 && ang <= a1)
      return std::fabs(std::hypot(dx, dy) - r) - thickness / 2;
    // Outside the sweep the nearest part of the arc is one of its two end points, and the distance
    // to them forms the round caps.
    const float e0x = cx + r * std::sin(a0), e0y = cy - r * std::cos(a0);
    const float e1x = cx + r * std::sin(a1), e1y = cy - r * std::cos(a1);
    return std::min(std::hypot(x - e0x, y - e0y), std::hypot(x - e1x, y - e1y)) - thickness / 2;
  };
}

// A convex polygon, its corners in either winding.
Sdf Polygon(std::vector<std::pair<float, float>> pts)
{
  // The sign of the shoelace sum tells the winding, and outward uses it to turn the edge normals
  // away from the interior. Either corner order thus gives the same shape.
  float area = 0;
  for (size_t i = 0; i < pts.size(); ++i)
  {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    area += a.first * b.second - b.first * a.second;
  }
  const float outward = area > 0 ? -1.0f : 1.0f;
  return [pts, outward](float x, float y) {
    // The largest distance to an edge line wins, so a point is inside only when it lies behind
    // each edge; this is what limits the shape to convex outlines. Neighbouring corners must
    // differ, since the edge length is a divisor.
    float d = -1e9f;
    for (size_t i = 0; i < pts.size(); ++i)
    {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      const float ex = b.first - a.first, ey = b.second - a.second;
      const float len = std::hypot(ex, ey);
      const float nx = -ey / len * outward, ny = ex / len * outward;
      d = std::max(d, (x - a.first) * nx + (y - a.second) * ny);
    }
    return d;
  };
}

// Keeps the part of a outside b. Subtracting a slightly smaller copy of a shape from itself leaves
// a thin outline, which is how the borders below are made.
Sdf Minus(const Sdf& a, const Sdf& b)
{
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// Moves a shape by (dx, dy) by sampling it at the point moved back by the same amount.
Sdf Offset(const Sdf& a, float dx, float dy)
{
  return [=](float x, float y) { return a(x - dx, y - dy); };
}

// Vertical gradient between two colours over [y0, y1].
Paint VGrad(const Col& top, const Col& bottom, float y0, float y1)
{
  return [=](float, float y) { return Lerp(top, bottom, (y - y0) / (y1 - y0)); };
}

// A lit dome: light from the upper left.
Paint Dome(float cx, float cy, float r, const Col& light, const Col& dark)
{
  return [=](float x, float y) {
    // The highlight sits about 0.71 r from the centre, so the far lower-right rim is about 1.71 r
    // away from it. Dividing by 1.7 r lets the dark colour be reached just at that rim.
    const float lx = cx - r * 0.45f, ly = cy - r * 0.55f;
    return Lerp(light, dark, std::hypot(x - lx, y - ly) / (r * 1.7f));
  };
}

// Deterministic value noise in [-1, 1].
float Hash(int x, int y)
{
  // Unsigned arithmetic wraps by definition, so the mixing gives the same value for a position on
  // each run, negative coordinates included.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // Maps the low 16 bits to the range: 0 gives -1 and 65535 gives 1.
  return (h & 0xFFFF) / 32767.5f - 1.0f;
}

// ---- Text -----------------------------------------------------------------------------------

struct Font
{
  FT_Library lib = nullptr;
  FT_Face regular = nullptr;
  FT_Face bold = nullptr;

  // Asks fontconfig for the closest installed match, which may be a substitute family with similar
  // metrics. Returns null if nothing matches or FreeType cannot open the file.
  static FT_Face Open(FT_Library lib, const char* family, bool bold)
  {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FT_Face face = nullptr;
    FcChar8* file = nullptr;
    // The file name belongs to the match pattern, so the face has to be opened before that pattern
    // is destroyed below.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
      if (FT_New_Face(lib, reinterpret_cast<const char*>(file), 0, &face) != 0)
        face = nullptr;
    if (match)
      FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return face;
  }

  // Must succeed before any text is drawn: Width and Draw use the faces without checking them.
  bool Init()
  {
    if (FT_Init_FreeType(&lib) != 0)
      return false;
    regular = Open(lib, "Arial", false);
    bold = Open(lib, "Arial", true);
    return regular && bold;
  }

  // Width in pixels of s with extra spacing between letters.
  float Width(const std::string& s, int size, bool isBold, float spacing)
  {
    FT_Face f = isBold ? bold : regular;
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size));
    // FreeType gives advances in 1/64 pixel, so 640 means 10 pixels. Each loaded glyph adds one
    // spacing, and the return line takes the last one off because spacing belongs between letters.
    float w = 0;
    for (char ch : s)
      if (FT_Load_Char(f, static_cast<unsigned char>(ch), FT_LOAD_DEFAULT) == 0)
        w += f->glyph->advance.x / 64.0f + spacing;
    return s.empty() ? 0 : w - spacing;
  }

  // Draws s with its baseline at y; align -1 left of x, 0 centred on x, 1 right of x.
  void Draw(Img& img, const std::string& s, float x, float baseline, int size, bool isBold,
            const Col& c, int align = 0, float spacing = 0)
  {
    FT_Face f = isBold ? bold : regular;
    // This call also sets the pixel size on the shared face, and nothing below sets it again. It
    // is needed even for left-aligned text, where the width itself goes unused.
    const float w = Width(s, size, isBold, spacing);
    float pen = align < 0 ? x : align == 0 ? x - w / 2 : x - w;
    pen = std::round(pen);
    for (char ch : s)
    {
      // A character that cannot be loaded is skipped without moving the pen, in step with Width,
      // so alignment still holds.
      if (FT_Load_Char(f, static_cast<unsigned char>(ch), FT_LOAD_RENDER) != 0)
        continue;
      const FT_GlyphSlot g = f->glyph;
      const int gx = static_cast<int>(std::round(pen)) + g->bitmap_left;
      // bitmap_top counts rows from the baseline up to the glyph's top row, hence the subtraction.
      // The baseline is cut to a whole pixel: 18.5 is drawn as 18.
      const int gy = static_cast<int>(baseline) - g->bitmap_top;
      // The rendered bitmap holds one coverage byte per pixel. Rows are pitch bytes apart, which
      // can be more than the width.
      for (unsigned r = 0; r < g->bitmap.rows; ++r)
        for (unsigned q = 0; q < g->bitmap.width; ++q)
          img.Over(gx + static_cast<int>(q), gy + static_cast<int>(r), c,
                   g->bitmap.buffer[r * g->bitmap.pitch + q] / 255.0f);
      pen += g->advance.x / 64.0f + spacing;
    }
  }
};

// Shared by the drawing functions. main initialises it once before the first image.
Font gFont;

// ---- Output ---------------------------------------------------------------------------------

bool WritePng(const Img& img, const std::string& path)
{
  std::vector<uint8_t> out(static_cast<size_t>(img.w) * img.h * 4);
  for (size_t i = 0; i < out.size() / 4; ++i)
  {
    const float a = img.px[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
    {
      // Undoes the premultiplication, since this PNG format stores straight colour. Amber at alpha
      // 0.35 is held as about 0.332 in red and divides back to 0.949. Fully transparent pixels
      // have nothing to divide by and become black.
      const float v = a > 0 ? img.px[i * 4 + c] / a : 0.0f;
      out[i * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
    out[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.w);
  image.height = static_cast<png_uint_32>(img.h);
  image.format = PNG_FORMAT_RGBA;
  // The zero after the path keeps the samples as 8-bit sRGB, the zero after the data means tightly
  // packed rows, and the null says there is no colour map.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, out.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok)
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
  return ok;
}

// Stacks frames vertically, frame 1 at the top.
Img Strip(int w, int h, int n, const std::function<void(Img&, int)>& drawFrame)
{
  Img strip(w, h * n);
  for (int i = 0; i < n; ++i)
  {
    // Each frame is drawn on its own image first, so glows and shadows are cut at the frame border
    // and cannot spill into the neighbouring frame. Frame i lands at y = i * h.
    Img frame(w, h);
    drawFrame(frame, i);
    strip.Paste(frame, 0, i * h);
  }
  return strip;
}

// ---- Palette --------------------------------------------------------------------------------

const Col kAmber = Rgb(0xF2A93B);
const Col kAmberDim = Rgb(0x6A4A1E);
const Col kLabel = Rgb(0xC9C1B5);
const Col kLabelDim = Rgb(0x8A847A);
// Partly transparent black, used with a soft value above 1 so that the edge blurs.
const Col kShadow = Rgb(0x000000, 0.55f);

// ---- Controls ---------------------------------------------------------------------------------

// A knob of the 201-frame strip: a ring that fills with the value around a bakelite cap with a
// white pointer. The sweep runs from 7 to 5 o'clock.
void DrawKnob(Img& f, float v)
{
  const float cx = 20, cy = 20;
  const float a0 = -0.75f * kPi, a1 = 0.75f * kPi;
  // v runs from 0 to 1 over 270 degrees. At 0.5 the angle is 0 and the pointer stands straight up.
  const float a = a0 + (a1 - a0) * v;
  // The arcs share one centre line and differ in thickness: the dark one is 2.6, the track 1.6 and
  // the amber 2.2, so a dark rim of 0.2 stays visible on both sides of the amber.
  Fill(f, Arc(cx, cy, 17.5f, 2.6f, a0, a1), Rgb(0x0B0B0B));
  Fill(f, Arc(cx, cy, 17.5f, 1.6f, a0, a1), Rgb(0x34312D));
  // An arc of no length would still show its round caps as an amber dot, so zero draws none. The
  // small minimum keeps the end of the sweep past its start.
  if (v > 0.0f)
    Fill(f, Arc(cx, cy, 17.5f, 2.2f, a0, std::max(a, a0 + 0.001f)), kAmber);
  // Shadow, skirt, cap.
  Fill(f, Circle(cx + 0.6f, cy + 1.6f, 13.2f), kShadow, 2.5f);
  Fill(f, Circle(cx, cy, 13.0f), Dome(cx, cy, 13.0f, Rgb(0x5A5752), Rgb(0x121212)));
  // Grip: fine flutes round the skirt turn with the knob.
  for (int k = 0; k < 28; ++k)
  {
    // Counting the flutes from the pointer angle makes them turn with it. The 28 steps are about
    // 12.9 degrees apart.
    const float t = a + k * 2 * kPi / 28;
    const float sx = std::sin(t), sy = -std::cos(t);
    // Shading depends on where the flute ends up on screen, so the light and dark halves stay
    // still while the flutes move through them.
    const float shade = 0.5f + 0.5f * std::sin(t - 0.8f);
    Fill(f, Capsule(cx + sx * 11.2f, cy + sy * 11.2f, cx + sx * 12.6f, cy + sy * 12.6f, 0.45f),
         Rgb(shade > 0.5f ? 0x6A6661 : 0x050505, 0.55f));
  }
  Fill(f, Circle(cx, cy, 9.6f), Dome(cx, cy, 9.6f, Rgb(0x3E3B37), Rgb(0x161514)));
  Fill(f, Ring(cx, cy, 9.6f, 0.8f), Rgb(0x000000, 0.6f));
  // Uses the same angle as the end of the amber arc, so pointer and ring agree.
  const float sx = std::sin(a), sy = -std::cos(a);
  Fill(f, Capsule(cx + sx * 3.5f, cy + sy * 3.5f, cx + sx * 11.5f, cy + sy * 11.5f, 1.05f), Rgb(0xF4F1EA));
}

// The four-position latency selector: a small pointer knob with four dots, the chosen one lit.
void DrawLatency(Img& f, int pos)
{
  const float cx = 17.5f, cy = 18.5f;
  // Steps of 0.28 pi, about 50 degrees, placed evenly about straight up. pos indexes this table
  // directly and must be 0 to 3.
  const float angles[4] = {-0.42f * kPi, -0.14f * kPi, 0.14f * kPi, 0.42f * kPi};
  for (int k = 0; k < 4; ++k)
  {
    const float dx = std::sin(angles[k]) * 14.8f, dy = -std::cos(angles[k]) * 14.8f;
    // The glow goes down before the dot so that the dot stays crisp on top of it.
    if (k == pos)
      Fill(f, Circle(cx + dx, cy + dy, 3.2f), Rgb(0xF2A93B, 0.35f), 3.0f);
    Fill(f, Circle(cx + dx, cy + dy, 1.7f), k == pos ? kAmber : Rgb(0x4A4640));
  }
  Fill(f, Circle(cx + 0.5f, cy + 1.4f, 10.6f), kShadow, 2.2f);
  Fill(f, Circle(cx, cy, 10.5f), Dome(cx, cy, 10.5f, Rgb(0x55524D), Rgb(0x111111)));
  Fill(f, Circle(cx, cy, 7.8f), Dome(cx, cy, 7.8f, Rgb(0x3A3733), Rgb(0x171615)));
  const float sx = std::sin(angles[pos]), sy = -std::cos(angles[pos]);
  Fill(f, Capsule(cx + sx * 2.5f, cy + sy * 2.5f, cx + sx * 9.5f, cy + sy * 9.5f, 1.0f), Rgb(0xF4F1EA));
}

// A chrome toggle with a bat lever; up is on.
void DrawToggle(Img& f, float cx, float cy, float leverX, float leverY, bool lit)
{
  // Painted from back to front: plate, hole, lever shadow, lever, tip. (cx, cy) is the pivot and
  // (leverX, leverY) the centre of the tip, so the caller sets both direction and length.
  Fill(f, Circle(cx, cy + 1, 6.6f), kShadow, 2.0f);
  Fill(f, Circle(cx, cy, 6.2f), Dome(cx, cy, 6.2f, Rgb(0xE8E8E8), Rgb(0x555555)));
  Fill(f, Ring(cx, cy, 6.2f, 0.7f), Rgb(0x1A1A1A, 0.8f));
  Fill(f, Circle(cx, cy, 3.4f), Rgb(0x202020));
  Fill(f, Capsule(cx + 0.6f, cy + 1.2f, leverX + 0.6f, leverY + 1.2f, 2.2f), kShadow, 1.8f);
  Fill(f, Capsule(cx, cy, leverX, leverY, 1.8f),
       [=](float x, float) { return Lerp(Rgb(0xF5F5F5), Rgb(0x8A8A8A), (x - cx + 2) / 4); });
  Fill(f, Circle(leverX, leverY, 2.9f), Dome(leverX, leverY, 2.9f, Rgb(0xFFFFFF), Rgb(0x7C7C7C)));
  // Drawn last, so the lamp shows on top of the lever at its pivot.
  if (lit)
    Fill(f, Circle(cx, cy, 2.0f), kAmber);
}

// The slots' on buttons: a rectangular cap with an LED on the side of its own panel.
void DrawOnButton(Img& f, bool ledLeft, bool on)
{
  Fill(f, RoundRect(1.5f, 2.5f, 34.5f, 30.0f, 4), kShadow, 2.0f);
  Fill(f, RoundRect(1, 1, 34, 28, 4), VGrad(Rgb(on ? 0x4A4640 : 0x3C3935), Rgb(0x1B1A18), 1, 28));
  Fill(f, Minus(RoundRect(1, 1, 34, 28, 4), RoundRect(1.8f, 1.8f, 33.2f, 27.2f, 3.4f)), Rgb(0x000000, 0.7f));
  Fill(f, Capsule(5, 2.4f, 30, 2.4f, 0.4f), Rgb(0xFFFFFF, 0.18f));
  // LED and text trade places: the LED at 9 goes with text centred on 22, the LED at 26 with text
  // centred on 13.
  const float lx = ledLeft ? 9.0f : 26.0f, ly = 14.5f;
  if (on)
    Fill(f, Circle(lx, ly, 6.5f), Rgb(0xF2A93B, 0.30f), 5.0f);
  Fill(f, Circle(lx, ly, 3.6f), Rgb(0x0A0A0A));
  Fill(f, Circle(lx, ly, 2.8f), on ? Dome(lx, ly, 2.8f, Rgb(0xFFE2A8), kAmber)
                                   : Dome(lx, ly, 2.8f, Rgb(0x5A4A32), Rgb(0x2A2218)));
  gFont.Draw(f, "ON", ledLeft ? 22.0f : 13.0f, 18.5f, 10, true, on ? Rgb(0xF4EFE6) : kLabelDim, 0, 0.5f);
}

// A small square push button: the base shared by solo, previous, next and the folder button.
void DrawButtonBase(Img& f, int w, int h, bool lit, const Col& litColour)
{
  // w and h are the frame size. The cap stops 1 pixel short on the right and 1.5 at the bottom,
  // which leaves room for its shadow inside the frame.
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  Fill(f, RoundRect(1, 2, W - 0.5f, H, 3), kShadow, 1.8f);
  if (lit)
  {
    Fill(f, RoundRect(0.5f, 0.5f, W - 1, H - 1.5f, 3),
         VGrad(Lerp(litColour, Rgb(0xFFFFFF), 0.35f), Scale(litColour, 0.75f), 0, H));
  }
  else
  {
    Fill(f, RoundRect(0.5f, 0.5f, W - 1, H - 1.5f, 3), VGrad(Rgb(0x4A4742), Rgb(0x1E1D1B), 0, H));
  }
  Fill(f, Minus(RoundRect(0.5f, 0.5f, W - 1, H - 1.5f, 3), RoundRect(1.3f, 1.3f, W - 1.8f, H - 2.3f, 2.4f)),
       Rgb(0x000000, 0.75f));
  Fill(f, Capsule(3, 1.6f, W - 4, 1.6f, 0.35f), Rgb(0xFFFFFF, lit ? 0.45f : 0.16f));
}

void DrawSolo(Img& f, bool on)
{
  DrawButtonBase(f, 18, 18, on, Rgb(0xFFC93C));
  gFont.Draw(f, "S", 8.7f, 12.5f, 11, true, on ? Rgb(0x2A1E08) : kLabel);
}

// Has no lit state, so each direction gets a single frame.
void DrawArrowButton(Img& f, bool next)
{
  DrawButtonBase(f, 18, 18, false, kAmber);
  if (next)
    Fill(f, Polygon({{7, 5}, {12.5f, 8.5f}, {7, 12}}), kLabel);
  else
    Fill(f, Polygon({{10.5f, 5}, {10.5f, 12}, {5, 8.5f}}), kLabel);
}

// The folder glyph of the load button.
void DrawFolder(Img& f, float x, float y, const Col& c)
{
  // The tab overlaps the top of the body by 1.5 pixels, so the two shapes read as one outline.
  Fill(f, RoundRect(x, y + 1, x + 5, y + 4, 1), c);
  Fill(f, RoundRect(x, y + 2.5f, x + 10, y + 9, 1), c);
}

// Used twice: DrawSlotPanel bakes the unlit button into the background, and main writes the lit
// one as a separate image of the same 17 x 17 size.
void DrawFileButton(Img& f, bool lit)
{
  DrawButtonBase(f, 17, 17, lit, kAmber);
  DrawFolder(f, 3.5f, 3.5f, lit ? Rgb(0x2A1E08) : kLabel);
}

// A miniature slide switch: the thumb at the top for normal, at the bottom for inverted.
void DrawPhase(Img& f, bool inverted, bool mirror)
{
  Fill(f, RoundRect(3, 1, 13, 25, 3), Rgb(0x080808));
  Fill(f, Minus(RoundRect(3, 1, 13, 25, 3), RoundRect(3.6f, 1.8f, 12.4f, 25, 2.6f)), Rgb(0x000000));
  Fill(f, Capsule(4, 25.2f, 12, 25.2f, 0.4f), Rgb(0xFFFFFF, 0.12f));
  // Top edge of the 9-pixel thumb: it covers 2.5 to 11.5 when normal and 14.5 to 23.5 when
  // inverted, both within the slot that runs from 1 to 25.
  const float ty = inverted ? 14.5f : 2.5f;
  Fill(f, RoundRect(3.5f, ty + 1.2f, 12.5f, ty + 10.2f, 2), kShadow, 1.6f);
  // Moves the bright corner of the thumb to its right side for the mirrored version; the rest of
  // the switch is the same.
  const float hiX = mirror ? 12.0f : 4.0f;
  Fill(f, RoundRect(3.5f, ty, 12.5f, ty + 9, 2), [=](float x, float y) {
    return Lerp(Rgb(inverted ? 0xFFD38A : 0xD8D4CC), Rgb(inverted ? 0x9A6418 : 0x6E6A64),
                (std::fabs(x - hiX) + (y - ty)) / 14);
  });
  for (int k = 0; k < 3; ++k)
    Fill(f, Capsule(5.5f, ty + 2.5f + k * 2, 10.5f, ty + 2.5f + k * 2, 0.35f), Rgb(0x000000, 0.35f));
}

// The input selector: a lever leaning towards L or R.
void DrawChannel(Img& f, bool right)
{
  gFont.Draw(f, "L", 4.0f, 8.0f, 8, true, right ? kLabelDim : kAmber);
  gFont.Draw(f, "R", 23.0f, 8.0f, 8, true, right ? kAmber : kLabelDim);
  const float cx = 13.5f, cy = 20.0f;
  // About 31 degrees to either side. With an 11-pixel lever, right puts the tip at about (19.3,
  // 10.6), up and to the right of the pivot.
  const float lean = right ? 0.55f : -0.55f;
  DrawToggle(f, cx, cy, cx + std::sin(lean) * 11.0f, cy - std::cos(lean) * 11.0f, false);
}

// A chain of two links: apart when unlinked, joined and lit when linked.
void DrawLink(Img& f, bool linked)
{
  const float cy = 12;
  // Linked, the centres are 8.5 and 19.5 and the 15-wide links overlap by 4 pixels. Unlinked, they
  // are 6 and 22, which opens a gap of 1 pixel; the outer ends then pass the 28-wide frame and are
  // clipped by Over.
  const float gap = linked ? 0.0f : 2.5f;
  auto link = [&](float cx) {
    const Sdf outer = RoundRect(cx - 7.5f, cy - 4.5f, cx + 7.5f, cy + 4.5f, 4.5f);
    const Sdf inner = RoundRect(cx - 5.3f, cy - 2.3f, cx + 5.3f, cy + 2.3f, 2.3f);
    Fill(f, Offset(Minus(outer, inner), 0.5f, 1.2f), kShadow, 1.6f);
    Fill(f, Minus(outer, inner), linked ? VGrad(Rgb(0xFFD08A), Rgb(0xC07A1C), cy - 5, cy + 5)
                                        : VGrad(Rgb(0x8C867E), Rgb(0x45413C), cy - 5, cy + 5));
  };
  link(8.5f - gap);
  link(19.5f + gap);
  if (linked)
    Fill(f, RoundRect(6.5f, cy - 7, 21.5f, cy + 7, 7), Rgb(0xF2A93B, 0.12f), 4.0f);
}

// ---- Background -------------------------------------------------------------------------------

constexpr int kW = 850, kH = 520;
// Distances from one slot to the next, across and down. The left and right panel edges and the
// slot number positions are written out separately in DrawSlotPanel, so a new column step must be
// carried over there by hand.
constexpr int kColumnStep = 437, kRowStep = 123;

// Where value texts go: a dark pill so white text reads on every panel.
void ValueWell(Img& bg, float l, float t, float r, float b)
{
  // The faint light shape reaches one pixel lower than the dark one drawn over it, leaving a thin
  // lit lip along the bottom.
  Fill(bg, RoundRect(l, t, r, b + 1, 3), Rgb(0xFFFFFF, 0.07f));
  Fill(bg, RoundRect(l, t, r, b, 3), VGrad(Rgb(0x050505), Rgb(0x121110), t, b));
}

void Label(Img& bg, const char* text, float cx, float baseline)
{
  gFont.Draw(bg, text, cx, baseline, 8, true, kLabel, 0, 0.9f);
}

void DrawSlotPanel(Img& bg, int slot)
{
  // Slots run left to right, then down: slot 3 is in the right column of the second row, with dx
  // 437 and dy 123.
  const bool right = slot % 2 == 1;
  const int dx = right ? kColumnStep : 0;
  const int dy = (slot / 2) * kRowStep;
  // The panels meet the link gap on their inner side; the on button sits at that end.
  const float l = right ? 432.0f : 22.0f;
  const float r = right ? 828.0f : 398.0f;
  const float t = 109.0f + dy, b = 229.0f + dy;

  Fill(bg, Offset(RoundRect(l, t, r, b, 6), 0, 2), Rgb(0x000000, 0.6f), 4.0f);
  Fill(bg, RoundRect(l, t, r, b, 6), [&](float x, float y) {
    // The same offset goes to red, green and blue, so the grain changes brightness without tinting
    // the panel.
    const float n = Hash(static_cast<int>(x), static_cast<int>(y)) * 0.012f;
    Col c = Lerp(Rgb(0x2E2C29), Rgb(0x1E1D1B), (y - t) / (b - t));
    return Col{c.r + n, c.g + n, c.b + n, 1};
  });
  Fill(bg, Minus(RoundRect(l, t, r, b, 6), RoundRect(l + 1, t + 1, r - 1, b - 1, 5)), Rgb(0x000000, 0.8f));
  Fill(bg, Capsule(l + 6, t + 1.5f, r - 6, t + 1.5f, 0.5f), Rgb(0xFFFFFF, 0.10f));
  // Screws in the corners.
  for (float sx : {l + 7.0f, r - 7.0f})
    for (float sy : {t + 7.0f, b - 7.0f})
    {
      // Left panels skip the top right screw and right panels the top left one, so each panel has
      // three.
      if (right ? sx < l + 20 && sy < t + 40 : sx > r - 20 && sy < t + 40)
        continue; // the on button's corner
      Fill(bg, Circle(sx, sy, 2.6f), Dome(sx, sy, 2.6f, Rgb(0x77726B), Rgb(0x1A1917)));
      Fill(bg, Capsule(sx - 1.6f, sy - 1.0f, sx + 1.6f, sy + 1.0f, 0.35f), Rgb(0x0A0A0A, 0.9f));
    }

  // Slot number beside the load button.
  const float numX = right ? 482.0f : 45.0f;
  gFont.Draw(bg, "IR", numX, 127.0f + dy, 8, true, kLabelDim, 0, 0.8f);
  gFont.Draw(bg, std::to_string(slot + 1), numX, 151.0f + dy, 22, true, kAmber);

  // The browser display: folder line above, file line between the previous and next buttons.
  const float dl = 81.0f + dx, dt = 123.0f + dy, dr = 355.0f + dx, db = 163.0f + dy;
  Fill(bg, RoundRect(dl - 1, dt - 1, dr + 1, db + 1, 5), Rgb(0xFFFFFF, 0.06f));
  Fill(bg, RoundRect(dl, dt, dr, db, 4), VGrad(Rgb(0x050607), Rgb(0x0E1012), dt, db));
  // A divider at mid-height of the 40-pixel display, between the folder line and the file line.
  Fill(bg, Capsule(dl + 22, dt + 19.5f, dr - 22, dt + 19.5f, 0.4f), Rgb(0xFFFFFF, 0.05f));

  // The load button: the file-selector control itself only shows while its dialog is open.
  {
    Img button(17, 17);
    DrawFileButton(button, false);
    bg.Paste(button, 63 + dx, 124 + dy);
  }

  // Value wells under the switches and knobs.
  const float wellT = 199.0f + dy, wellB = 212.0f + dy;
  // Left and right edges of each control's cell for the left column. Neighbouring cells overlap,
  // so labels are centred on the full cell while the wells are trimmed by the insets below.
  const struct { float l, r; const char* label; } columns[] = {
    {59, 104, "INPUT"}, {96, 141, "PHASE"}, {139, 184, "DELAY"}, {181, 226, "HPF"},
    {224, 269, "LPF"},  {264, 309, "PAN"},
  };
  const float inset[] = {5, 5, 3, 3, 3, 3};
  for (size_t k = 0; k < 6; ++k)
  {
    const float cl = columns[k].l + dx, cr = columns[k].r + dx;
    // One more pixel comes off the right of the first well and off the left of the others. INPUT
    // covers 64 to 98 and PHASE 102 to 136, although their cells overlap from 96 to 104.
    ValueWell(bg, cl + inset[k] + (k == 0 ? 0 : 1), wellT, cr - inset[k] - (k == 0 ? 1 : 0), wellB);
    Label(bg, columns[k].label, (cl + cr) / 2, 224.0f + dy);
  }
  ValueWell(bg, 311.0f + dx, 201.0f + dy, 347.0f + dx, 215.0f + dy);
  Label(bg, "VOLUME", 329.0f + dx, 225.0f + dy);

  // Knob scales: a faint dot at the ends of each sweep.
  for (float kx : {139.0f, 181.0f, 224.0f, 266.0f, 309.0f})
  {
    // Adding 20 to a knob's corner gives the centre of its 40 x 40 frame. The radius of 20.6
    // places the dots outside the value ring, which ends at 18.8, and angle 0 adds one at
    // mid-sweep.
    const float cx = kx + dx + 20, cy = 158.0f + dy + 20;
    for (float a : {-0.75f * kPi, 0.75f * kPi, 0.0f})
      Fill(bg, Circle(cx + std::sin(a) * 20.6f, cy - std::cos(a) * 20.6f, 0.9f), Rgb(0x8A847A, 0.8f));
  }
}

Img DrawBackground()
{
  Img bg(kW, kH);
  // Tolex: near-black with a fine grain.
  Fill(bg, [](float, float) { return -1.0f; }, [](float x, float y) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // Two grains are summed: one changes at each pixel, the other in 2 x 2 blocks. The offset of
    // 1000 makes the second read a different part of the noise.
    const float n = Hash(ix, iy) * 0.018f + Hash(ix / 2, iy / 2 + 1000) * 0.014f;
    const float v = 0.075f + n;
    return Col{v, v * 0.97f, v * 0.94f, 1};
  });
  // A brushed strip under the header.
  Fill(bg, [](float, float y) { return y < 100.0f ? -1.0f : 1.0f; }, [](float x, float y) {
    // The first term is constant along a row and gives the brushed lines; the second changes every
    // 40 pixels and breaks them into streaks.
    const float n = Hash(0, static_cast<int>(y)) * 0.02f + Hash(static_cast<int>(x) / 40, static_cast<int>(y)) * 0.008f;
    // Darkens from 0.105 at the top to 0.075 at y 100, the base brightness of the grain below the
    // strip.
    const float v = 0.105f + n - (y / 100.0f) * 0.03f;
    return Col{v, v * 0.98f, v * 0.95f, 1};
  });
  Fill(bg, Capsule(0, 100.5f, kW, 100.5f, 0.5f), Rgb(0x000000, 0.9f));
  Fill(bg, Capsule(0, 101.5f, kW, 101.5f, 0.5f), Rgb(0xF2A93B, 0.35f));

  // Product name with a small speaker-cone mark.
  const float mx = 44, my = 50;
  Fill(bg, Circle(mx, my, 19), Rgb(0x000000, 0.5f), 3);
  Fill(bg, Circle(mx, my, 18), Dome(mx, my, 18, Rgb(0x3A3733), Rgb(0x0E0E0E)));
  Fill(bg, Ring(mx, my, 14.5f, 1.2f), Rgb(0xF2A93B, 0.9f));
  Fill(bg, Ring(mx, my, 10.0f, 0.8f), Rgb(0xF2A93B, 0.45f));
  Fill(bg, Circle(mx, my, 5.5f), Dome(mx, my, 5.5f, Rgb(0x6A655E), Rgb(0x151515)));
  gFont.Draw(bg, "Vorlane", 74, 64, 40, true, Rgb(0xF1ECE3), -1, 0.5f);
  gFont.Draw(bg, "SIX-SLOT IMPULSE RESPONSE MIXER", 76, 84, 9, true, kAmber, -1, 1.6f);

  // The global section: latency, output and the on/off switch.
  const float gl = 622, gt = 12, gr = 790, gb = 94;
  Fill(bg, Offset(RoundRect(gl, gt, gr, gb, 6), 0, 2), Rgb(0x000000, 0.6f), 4.0f);
  Fill(bg, RoundRect(gl, gt, gr, gb, 6), VGrad(Rgb(0x2E2C29), Rgb(0x1C1B19), gt, gb));
  Fill(bg, Minus(RoundRect(gl, gt, gr, gb, 6), RoundRect(gl + 1, gt + 1, gr - 1, gb - 1, 5)), Rgb(0x000000, 0.8f));
  Fill(bg, Capsule(gl + 6, gt + 1.5f, gr - 6, gt + 1.5f, 0.5f), Rgb(0xFFFFFF, 0.10f));
  ValueWell(bg, 637, 62, 678, 75);
  ValueWell(bg, 733, 62, 774, 75);
  ValueWell(bg, 688, 64, 724, 78);
  Label(bg, "LATENCY", 657.5f, 87);
  Label(bg, "OUTPUT", 706, 88);
  Label(bg, "ON/OFF", 753.5f, 87);
  // The same scale dots as on the slot panels, round a knob centred on (706, 41).
  for (float a : {-0.75f * kPi, 0.75f * kPi, 0.0f})
    Fill(bg, Circle(706 + std::sin(a) * 20.6f, 41 - std::cos(a) * 20.6f, 0.9f), Rgb(0x8A847A, 0.8f));

  // The panels come before the link brackets, whose ends overlap the panel edges by a pixel and
  // must lie on top.
  for (int s = 0; s < 6; ++s)
    DrawSlotPanel(bg, s);

  // The link gap between the columns: a bracket from panel to panel behind each link switch.
  for (int k = 0; k < 3; ++k)
  {
    const float y = 161.0f + k * kRowStep;
    Fill(bg, Capsule(397, y, 433, y, 1.2f), Rgb(0x000000, 0.8f));
    Fill(bg, RoundRect(399, 146.0f + k * kRowStep, 431, 176.0f + k * kRowStep, 5), Rgb(0x0C0C0C));
    Fill(bg, Minus(RoundRect(399, 146.0f + k * kRowStep, 431, 176.0f + k * kRowStep, 5),
                   RoundRect(400, 147.0f + k * kRowStep, 430, 175.0f + k * kRowStep, 4)),
         Rgb(0xFFFFFF, 0.07f));
    gFont.Draw(bg, "LINK", 415, 187.0f + k * kRowStep, 8, true, kLabelDim, 0, 0.9f);
    // Names the pair of slots that the row joins: 1+2, 3+4 and 5+6.
    gFont.Draw(bg, std::to_string(2 * k + 1) + "+" + std::to_string(2 * k + 2), 415,
               198.0f + k * kRowStep, 8, true, Rgb(0x6B665F), 0, 0.5f);
  }

  gFont.Draw(bg, "TESSALY PLUGINS", 828, 500, 8, true, kLabelDim, 1, 1.4f);
  // \xb7 is a single byte that Draw passes on as character code 0xB7, the middle dot. Draw takes
  // one byte per character, so a UTF-8 sequence here would come out as several glyphs.
  gFont.Draw(bg, "MONO / STEREO IN  \xb7  STEREO OUT  \xb7  IR LENGTH 1024", 22, 500, 8, true,
             Rgb(0x6B665F), -1, 0.9f);
  return bg;
}

} // namespace

// fontconfig loses a few bytes while parsing its configuration; not ours to report.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
  // The leak checker looks this hook up by its plain C name, so it has to stay outside the unnamed
  // namespace. The text holds one rule per line.
  return "leak:libfontconfig.so\n";
}
#endif

// Exits with 2 for wrong arguments, 1 if the fonts cannot be opened or an image cannot be written,
// and 0 otherwise. OUTDIR must already exist, since writing a file does not create its directory.
int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: make_images OUTDIR\n");
    return 2;
  }
  if (!gFont.Init())
  {
    std::fprintf(stderr, "make_images: no face found for Arial (install fonts-liberation2)\n");
    return 1;
  }
  const std::string dir = std::string(argv[1]) + "/";
  // Results are combined with &=, which still evaluates its right side after a failure. One bad
  // file therefore does not stop the rest, and each failure prints its own message.
  bool ok = true;

  ok &= WritePng(DrawBackground(), dir + "Background850x520.png");
  // 201 frames give 200 equal steps with both ends included: frame 0 is value 0, frame 100 is 0.5
  // and frame 200 is 1.
  ok &= WritePng(Strip(40, 40, 201, [](Img& f, int i) { DrawKnob(f, i / 200.0f); }), dir + "Knob.png");
  ok &= WritePng(Strip(21, 34, 2, [](Img& f, int i) {
                   DrawToggle(f, 10.5f, 21.0f, 10.5f, i == 1 ? 8.0f : 33.0f - 1.0f, i == 1);
                 }),
                 dir + "BypassSwitch.png");
  ok &= WritePng(Strip(35, 35, 4, [](Img& f, int i) { DrawLatency(f, i); }), dir + "latency.png");
  ok &= WritePng(Strip(17, 17, 1, [](Img& f, int) { DrawFileButton(f, true); }), dir + "FileSelector.png");
  ok &= WritePng(Strip(16, 26, 2, [](Img& f, int i) { DrawPhase(f, i == 1, false); }), dir + "PhaseSwitchLeft.png");
  ok &= WritePng(Strip(16, 26, 2, [](Img& f, int i) { DrawPhase(f, i == 1, true); }), dir + "PhaseSwitchRight.png");
  // The flag is the opposite of the file name: the Left image has its LED on the right of the
  // button, and the Right image has it on the left.
  ok &= WritePng(Strip(35, 30, 2, [](Img& f, int i) { DrawOnButton(f, false, i == 1); }), dir + "OnOffSwitchLeft.png");
  ok &= WritePng(Strip(35, 30, 2, [](Img& f, int i) { DrawOnButton(f, true, i == 1); }), dir + "OnOffSwitchRight.png");
  ok &= WritePng(Strip(18, 18, 2, [](Img& f, int i) { DrawSolo(f, i == 1); }), dir + "SoloButton.png");
  ok &= WritePng(Strip(27, 30, 2, [](Img& f, int i) { DrawChannel(f, i == 1); }), dir + "ChannelSelector.png");
  ok &= WritePng(Strip(28, 24, 2, [](Img& f, int i) { DrawLink(f, i == 1); }), dir + "LinkSwitch.png");
  ok &= WritePng(Strip(18, 18, 1, [](Img& f, int) { DrawArrowButton(f, false); }), dir + "Previous.png");
  ok &= WritePng(Strip(18, 18, 1, [](Img& f, int) { DrawArrowButton(f, true); }), dir + "Next.png");
  return ok ? 0 : 1;
}
