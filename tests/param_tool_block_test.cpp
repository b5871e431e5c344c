#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "oriel.h"

namespace {

std::string refusal(const char *call) {
  return std::string(call) + ": the record has no tool block: allocate it with oriel_param_alloc\n";
}

// A call on a record without its tool block, what it answers (0 for those
// that answer nothing) and what it says: in the record's log when the call
// may trust it, else on standard error.
struct GuardCase {
  const char *what;
  bool null_record;  // no record at all, rather than one the caller built
  int32_t (*call)(oriel_param *);
  int32_t answer;
  std::string logged, on_standard_error;
};

const GuardCase kGuarded[] = {
    {"oriel_param_apply_preset", false, [](oriel_param *p) { return oriel_param_apply_preset(p); }, -1,
     "0:" + refusal("oriel_param_apply_preset"), ""},
    {"oriel_param_parse of a key", false, [](oriel_param *p) { return oriel_param_parse(p, "keyint", "60"); }, -2,
     "0:" + refusal("oriel_param_parse"), ""},
    {"oriel_param_parse of preset, which applies the preset", false,
     [](oriel_param *p) { return oriel_param_parse(p, "preset", "5"); }, -2, "0:" + refusal("oriel_param_parse"), ""},
    {"oriel_param_parse of no key: nothing to refuse", false,
     [](oriel_param *p) { return oriel_param_parse(p, "nosuchkey", "1"); }, -1, "", ""},
    // The defaults set up the record's log: their error goes to standard error.
    {"oriel_param_default", false,
     [](oriel_param *p) {
       oriel_param_default(p);
       return 0;
     },
     0, "", "oriel [error]: " + refusal("oriel_param_default")},
    {"oriel_param_default of no record", true,
     [](oriel_param *p) {
       oriel_param_default(p);
       return 0;
     },
     0, "", "oriel [error]: " + refusal("oriel_param_default")},
    {"oriel_param_apply_preset of no record", true, [](oriel_param *p) { return oriel_param_apply_preset(p); }, -1, "",
     "oriel [error]: " + refusal("oriel_param_apply_preset")},
    {"oriel_param_parse of no record", true, [](oriel_param *p) { return oriel_param_parse(p, "keyint", "60"); }, -2,
     "", "oriel [error]: " + refusal("oriel_param_parse")},
};

// What the call writes on standard error. The death test that runs the
// cases captures standard error itself, so the call's is taken aside here.
std::string standard_error_of(int32_t (*call)(oriel_param *), oriel_param *record, int32_t &answer) {
  std::fflush(stderr);
  FILE *aside = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(aside), STDERR_FILENO);
  answer = call(record);
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(aside);
  for (int c; (c = std::fgetc(aside)) != EOF;) text += char(c);
  std::fclose(aside);
  return text;
}

// Runs each case of a record without its tool block (null_record false) or
// of none, naming it on standard error before it starts and after it with
// what went wrong: another answer, another log, a changed record. A call
// that reads the missing block ends the process with the name of the case
// last begun. Exits 0 when every call refused alike.
[[noreturn]] void expect_every_call_to_refuse(bool null_record) {
  bool refused_alike = true;
  for (const GuardCase &c : kGuarded) {
    if (c.null_record != null_record) continue;
    std::fprintf(stderr, "%s\n", c.what);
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
    int32_t answer;
    const std::string on_standard_error = standard_error_of(c.call, c.null_record ? nullptr : &record, answer);
    std::string logged, wrong;
    for (const std::string &line : log) logged += line;
    if (answer != c.answer) wrong += " answered " + std::to_string(answer) + ";";
    if (logged != c.logged) wrong += " logged \"" + logged + "\";";
    if (on_standard_error != c.on_standard_error) wrong += " wrote \"" + on_standard_error + "\" on standard error;";
    if (std::memcmp(&record, &before, sizeof record) != 0) wrong += " the record changed;";
    if (wrong.empty()) continue;
    std::fprintf(stderr, "%s:%s\n", c.what, wrong.c_str());
    refused_alike = false;
  }
  std::exit(refused_alike ? 0 : 1);
}

// A record built by the caller rather than by oriel_param_alloc has no tool
// block. The record's calls answer it as open does: an error naming the
// call, the record left as it was, and an answer that says so where the call
// has one (apply_preset -1, parse -2 for a key it knows). In a child
// process: a call that reads the missing block ends the cases with the name
// of the one that did, not this test binary.
TEST(RecordWithoutToolBlock, EveryCallRefusesIt) {
  EXPECT_EXIT(expect_every_call_to_refuse(false), ::testing::ExitedWithCode(0), "");
}

TEST(RecordWithoutToolBlock, NoRecordAtAll) {
  EXPECT_EXIT(expect_every_call_to_refuse(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
