#include <gtest/gtest.h>

#include "examscores.h"
TEST(ParseLine, Smoke) {
  std::string_view name;
  std::vector<Score> s;
  EXPECT_TRUE(parseLine("mario 18 32\n", &name, &s).ok());
}
