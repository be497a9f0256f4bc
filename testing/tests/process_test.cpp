/*
 * Runs real child processes through pipes and through a pseudo-terminal, and checks their output,
 * exit status and timeout handling. The environment overrides are checked both in a child and in
 * the test process itself, where nested scopes must unwind to the outer values.
 */
#include "kwel/testing/process.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace kwel::testing {
namespace {

TEST(RunProgram, CapturesBothOutputsAndTheExitCodeWithStdinEnvAndCwd) {
  TempDir dir;
  const ScopedEnv inherited(Env{{"KWEL_TEST_DROPPED", "still here"}});
  RunOptions options;
  options.stdin_data = "typed\n";
  // The parent sets this variable first, so "unset" in the output proves nullopt removed it;
  // `${VAR-unset}` would print nothing for an empty value.
  options.env = {{"KWEL_TEST_SET", "set"}, {"KWEL_TEST_DROPPED", std::nullopt}};
  options.cwd = dir.path();
  RunResult r = run_program(
      "sh",
      {"-c", "cat; echo oops >&2; echo \"$KWEL_TEST_SET:${KWEL_TEST_DROPPED-unset}\"; pwd; exit 3"},
      options);
  EXPECT_EQ(r.out, "typed\nset:unset\n" + dir.path() + "\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
}

TEST(ScopedEnv, PutsBackWhatWasSetAndWhatWasNot) {
  const ScopedEnv outer({{"KWEL_TEST_A", "old"}, {"KWEL_TEST_B", std::nullopt}});
  {
    const ScopedEnv inner({{"KWEL_TEST_A", std::nullopt}, {"KWEL_TEST_B", "new"}});
    EXPECT_EQ(::getenv("KWEL_TEST_A"), nullptr);
    EXPECT_STREQ(::getenv("KWEL_TEST_B"), "new");
  }
  EXPECT_STREQ(::getenv("KWEL_TEST_A"), "old");
  EXPECT_EQ(::getenv("KWEL_TEST_B"), nullptr);
}

TEST(RunProgram, SurvivesAChildThatIgnoresItsInputAndKillsOneThatHangs) {
  RunOptions options;
  options.stdin_data = std::string(4 << 20, 'x');  // far more than a pipe holds
  // The child exits without reading, so the unfinished 4 MiB write must neither block nor hide
  // exit code 0.
  EXPECT_EQ(run_program("sh", {"-c", "exit 0"}, options).exit_code, 0);

  RunOptions hurry;
  hurry.timeout = std::chrono::milliseconds(200);
  RunResult hung = run_program("sleep", {"30"}, hurry);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.signal, SIGKILL);
  EXPECT_EQ(hung.exit_code, -1);
}

TEST(PtyProgram, TypedLinesArriveAndCtrlCInterrupts) {
  PtyProgram program(
      "sh", {"-c",
             "read line; echo \"got:$line\"; trap 'echo interrupted; exit 7' INT; echo ready; "
             "while :; do sleep 0.05; done"});
  program.write("hello\n");
  // The script prints "ready" after installing its trap; an earlier Ctrl-C could kill the shell
  // instead of giving exit code 7.
  ASSERT_TRUE(program.wait_for("ready", std::chrono::seconds(5))) << program.output();
  // Matching the "got:" prefix rules out the terminal's own echo of "hello".
  EXPECT_NE(program.output().find("got:hello"), std::string::npos);
  program.write("\x03");
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(5)), 7);
  EXPECT_NE(program.output().find("interrupted"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace kwel::testing
