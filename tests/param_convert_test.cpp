/*
 * Table tests for the option text converters: each case gives an input, the expected result and
 * whether the error flag must be raised. string_to_int is checked as base-0 parsing that accepts
 * leading space, rejects trailing characters and clamps to the 32-bit range. The floating-point
 * converters must refuse non-finite or out-of-range results as 0, and string_to_bool accepts only
 * exact lower-case words. The last test shows that the flag is only ever raised, never cleared, so
 * one flag can gather the errors of many conversions.
 */
#include <gtest/gtest.h>

#include "option_convert.h"

using namespace oriel_ns;

namespace {

// An error still returns the value parsed before the stray text: "12abc" gives 12 with the flag
// raised, and "09" gives 0.
TEST(StringToInt, BaseZeroWithErrorOnLeftovers) {
  const struct {
    const char *text;
    int32_t value;
    bool error;
  } cases[] = {
      {"0x1F", 31, false},  {"12abc", 12, true}, {"", 0, true},          {"010", 8, false},  // leading 0 is octal
      {"-42", -42, false},  {" 7", 7, false},    {"7 ", 7, true},        {"abc", 0, true},
      {"09", 0, true},  // not an octal digit: conversion stops after the 0
      {"2147483647", 2147483647, false},         {"-2147483648", INT32_MIN, false},
      // beyond 32 bits: the same clamped value on every platform
      {"4294967296", INT32_MAX, false},          {"-4294967296", INT32_MIN, false},
      {"0x80000000", INT32_MAX, false},          {"99999999999999999999", INT32_MAX, false},
  };
  for (const auto &c : cases) {
    // The flag starts false for each case, so any true it holds afterwards was set by this call.
    bool error = false;
    EXPECT_EQ(string_to_int(c.text, &error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
  }
}

TEST(StringToDouble, WholeTextOrError) {
  const struct {
    const char *text;
    double value;
    bool error;
  } cases[] = {
      {"29.97", 29.97, false}, {"1e3", 1000, false}, {"-0.5", -0.5, false},
      {"1.5x", 1.5, true},     {"", 0, true},        {"x", 0, true},
      // not finite numbers: refused as 0
      {"nan", 0, true},        {"-NAN", 0, true},    {"inf", 0, true},
      {"-infinity", 0, true},  {"1e999", 0, true},   {"1e300", 1e300, false},
  };
  for (const auto &c : cases) {
    bool error = false;
    EXPECT_DOUBLE_EQ(string_to_double(c.text, &error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
  }
}

// 1e39 lies beyond float's largest finite value, about 3.4e38, so it is refused, while -3e38 fits
// and passes.
TEST(StringToFloat, FiniteFloatsOnly) {
  const struct {
    const char *text;
    float value;
    bool error;
  } cases[] = {
      {"23.5", 23.5f, false}, {"-3e38", -3e38f, false}, {"1e39", 0, true},
      {"-1e39", 0, true},     {"nan", 0, true},         {"2x", 2, true},
  };
  for (const auto &c : cases) {
    bool error = false;
    EXPECT_EQ(string_to_float(c.text, &error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
  }
}

// Any other text, including capitals or a trailing space, returns 0 with the error flag raised.
TEST(StringToBool, ExactLowerCaseWords) {
  const struct {
    const char *text;
    int32_t value;
    bool error;
  } cases[] = {
      {"1", 1, false},  {"true", 1, false}, {"yes", 1, false}, {"0", 0, false}, {"false", 0, false},
      {"no", 0, false}, {"TRUE", 0, true},  {"Yes", 0, true},  {"2", 0, true},  {"", 0, true},
      {"true ", 0, true},
  };
  for (const auto &c : cases) {
    bool error = false;
    EXPECT_EQ(string_to_bool(c.text, &error), c.value) << '"' << c.text << '"';
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
  }
}

TEST(Converters, NeverClearTheErrorFlag) {
  bool error = true;
  string_to_int("5", &error);
  string_to_double("5", &error);
  string_to_float("5", &error);
  string_to_bool("yes", &error);
  EXPECT_TRUE(error);
}

}  // namespace
