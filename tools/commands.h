// The commands of qmtool; each returns its exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

// Declares the entry points of the commands, all with one signature: the platform and the
// arguments go in, the exit code comes out.
int RunListCommand(Platform& os, const std::vector<std::string>& args);
// Ends with 0 when the account files are sound and through Refuse when there is a finding.
int RunCheckCommand(Platform& os, const std::vector<std::string>& args);
int RunExportCommand(Platform& os, const std::vector<std::string>& args);
int RunImportCommand(Platform& os, const std::vector<std::string>& args);
int RunRepairCommand(Platform& os, const std::vector<std::string>& args);
int RunSetCommand(Platform& os, const std::vector<std::string>& args);
int RunDeleteCommand(Platform& os, const std::vector<std::string>& args);
int RunConfigCommand(Platform& os, const std::vector<std::string>& args);
int RunLastUserCommand(Platform& os, const std::vector<std::string>& args);
int RunReportCommand(Platform& os, const std::vector<std::string>& args);

}  // namespace quelm
