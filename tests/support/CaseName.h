#pragma once
// Names for the rows of a table of cases, so that every parameterised case has a readable name
// that stays the same from build to build (without one, ctest shows the row's raw bytes).
#include <gtest/gtest.h>

#include <string>

// Text as a GoogleTest case name: every character other than a letter or digit becomes '_'.
std::string CaseName(const std::string &text);

// The name generator for a table whose rows carry their own Name:
// INSTANTIATE_TEST_SUITE_P(Rows, Suite, testing::Values(...), NamedRow()).
struct NamedRow {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row> &info) const {
    return CaseName(info.param.Name);
  }
};
