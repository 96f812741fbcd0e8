// The one rule of what a message escapes, and where a long text is cut.
#include "generation/shown_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace lintaro {
namespace {

TEST(ShownTextTest, ClassifiesWhatMustBeEscaped) {
  struct Case {
    std::int32_t c;
    ShownAs shown;
  };
  const Case cases[] = {
      {-1, ShownAs::kNotUtf8},
      {0, ShownAs::kControl},
      {'\n', ShownAs::kControl},
      {0x1F, ShownAs::kControl},
      {0x7F, ShownAs::kControl},
      {' ', ShownAs::kItself},
      {'\\', ShownAs::kItself},
      {0xE9, ShownAs::kItself},
      {0x9B, ShownAs::kBreaksOrReorders},
      {0x2028, ShownAs::kBreaksOrReorders},
      {0x202E, ShownAs::kBreaksOrReorders},
      {0x2069, ShownAs::kBreaksOrReorders},
      {0x206A, ShownAs::kItself},
      {0x10FFFF, ShownAs::kItself},
  };
  for (const auto& [c, shown] : cases) EXPECT_EQ(ClassifyShown(c), shown) << c;
}

TEST(ShownTextTest, CutKeepsTheRoomAtBothEndsAndNeverSplitsAUnit) {
  const std::vector<std::size_t> fits(kMaxShownCharacters, 1);
  EXPECT_FALSE(CutToShow(fits, 3, 48));
  const std::vector<std::size_t> ones(kMaxShownCharacters + 1, 1);
  const auto cut = CutToShow(ones, 3, 48);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->headEnd, 48u);
  EXPECT_EQ(ones.size() - cut->tailBegin, 49u);
  // Wide units (escapes, clusters) stay whole: the room left is not filled by halves.
  const std::vector<std::size_t> wide(40, 4);
  const auto wideCut = CutToShow(wide, 1, 50);
  ASSERT_TRUE(wideCut);
  EXPECT_EQ(wideCut->headEnd, 12u);
  EXPECT_EQ(wide.size() - wideCut->tailBegin, 12u);
}

}  // namespace
}  // namespace lintaro
