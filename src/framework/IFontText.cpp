// Text drawing into the editor's canvas with FreeType, the face chosen by fontconfig from the
// style's family name (so "Arial" finds its metric-compatible stand-in where Arial itself is not
// installed). The only file of the framework that knows FreeType and fontconfig.

#include "framework/IBlend.h"
#include "framework/IGraphics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// FreeType faces are not safe to use from two threads at once, and every editor of the process
// shares them, so all text drawing goes through this lock. Faces live as long as the process.
std::mutex gFontMutex;

struct FontLibrary
{
  FT_Library library = nullptr;
  bool triedInit = false;
  std::map<std::string, FT_Face> faces; // null entries remember a family that has no face
};

FontLibrary& Fonts()
{
  static FontLibrary fonts;
  return fonts;
}

FT_Face FaceFor(const IText& text)
{
  FontLibrary& fonts = Fonts();
  if (!fonts.triedInit)
  {
    fonts.triedInit = true;
    if (FT_Init_FreeType(&fonts.library) != 0)
      fonts.library = nullptr;
  }
  if (!fonts.library)
    return nullptr;

  const std::string key = text.mFont + (text.mStyle == IText::kStyleBold     ? ":bold"
                                        : text.mStyle == IText::kStyleItalic ? ":italic"
                                                                             : "");
  auto it = fonts.faces.find(key);
  if (it != fonts.faces.end())
    return it->second;

  FT_Face face = nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern)
  {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.mFont.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        text.mStyle == IText::kStyleBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT,
                        text.mStyle == IText::kStyleItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match)
    {
      FcChar8* file = nullptr;
      int index = 0;
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        if (FT_New_Face(fonts.library, reinterpret_cast<const char*>(file), index, &face) != 0)
          face = nullptr;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  fonts.faces.emplace(key, face);
  return face;
}

// Code points of a UTF-8 string; a byte that starts no valid sequence stands for itself, so
// file names in older encodings still show something.
std::vector<unsigned> CodePoints(const char* s)
{
  std::vector<unsigned> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p)
  {
    unsigned c = *p;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0xF8)
      extra = 0;
    bool valid = extra > 0;
    for (int i = 1; i <= extra && valid; ++i)
      valid = (p[i] & 0xC0) == 0x80;
    if (!valid)
    {
      out.push_back(c);
      ++p;
      continue;
    }
    unsigned cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
      cp = (cp << 6) | (p[i] & 0x3F);
    out.push_back(cp);
    p += extra + 1;
  }
  return out;
}

// Glyph loading as the style's quality asks.
FT_Int32 GlyphLoadFlags(const IText& text)
{
  const bool mono = text.mQuality == IText::kQualityNonAntiAliased;
  return FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
}

// Where a glyph's pen stands, in 26.6 pixels from the line's start.
struct Placed
{
  FT_UInt glyph;
  long x;
};

// Lays a line out once (placed may be null); returns its whole width in 26.6 pixels, which an
// alignment needs before anything is drawn.
long LayOut(FT_Face face, const char* str, FT_Int32 loadFlags, std::vector<Placed>* placed)
{
  const bool kerning = FT_HAS_KERNING(face);
  long width = 0;
  FT_UInt previous = 0;
  for (unsigned c : CodePoints(str))
  {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (kerning && previous && glyph)
    {
      FT_Vector k;
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &k) == 0)
        width += k.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, loadFlags) != 0)
      continue;
    if (placed)
      placed->push_back({glyph, width});
    width += face->glyph->advance.x;
  }
  return width;
}

} // namespace

// fontconfig loses a few bytes while it parses its configuration files, once per process; that
// is its own business, so leak checking in sanitizer builds leaves the library out.
#if defined(__SANITIZE_ADDRESS__)
#define VORLANE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLANE_LEAK_CHECKED 1
#endif
#endif
#ifdef VORLANE_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
// The list of suppressions used would otherwise follow a tool's own lines on stderr.
extern "C" const char* __lsan_default_options()
{
  return "print_suppressions=0";
}
#endif

bool IGraphics::DrawIText(const IText& text, const char* str, const IRECT& rect)
{
  if (!str || !*str)
    return true;
  std::lock_guard<std::mutex> lock(gFontMutex);
  FT_Face face = FaceFor(text);
  if (!face || text.mSize <= 0)
    return false;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(text.mSize)) != 0)
    return false;

  const bool mono = text.mQuality == IText::kQualityNonAntiAliased;
  const FT_Int32 loadFlags = GlyphLoadFlags(text);
  std::vector<Placed> placed;
  const long width = LayOut(face, str, loadFlags, &placed);

  const long ascender = face->size->metrics.ascender;    // 26.6, positive
  const long descender = face->size->metrics.descender;  // 26.6, negative
  const long lineHeight = ascender - descender;
  long startX = static_cast<long>(rect.L) * 64;
  if (text.mAlign == IText::kAlignCenter)
    startX += (static_cast<long>(rect.W()) * 64 - width) / 2;
  else if (text.mAlign == IText::kAlignFar)
    startX += static_cast<long>(rect.W()) * 64 - width;
  const long top = static_cast<long>(rect.T) * 64 + (static_cast<long>(rect.H()) * 64 - lineHeight) / 2;
  const int baseline = static_cast<int>((top + ascender + 32) >> 6);

  const int clipL = std::max(mClip.L, rect.L), clipT = std::max(mClip.T, rect.T);
  const int clipR = std::min(mClip.R, rect.R), clipB = std::min(mClip.B, rect.B);
  const int alpha = std::clamp(text.mColor.A, 0, 255);
  const int rgb[3] = {std::clamp(text.mColor.R, 0, 255), std::clamp(text.mColor.G, 0, 255),
                      std::clamp(text.mColor.B, 0, 255)};

  for (const Placed& p : placed)
  {
    if (FT_Load_Glyph(face, p.glyph, loadFlags) != 0)
      continue;
    if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
      continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const int gx = static_cast<int>((startX + p.x + 32) >> 6) + slot->bitmap_left;
    const int gy = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
    {
      const int y = gy + static_cast<int>(row);
      if (y < clipT || y >= clipB)
        continue;
      const unsigned char* line = bm.buffer + static_cast<long>(row) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col)
      {
        const int x = gx + static_cast<int>(col);
        if (x < clipL || x >= clipR)
          continue;
        int coverage = bm.pixel_mode == FT_PIXEL_MODE_MONO
                         ? ((line[col >> 3] >> (7 - (col & 7))) & 1) * 255
                         : line[col];
        const int a = coverage * alpha / 255;
        if (a == 0)
          continue;
        uint8_t* dst = &mCanvas[(static_cast<size_t>(y) * mWidth + static_cast<size_t>(x)) * 4];
        BlendPixelOver(dst, rgb[0], rgb[1], rgb[2], a);
      }
    }
  }
  return true;
}

int IGraphics::MeasureIText(const IText& text, const char* str)
{
  if (!str || !*str)
    return 0;
  std::lock_guard<std::mutex> lock(gFontMutex);
  FT_Face face = FaceFor(text);
  if (!face || text.mSize <= 0)
    return 0;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(text.mSize)) != 0)
    return 0;
  return static_cast<int>((LayOut(face, str, GlyphLoadFlags(text), nullptr) + 32) >> 6);
}
