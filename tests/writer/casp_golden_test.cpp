// Every message kind written from its fixture equals its golden file byte for byte. Run with
// TALLYBROOK_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change (then review them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "casp_fixtures.h"
#include "test_support.h"

namespace {

std::string GoldenPath(const char* name) { return tbtest::SourceDir() + "/tests/golden/casp/" + name + ".xml"; }

class CaspGolden : public ::testing::TestWithParam<writertest::PackedKind> {};

TEST_P(CaspGolden, MatchesByteForByte) {
  const writertest::PackedKind& kind = GetParam();
  std::string text = kind.pack();
  ASSERT_FALSE(text.empty()) << kind.name << " was refused";
  if (std::getenv("TALLYBROOK_UPDATE_GOLDEN") != nullptr) tbtest::WriteFile(GoldenPath(kind.name), text);
  EXPECT_EQ(text, tbtest::ReadFile(GoldenPath(kind.name))) << kind.name;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, CaspGolden, ::testing::ValuesIn(writertest::kAllKinds),
                         [](const ::testing::TestParamInfo<writertest::PackedKind>& kind) { return std::string(kind.param.name); });

}  // namespace
