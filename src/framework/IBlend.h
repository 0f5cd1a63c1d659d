#pragma once
// Laying one straight-alpha RGBA pixel over another, shared by image and text drawing.

#include <cstdint>

// src colour with coverage alpha (0..255) over dst, both not premultiplied. Over an opaque
// canvas this is the plain mix; over transparent pixels the colour stays the source's instead of
// being darkened towards the canvas's black.
inline void BlendPixelOver(uint8_t* dst, int r, int g, int b, int alpha)
{
  if (alpha >= 255)
  {
    dst[0] = static_cast<uint8_t>(r);
    dst[1] = static_cast<uint8_t>(g);
    dst[2] = static_cast<uint8_t>(b);
    dst[3] = 255;
    return;
  }
  const int dstA = dst[3];
  // Everything in units of 255 * 255.
  const int keep = dstA * (255 - alpha);
  const int outA = alpha * 255 + keep;
  if (outA == 0)
    return;
  const int src[3] = {r, g, b};
  for (int c = 0; c < 3; ++c)
    dst[c] = static_cast<uint8_t>((src[c] * alpha * 255 + dst[c] * keep + outA / 2) / outA);
  dst[3] = static_cast<uint8_t>((outA + 127) / 255);
}
