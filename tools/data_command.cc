/*
 * Runs the opening steps of a command on the account files in a fixed order, options, help, number
 * of arguments and then the directory, and stops at the first that ends the command, so help works
 * without a configuration.
 */
#include "tools/data_command.h"

#include "tools/messages.h"

namespace quelm {

bool PrepareDataCommand(Platform& os, const char* command, const std::vector<std::string>& args,
                        const std::vector<OptionSpec>& spec, const char* help, size_t positionals,
                        Arguments* parsed, LocationResult* where, int* exit_code, const char* missing) {
  std::string error;
  if (!ParseArguments(args, spec, parsed, &error)) {
    *exit_code = UsageError(os, command, error);
    return false;
  }
  if (parsed->help) {
    os.WriteStdout(help);
    *exit_code = 0;
    return false;
  }
  // With positionals at 1 and two arguments given, index 1 is the first surplus one. With 0 there
  // can be none too few.
  if (parsed->positional.size() != positionals) {
    *exit_code = UsageError(os, command,
                            parsed->positional.size() < positionals ? missing
                                                                    : "unexpected argument '" +
                                                                          parsed->positional[positionals] + "'");
    return false;
  }
  *where = FindDataPath(os, *parsed);
  if (!where->ok) {
    *exit_code = where->exit_code == 2 ? UsageError(os, command, where->error) : Refuse(os, where->error);
    return false;
  }
  return true;
}

}  // namespace quelm
