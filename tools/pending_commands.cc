// Commands whose account-file side is not built yet.
#include "tools/commands.h"
#include "tools/messages.h"

namespace quelm {

// These four take the arguments unnamed and read none of them, so even --help gets the refusal: a
// message on standard error and exit code 1.
int RunListCommand(Platform& os, const std::vector<std::string>&) { return Refuse(os, "list is not built yet"); }
int RunCheckCommand(Platform& os, const std::vector<std::string>&) { return Refuse(os, "check is not built yet"); }
int RunExportCommand(Platform& os, const std::vector<std::string>&) { return Refuse(os, "export is not built yet"); }
int RunImportCommand(Platform& os, const std::vector<std::string>&) { return Refuse(os, "import is not built yet"); }

}  // namespace quelm
