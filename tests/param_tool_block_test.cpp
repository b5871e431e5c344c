#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "oriel.h"

namespace {

std::string refusal(const char *call) {
  return std::string(call) + ": the record has no tool block: allocate it with oriel_param_alloc\n";
}

// A record built by the caller rather than by oriel_param_alloc has no tool
// block. The record's calls answer it as open does: an error naming the
// call, the record left as it was, and an answer that says so where the call
// has one (apply_preset -1, parse -2 for a key it knows).
TEST(RecordWithoutToolBlock, EveryCallRefusesIt) {
  oriel_param *made = oriel_param_alloc();
  oriel_param_default(made);
  std::vector<std::string> log;
  oriel_param record;
  std::memcpy(&record, made, sizeof record);
  oriel_param_free(made);
  record.cfg = nullptr;
  record.log_callback = oriel_ns::capture_log_lines;
  record.log_user = &log;
  oriel_param before;
  std::memcpy(&before, &record, sizeof before);

  EXPECT_EQ(oriel_param_apply_preset(&record), -1);
  EXPECT_EQ(oriel_param_parse(&record, "keyint", "60"), -2);
  EXPECT_EQ(oriel_param_parse(&record, "preset", "5"), -2);
  EXPECT_EQ(oriel_param_parse(&record, "nosuchkey", "1"), -1);  // no key: nothing to refuse
  const std::vector<std::string> expected = {"0:" + refusal("oriel_param_apply_preset"),
                                             "0:" + refusal("oriel_param_parse"), "0:" + refusal("oriel_param_parse")};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);

  // The defaults set up the record's log: their error goes to standard error.
  testing::internal::CaptureStderr();
  oriel_param_default(&record);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "oriel [error]: " + refusal("oriel_param_default"));
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  EXPECT_EQ(log.size(), expected.size());
}

TEST(RecordWithoutToolBlock, NoRecordAtAll) {
  testing::internal::CaptureStderr();
  oriel_param_default(nullptr);
  EXPECT_EQ(oriel_param_apply_preset(nullptr), -1);
  EXPECT_EQ(oriel_param_parse(nullptr, "keyint", "60"), -2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "oriel [error]: " + refusal("oriel_param_default") +
                                                        "oriel [error]: " + refusal("oriel_param_apply_preset") +
                                                        "oriel [error]: " + refusal("oriel_param_parse"));
}

}  // namespace
