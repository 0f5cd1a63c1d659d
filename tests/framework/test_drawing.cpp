// Images and text in the editor's canvas: PNG resources found, decoded and shared; frames chosen
// and blended in attach order; text placed, aligned and clipped; the canvas written back as PNG.

#include "editor/TestPng.h"
#include "framework/IControl.h"
#include "framework/IGraphics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using vtest::PngImage;
using vtest::Rgba;

std::array<int, 4> Px(const IGraphics& g, int x, int y)
{
  const uint8_t* p = &g.Canvas()[(static_cast<size_t>(y) * g.Width() + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Pixels with any ink in the rectangle's complement / inside it.
int InkOutside(const IGraphics& g, const IRECT& r)
{
  int n = 0;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x)
      if (!r.Contains(x, y) && Px(g, x, y)[3] != 0)
        ++n;
  return n;
}

struct Ink
{
  int count = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

Ink InkIn(const IGraphics& g)
{
  Ink ink;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x)
      if (Px(g, x, y)[3] != 0)
      {
        ++ink.count;
        ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
      }
  return ink;
}

const IText kWhite11(11, IColor(255, 255, 255, 255), "Arial", IText::kStyleNormal,
                     IText::kAlignCenter, 0, IText::kQualityDefault);

// Three frames of 4 x 2 pixels: red, green, blue from the top.
PngImage ThreeFrames()
{
  PngImage img(4, 6);
  img.FillRect(0, 0, 4, 2, {255, 0, 0, 255});
  img.FillRect(0, 2, 4, 4, {0, 255, 0, 255});
  img.FillRect(0, 4, 4, 6, {0, 0, 255, 255});
  return img;
}

class DrawingTest : public ::testing::Test
{
protected:
  vtest::TempDir mDir;
  vtest::ResourceDirScope mScope{mDir.Path()};
};

} // namespace

TEST_F(DrawingTest, ImagesAreFoundByTheirLastComponentAndOnlyAsPng)
{
  mDir.Write("Strip.png", ThreeFrames().Encode());
  mDir.Write("Strip.bmp", ThreeFrames().Encode());
  IGraphics g(nullptr, 10, 10);

  struct Case
  {
    const char* name;
    bool loads;
  };
  const Case cases[] = {
    {"resources/img/Strip.png", true}, {"Strip.png", true}, {"any/where/Strip.PNG", true},
    {"Strip.Png", true},               {"Strip.bmp", false}, {"Strip", false},
    {"Strip.png.bak", false},          {"Missing.png", false}, {"", false},
  };
  for (const Case& c : cases)
  {
    const IBitmap b = g.LoadIBitmap(1, c.name, 3);
    EXPECT_EQ(b.mData != nullptr, c.loads) << c.name;
    EXPECT_EQ(b.W, c.loads ? 4 : 0) << c.name;
    EXPECT_EQ(b.H, c.loads ? 6 : 0) << c.name;
    // The frame count survives a failed load, so a switch still steps through its positions.
    EXPECT_EQ(b.N, 3) << c.name;
  }
  EXPECT_EQ(g.LoadIBitmap(1, nullptr, 2).mData, nullptr);
}

TEST_F(DrawingTest, AnImageIsDecodedOnceAndSharedByEveryEditor)
{
  mDir.Write("Shared.png", ThreeFrames().Encode());
  IGraphics a(nullptr, 10, 10), b(nullptr, 10, 10);
  const IBitmap first = a.LoadIBitmap(1, "Shared.png", 3);
  ASSERT_NE(first.mData, nullptr);
  // Replacing the file changes nothing: the decoded pixels are kept for the process.
  mDir.Write("Shared.png", PngImage(2, 2).Encode());
  EXPECT_EQ(a.LoadIBitmap(1, "Shared.png", 3).mData, first.mData);
  EXPECT_EQ(b.LoadIBitmap(7, "img/Shared.png", 1).mData, first.mData);
}

TEST_F(DrawingTest, DamagedImagesLoadNothingAndDrawNothing)
{
  const std::vector<uint8_t> good = ThreeFrames().Encode();
  mDir.Write("Truncated.png", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  mDir.Write("Text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  mDir.Write("Empty.png", {});
  std::vector<uint8_t> badCrc = good;
  badCrc[30] ^= 0xFF; // inside IHDR: the checksum no longer matches
  mDir.Write("BadCrc.png", badCrc);

  IGraphics g(nullptr, 8, 8);
  for (const char* name : {"Truncated.png", "Text.png", "Empty.png", "BadCrc.png"})
  {
    const IBitmap b = g.LoadIBitmap(1, name, 1);
    EXPECT_EQ(b.mData, nullptr) << name;
    EXPECT_FALSE(g.DrawBitmap(b, IRECT(0, 0, 8, 8), 1, nullptr)) << name;
  }
  // An editor whose background and controls have no images draws an empty canvas.
  g.AttachBackground(1, "Missing.png");
  g.AttachControl(new ISwitchControl(nullptr, 0, 0, -1, g.LoadIBitmap(2, "Text.png", 2)));
  g.DrawAll();
  EXPECT_EQ(InkIn(g).count, 0);
}

TEST_F(DrawingTest, TheFrameShownFollowsTheValue)
{
  mDir.Write("Strip.png", ThreeFrames().Encode());
  IGraphics g(nullptr, 4, 2);
  const IBitmap b = g.LoadIBitmap(1, "Strip.png", 3);
  auto* sw = new ISwitchControl(nullptr, 0, 0, -1, b);
  g.AttachControl(sw);

  struct Case
  {
    double value;
    std::array<int, 4> colour;
  };
  const Case cases[] = {
    {0.0, {255, 0, 0, 255}}, {0.24, {255, 0, 0, 255}}, {0.25, {0, 255, 0, 255}},
    {0.5, {0, 255, 0, 255}}, {0.76, {0, 0, 255, 255}}, {1.0, {0, 0, 255, 255}},
  };
  for (const Case& c : cases)
  {
    sw->SetValueFromPlug(c.value);
    g.DrawAll();
    EXPECT_EQ(Px(g, 0, 0), c.colour) << c.value;
    EXPECT_EQ(Px(g, 3, 1), c.colour) << c.value;
  }
  // Frame numbers past either end draw the end frames.
  EXPECT_TRUE(g.DrawBitmap(b, IRECT(0, 0, 4, 2), 0, nullptr));
  EXPECT_EQ(Px(g, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(g.DrawBitmap(b, IRECT(0, 0, 4, 2), 9, nullptr));
  EXPECT_EQ(Px(g, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(DrawingTest, BackgroundIsCopiedAndControlsBlendInAttachOrder)
{
  PngImage bg(6, 1, {0, 0, 200, 255});
  bg.At(0, 0) = {10, 20, 30, 0}; // copied as it is, even where it is transparent
  mDir.Write("Bg.png", bg.Encode());
  PngImage half(6, 1, {255, 0, 0, 128});
  half.At(0, 0) = {255, 0, 0, 0}; // fully transparent: leaves what is below
  mDir.Write("Half.png", half.Encode());
  PngImage solid(3, 1, {0, 255, 0, 255});
  mDir.Write("Solid.png", solid.Encode());

  IGraphics g(nullptr, 6, 1);
  g.AttachBackground(1, "Bg.png");
  g.AttachControl(new IBitmapControl(nullptr, 0, 0, -1, g.LoadIBitmap(2, "Half.png", 1)));
  g.AttachControl(new IBitmapControl(nullptr, 3, 0, -1, g.LoadIBitmap(3, "Solid.png", 1)));
  g.DrawAll();

  EXPECT_EQ(Px(g, 0, 0), (std::array<int, 4>{10, 20, 30, 0}));
  // 128/255 of red over blue.
  const std::array<int, 4> mixed = Px(g, 1, 0);
  EXPECT_NEAR(mixed[0], 128, 1);
  EXPECT_EQ(mixed[1], 0);
  EXPECT_NEAR(mixed[2], 200 - 100, 1);
  EXPECT_EQ(mixed[3], 255);
  // The later, opaque control covers the blend completely.
  EXPECT_EQ(Px(g, 3, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(Px(g, 4, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(Px(g, 5, 0)[1], 255);

  // Drawing again gives the same canvas: nothing accumulates from the previous frame.
  const std::vector<uint8_t> once = g.Canvas();
  g.DrawAll();
  EXPECT_EQ(g.Canvas(), once);
}

TEST_F(DrawingTest, FramesAreClippedToTheirRectangleAndTheCanvas)
{
  mDir.Write("Big.png", PngImage(10, 10, {255, 255, 255, 255}).Encode());
  IGraphics g(nullptr, 8, 8);
  const IBitmap b = g.LoadIBitmap(1, "Big.png", 1);
  EXPECT_TRUE(g.DrawBitmap(b, IRECT(2, 2, 5, 4), 1, nullptr));
  EXPECT_EQ(InkOutside(g, IRECT(2, 2, 5, 4)), 0);
  EXPECT_EQ(InkIn(g).count, 3 * 2);
  // Hanging over every edge of the canvas.
  EXPECT_TRUE(g.DrawBitmap(b, IRECT(-5, -5, 5, 5), 1, nullptr));
  EXPECT_TRUE(g.DrawBitmap(b, IRECT(4, 4, 14, 14), 1, nullptr));
  EXPECT_TRUE(g.DrawBitmap(b, IRECT(100, 100, 110, 110), 1, nullptr));
  EXPECT_EQ(Px(g, 0, 0)[3], 255);
  EXPECT_EQ(Px(g, 7, 7)[3], 255);
}

TEST(FilledRectangles, AreClippedToTheCanvasAndLaidOverWhatIsThereThroughTheirAlpha)
{
  IGraphics g(nullptr, 4, 3);
  g.FillIRect(IColor(255, 200, 0, 0), IRECT(1, 1, 10, 10)); // past the canvas's corner
  g.FillIRect(IColor(0, 0, 255, 0), IRECT(0, 0, 4, 3));     // fully transparent: nothing
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ((x >= 1 && y >= 1) ? (std::array<int, 4>{200, 0, 0, 255}) : (std::array<int, 4>{0, 0, 0, 0}),
                Px(g, x, y))
        << x << "," << y;
  // Half-covering blue over the opaque red mixes them and stays opaque; over the transparent
  // corner it keeps its own colour at its own coverage.
  g.FillIRect(IColor(128, 0, 0, 100), IRECT(0, 0, 2, 2));
  EXPECT_EQ((std::array<int, 4>{100, 0, 50, 255}), Px(g, 1, 1));
  EXPECT_EQ((std::array<int, 4>{0, 0, 100, 128}), Px(g, 0, 0));
  g.FillIRect(IColor(255, 1, 2, 3), IRECT(3, 2, 3, 3)); // empty: nothing
  EXPECT_EQ((std::array<int, 4>{200, 0, 0, 255}), Px(g, 3, 2));
}

TEST(TextDrawing, ArialIsFoundAndTextIsCentredInItsRectangle)
{
  IGraphics g(nullptr, 120, 40);
  const IRECT r(10, 10, 110, 30);
  ASSERT_TRUE(g.DrawIText(kWhite11, "0.50", r)) << "no face for Arial (fonts-liberation2)";
  const Ink ink = InkIn(g);
  ASSERT_GT(ink.count, 20);
  EXPECT_EQ(InkOutside(g, r), 0);
  // Size 11: digits stand about 8 pixels tall, four of them about 20 wide.
  EXPECT_GE(ink.maxY - ink.minY + 1, 7);
  EXPECT_LE(ink.maxY - ink.minY + 1, 10);
  EXPECT_GE(ink.maxX - ink.minX + 1, 16);
  EXPECT_LE(ink.maxX - ink.minX + 1, 24);
  EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, 59.5, 1.5);
  EXPECT_NEAR((ink.minY + ink.maxY) / 2.0, 19.5, 2.0);
  // The ink is white, as the style says, and at full strength somewhere.
  int strongest = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x)
    {
      const auto p = Px(g, x, y);
      if (p[3] != 0)
      {
        EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
      }
      strongest = std::max(strongest, p[3]);
    }
  EXPECT_GT(strongest, 200);
}

TEST(TextDrawing, AlignmentClippingAndEmptyTexts)
{
  IText near = kWhite11;
  near.mAlign = IText::kAlignNear;
  IText far = kWhite11;
  far.mAlign = IText::kAlignFar;
  const IRECT r(20, 5, 100, 20);

  IGraphics left(nullptr, 120, 25);
  ASSERT_TRUE(left.DrawIText(near, "LEFT", r));
  EXPECT_LE(InkIn(left).minX, r.L + 2);
  IGraphics right(nullptr, 120, 25);
  ASSERT_TRUE(right.DrawIText(far, "LEFT", r));
  EXPECT_GE(InkIn(right).maxX, r.R - 3);

  // A file name longer than its line is cut at the line's end.
  IGraphics clipped(nullptr, 120, 25);
  ASSERT_TRUE(clipped.DrawIText(near, "a-very-long-impulse-response-file-name.wav", r));
  EXPECT_EQ(InkOutside(clipped, r), 0);
  EXPECT_GE(InkIn(clipped).maxX, r.R - 3);

  IGraphics empty(nullptr, 120, 25);
  EXPECT_TRUE(empty.DrawIText(near, "", r));
  EXPECT_TRUE(empty.DrawIText(near, nullptr, r));
  ITextControl blank(nullptr, r, near, "");
  EXPECT_TRUE(blank.Draw(&empty));
  EXPECT_EQ(InkIn(empty).count, 0);

  // Bytes that are not UTF-8 still draw, and a text partly off the canvas does not write past it.
  IGraphics odd(nullptr, 30, 10);
  EXPECT_TRUE(odd.DrawIText(near, "caf\xe9 \xff\xfe", IRECT(-10, -5, 40, 15)));
  EXPECT_GT(InkIn(odd).count, 0);
}

// A text field puts its caret where the text drawn near the left ends: the measured width is
// the drawn line's, and a prefix measures where the rest of the line goes on.
TEST(TextDrawing, MeasuredWidthsMatchTheDrawnLine)
{
  IText near = kWhite11;
  near.mAlign = IText::kAlignNear;
  for (const char* text : {"0.50", "-12.5", "+7", "100000"})
  {
    SCOPED_TRACE(text);
    IGraphics g(nullptr, 120, 25);
    ASSERT_TRUE(g.DrawIText(near, text, IRECT(10, 0, 120, 25)));
    const int width = g.MeasureIText(near, text);
    const Ink ink = InkIn(g);
    // Glyphs have a little room on either side of their ink, never more than a pixel or two.
    EXPECT_GE(ink.minX, 10);
    EXPECT_LE(ink.maxX, 10 + width);
    EXPECT_GE(ink.maxX, 10 + width - 3);
    // The last glyph, drawn alone after its prefix, lands where it lands in the whole line.
    const std::string all(text);
    const std::string head = all.substr(0, all.size() - 1);
    IGraphics split(nullptr, 120, 25);
    ASSERT_TRUE(split.DrawIText(near, head.c_str(), IRECT(10, 0, 120, 25)));
    const int x = 10 + split.MeasureIText(near, head.c_str());
    ASSERT_TRUE(split.DrawIText(near, all.substr(all.size() - 1).c_str(), IRECT(x, 0, 120, 25)));
    EXPECT_EQ(split.Canvas(), g.Canvas());
  }
  IGraphics g(nullptr, 10, 10);
  EXPECT_EQ(0, g.MeasureIText(near, ""));
  EXPECT_EQ(0, g.MeasureIText(near, nullptr));
}

TEST(Filling, ARectangleIsLaidOverTheCanvasClippedToIt)
{
  IGraphics g(nullptr, 8, 6);
  g.FillIRect(IColor(255, 10, 20, 30), IRECT(-3, -3, 3, 2));
  g.FillIRect(IColor(128, 255, 255, 255), IRECT(2, 1, 20, 20));
  g.FillIRect(IColor(0, 255, 0, 0), IRECT(0, 0, 8, 6)); // no alpha: nothing
  EXPECT_EQ(Px(g, 0, 0), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(Px(g, 3, 4), (std::array<int, 4>{255, 255, 255, 128}));
  // Half white over the opaque fill: halfway between.
  const auto mixed = Px(g, 2, 1);
  EXPECT_NEAR(mixed[0], (10 + 255) / 2, 2);
  EXPECT_EQ(mixed[3], 255);
  EXPECT_EQ(Px(g, 7, 0)[3], 0);
  EXPECT_EQ(InkOutside(g, IRECT(0, 0, 8, 6)), 0);
}

TEST_F(DrawingTest, TheCanvasIsWrittenAsAnRgbaPngThatReadsBackTheSame)
{
  PngImage src(5, 4, {0, 0, 0, 0});
  src.FillRect(0, 0, 5, 2, {12, 34, 56, 255});
  src.FillRect(1, 2, 4, 4, {200, 100, 50, 77});
  mDir.Write("Src.png", src.Encode());

  IGraphics g(nullptr, 5, 4);
  g.AttachBackground(1, "Src.png");
  g.DrawAll();
  const std::string out = mDir.File("Out.png");
  ASSERT_TRUE(g.WritePNG(out.c_str()));

  IGraphics reader(nullptr, 5, 4);
  const IBitmap back = reader.LoadIBitmap(1, "Out.png", 1);
  ASSERT_NE(back.mData, nullptr);
  EXPECT_EQ(back.W, 5);
  EXPECT_EQ(back.H, 4);
  EXPECT_EQ(back.mData->rgba, g.Canvas());
  EXPECT_EQ(Px(g, 2, 3), (std::array<int, 4>{200, 100, 50, 77}));

  EXPECT_FALSE(g.WritePNG(mDir.File("no/such/folder/x.png").c_str()));
  EXPECT_FALSE(g.WritePNG(nullptr));
}
