/*
 * Checks that oriel_version returns the expected release text exactly.
 */
#include <gtest/gtest.h>

#include "oriel.h"

TEST(Api, VersionText) { EXPECT_STREQ(oriel_version(), "1.5.11"); }
