/*
 * Builds the indented text that explains a failure; the functions only return it, and printing is
 * left to the caller.
 */
#include "common/detail.h"

#include <cerrno>

namespace quelm {

std::string PathDetail(Platform& os, const std::string& path, const std::string& reason) {
  return "  " + os.FullPath(path) + ": " + reason;
}

std::string FileDetail(Platform& os, const std::string& path, int error) {
  const std::string full = os.FullPath(path);
  std::string reason = ErrorText(error);
  const size_t slash = full.rfind('/');
  // Either error can come from a missing parent, so that is looked at too. A slash at 0 means the
  // parent is the root, which needs no check.
  if ((error == ENOENT || error == ENOTDIR) && slash != std::string::npos && slash > 0) {
    const std::string directory = full.substr(0, slash);
    if (!os.IsDirectory(directory)) reason += " (there is no directory " + directory + ")";
  }
  return PathDetail(os, path, reason);
}

// Meant for a variable already found unusable: the value is not looked at, so any set variable is
// called empty.
std::string VariableDetail(Platform& os, const std::string& name) {
  std::string value;
  return "  " + name + (os.GetEnv(name, &value) ? ": set, but empty" : ": not set");
}

std::string SettingDetail(Platform& os, const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value, const std::string& reason) {
  return "  [" + section + "] " + key + "=" + value + " of " + os.FullPath(file) + ": " + reason;
}

}  // namespace quelm
