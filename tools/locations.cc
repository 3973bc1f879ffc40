/*
 * Turns the command line or the configuration file into a path prefix for file names. An option
 * given on the command line wins, and the configuration is then not read. Its path gets at most a
 * closing slash, while a configured one goes through DirectoryPrefix, for last-user files after
 * its task marks are expanded.
 */
#include "tools/locations.h"

#include "common/config.h"
#include "common/helpers.h"

namespace quelm {
namespace {

LocationResult FromConfiguration(Platform& os, const std::string& option, const std::string& key) {
  LocationResult result;
  std::string file;
  if (!ConfigFileFromEnvironment(os, &file)) {
    result.exit_code = 2;
    result.error = "give --" + option + " PATH, or set QUELM to the configuration file";
    return result;
  }
  if (!ReadOptionalConfigValue(os, file, "Paths", key, &result.path)) {
    result.exit_code = 1;
    // When the file exists the key is taken to be missing; otherwise the message blames the file.
    result.error = os.EntryExists(file)
                       ? "no setting " + key + " in section [Paths] of " + file
                       : "cannot read the configuration file " + file + " (named by QUELM)";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

std::string AsDirectoryPrefix(const std::string& path) {
  // An empty path stays empty: a slash would turn it into the root directory.
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

LocationResult FindDataPath(Platform& os, const Arguments& args) {
  if (args.values.count("data") != 0) {
    LocationResult result;
    result.ok = true;
    result.path = AsDirectoryPrefix(args.Value("data"));
    return result;
  }
  LocationResult result = FromConfiguration(os, "data", "QuelmData");
  if (result.ok) result.path = DirectoryPrefix(os, result.path);
  return result;
}

LocationResult FindLastUserPath(Platform& os, const Arguments& args, uint8_t task) {
  if (args.values.count("lastuser") != 0) {
    LocationResult result;
    result.ok = true;
    result.path = AsDirectoryPrefix(args.Value("lastuser"));
    return result;
  }
  LocationResult result = FromConfiguration(os, "lastuser", "LastUserPath");
  if (result.ok) result.path = DirectoryPrefix(os, ExpandTaskMarks(result.path, task));
  return result;
}

}  // namespace quelm
