// The command line of a qmtool command: options of the form --name VALUE or
// --name=VALUE, flags of the form --name, and positional arguments (a
// negative number among them). "--" ends the options.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quelm {

struct OptionSpec {
  const char* name;  // without the leading "--"
  bool takes_value;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // the last one given wins
  std::set<std::string> flags;
  bool help = false;  // --help, -h or -?

  bool Has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
  std::string Value(const std::string& name, const std::string& fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// False with a message when an option is unknown or lacks its value.
bool ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& spec,
                    Arguments* out, std::string* error);

// A whole decimal number in [low, high]; false with a message naming the
// option otherwise.
bool ParseOptionNumber(const std::string& option, const std::string& text, long low, long high,
                       long* value, std::string* error);

}  // namespace quelm
