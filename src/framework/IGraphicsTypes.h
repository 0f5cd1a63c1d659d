#pragma once
// Plain drawing types shared by the editor model and the drawing code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IRECT
{
  int L = 0, T = 0, R = 0, B = 0;

  IRECT() = default;
  IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}

  int W() const { return R - L; }
  int H() const { return B - T; }
  bool Empty() const { return L == R || T == B; }
  // R and B are exclusive.
  bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
};

struct IColor
{
  int A = 255, R = 0, G = 0, B = 0;
  IColor() = default;
  IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
};

struct IText
{
  enum EStyle { kStyleNormal, kStyleBold, kStyleItalic };
  enum EAlign { kAlignNear, kAlignCenter, kAlignFar };
  enum EQuality { kQualityDefault, kQualityNonAntiAliased, kQualityAntiAliased };

  int mSize = 14;
  IColor mColor;
  std::string mFont = "Arial";
  EStyle mStyle = kStyleNormal;
  EAlign mAlign = kAlignCenter;
  int mOrientation = 0;
  EQuality mQuality = kQualityDefault;

  IText() = default;
  IText(int size, const IColor& color, const char* font, EStyle style, EAlign align,
        int orientation, EQuality quality)
    : mSize(size), mColor(color), mFont(font ? font : "Arial"), mStyle(style), mAlign(align),
      mOrientation(orientation), mQuality(quality)
  {
  }
};

struct IChannelBlend
{
  enum EBlendMethod { kBlendNone, kBlendClobber, kBlendAdd, kBlendColorDodge };
  EBlendMethod mMethod = kBlendNone;
  float mWeight = 1.0f;
};

// Decoded RGBA pixels (8 bits a channel, not premultiplied), shared by every bitmap that
// refers to the same image.
struct IImageData
{
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// An image with its frames stacked vertically, frame 1 at the top. A bitmap without data
// (a missing or unreadable file) has size 0 and draws nothing.
struct IBitmap
{
  std::shared_ptr<const IImageData> mData;
  int W = 0;
  int H = 0;
  int N = 1;

  int FrameHeight() const { return N > 0 ? H / N : H; }
  // The frame a normalised value shows: 1 + floor((N - 1) * value + 0.5), limited to 1..N.
  int FrameForValue(double value) const
  {
    if (N <= 1)
      return 1;
    const int i = 1 + static_cast<int>(0.5 + (N - 1) * value);
    return i < 1 ? 1 : i > N ? N : i;
  }
};

struct IMouseMod
{
  bool L = false, R = false, S = false, C = false, A = false;
  IMouseMod() = default;
  IMouseMod(bool l, bool r, bool s = false, bool c = false, bool a = false)
    : L(l), R(r), S(s), C(c), A(a)
  {
  }
};
