// A build with the default options has no fault hooks: the variables of the
// crash trials neither kill a program nor make it write a trace.
#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "tools/tests/run_tool.h"

namespace quelm::testing {
namespace {

TEST(FaultHooksOff, TheTrialsVariablesChangeNothing) {
  TempDir dir;
  WriteFileBytes(dir / "in.csv",
                 "name,last_use,deposited_today,withdrawn_today,balance\nAnn,2024-01-02,0,0,5\n");
  const ToolRun run = RunTool({"import", dir / "in.csv", "--data", dir.path()},
                              {{"QUELM_FAULT_AT", "1"},
                               {"QUELM_FAULT_TRACE", dir / "trace"},
                               {"QUELM_FAULT_SNAPSHOTS", dir.path()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(PathExists(dir / "trace"));
  EXPECT_TRUE(PathExists(dir / "QUELM.DAT"));
}

}  // namespace
}  // namespace quelm::testing
