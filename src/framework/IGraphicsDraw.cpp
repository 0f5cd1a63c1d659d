// Placeholder drawing until the image and text code lands: nothing is decoded or drawn.
#include "framework/IGraphics.h"

IBitmap IGraphics::LoadIBitmap(int, const char*, int nStates)
{
  IBitmap b;
  b.N = nStates > 0 ? nStates : 1;
  return b;
}

bool IGraphics::DrawBitmap(const IBitmap&, const IRECT&, int, const IChannelBlend*)
{
  return false;
}

bool IGraphics::DrawIText(const IText&, const char*, const IRECT&)
{
  return false;
}

bool IGraphics::WritePNG(const char*) const
{
  return false;
}

std::string ResourcePathFor(const std::string&, const char* name)
{
  return name ? name : "";
}
