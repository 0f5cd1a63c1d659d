// Image drawing into the editor's canvas: one frame of a bitmap at a rectangle's top-left corner,
// clipped to the rectangle and the canvas. The background is copied as it is; every other image
// is laid over what is already there through its alpha channel, and so are filled rectangles.

#include "framework/IBlend.h"
#include "framework/IGraphics.h"

#include <algorithm>


// False means there is nothing to draw from: no pixel data or a frame height of zero. A rectangle
// clipped away entirely still returns true.
bool IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& rect, int frame, const IChannelBlend* blend)
{
  if (!bitmap.mData || bitmap.W <= 0 || bitmap.H <= 0)
    return false;
  const IImageData& img = *bitmap.mData;
  const int n = std::max(1, bitmap.N);
  // Integer division drops leftover rows: H 100 with N 3 gives frames of 33 rows, and the last row
  // is never shown.
  const int frameH = bitmap.H / n;
  if (frameH <= 0)
    return false;
  const int f = std::clamp(frame, 1, n);
  // Frames count from 1, so frame 3 of 40-row frames starts at source row 80.
  const int srcTop = (f - 1) * frameH;

  const int w = std::min(bitmap.W, rect.W());
  const int h = std::min(frameH, rect.H());
  const int x0 = std::max(mClip.L, rect.L);
  const int y0 = std::max(mClip.T, rect.T);
  const int x1 = std::min(mClip.R, rect.L + w);
  const int y1 = std::min(mClip.B, rect.T + h);
  if (x0 >= x1 || y0 >= y1)
    return true;

  const IChannelBlend::EBlendMethod method = blend ? blend->mMethod : IChannelBlend::kBlendNone;
  const float weight = blend ? std::clamp(blend->mWeight, 0.0f, 1.0f) : 1.0f;
  // Rounded to 0..255: a weight of 0.5 becomes 128, which makes an opaque source pixel's alpha 255
  // * 128 / 255 = 128.
  const int weight255 = static_cast<int>(weight * 255.0f + 0.5f);

  for (int y = y0; y < y1; ++y)
  {
    // The source start moves with the clipping: with rect.L 10 and x0 15 it begins at column 5, so
    // a partial repaint lands on the same pixels as a full one.
    const uint8_t* src = &img.rgba[(static_cast<size_t>(srcTop + y - rect.T) * img.width +
                                    static_cast<size_t>(x0 - rect.L)) * 4];
    uint8_t* dst = &mCanvas[(static_cast<size_t>(y) * mWidth + static_cast<size_t>(x0)) * 4];
    for (int x = x0; x < x1; ++x, src += 4, dst += 4)
    {
      // Clobber replaces all four bytes, alpha included, and ignores the weight.
      if (method == IChannelBlend::kBlendClobber)
      {
        std::copy(src, src + 4, dst);
        continue;
      }
      const int a = src[3] * weight255 / 255;
      if (a == 0)
        continue;
      if (method == IChannelBlend::kBlendAdd)
      {
        for (int c = 0; c < 3; ++c)
          dst[c] = static_cast<uint8_t>(std::min(255, dst[c] + src[c] * a / 255));
        dst[3] = static_cast<uint8_t>(a + dst[3] * (255 - a) / 255);
      }
      else
      {
        BlendPixelOver(dst, src[0], src[1], src[2], a);
      }
    }
  }
  return true;
}

void IGraphics::FillIRect(const IColor& color, const IRECT& rect)
{
  // Channels are limited first, because IColor holds plain ints and nothing keeps them within a
  // byte.
  const int alpha = std::clamp(color.A, 0, 255);
  if (alpha == 0)
    return;
  const int r = std::clamp(color.R, 0, 255), g = std::clamp(color.G, 0, 255),
            b = std::clamp(color.B, 0, 255);
  const int x0 = std::max(mClip.L, rect.L), y0 = std::max(mClip.T, rect.T);
  const int x1 = std::min(mClip.R, rect.R), y1 = std::min(mClip.B, rect.B);
  for (int y = y0; y < y1; ++y)
  {
    uint8_t* dst = &mCanvas[(static_cast<size_t>(y) * mWidth + static_cast<size_t>(x0)) * 4];
    for (int x = x0; x < x1; ++x, dst += 4)
      BlendPixelOver(dst, r, g, b, alpha);
  }
}
