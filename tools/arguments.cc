/*
 * Sorts the words of a command line into positional arguments, flags and option values, checked
 * against the options a command knows, and reads whole numbers within limits. Parsing is one pass
 * from left to right that stops at the first error, so the result may be partly filled then. It
 * adds to the result without clearing it, so the caller passes a fresh one.
 */
#include "tools/arguments.h"

namespace quelm {
namespace {

const OptionSpec* FindOption(const std::vector<OptionSpec>& spec, const std::string& name) {
  for (const OptionSpec& option : spec) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& spec,
                    Arguments* out, std::string* error) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A negative number ("set NAME -5") is an argument, not an option.
    const bool negative_number = arg.size() >= 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
    // A lone "-" and an empty word are positional too, being shorter than two characters.
    if (options_ended || arg.size() < 2 || arg[0] != '-' || negative_number) {
      out->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help" || arg == "-?") {
      // Parsing goes on after a help option, so an unknown option later in the line is still an
      // error.
      out->help = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      *error = "unknown option '" + arg + "'";
      return false;
    }
    std::string name = arg.substr(2);
    std::string value;
    // The first equals sign splits, so "--data=a=b" gives the value "a=b", and "--data=" gives an
    // empty one.
    size_t equals = name.find('=');
    bool inline_value = equals != std::string::npos;
    if (inline_value) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const OptionSpec* option = FindOption(spec, name);
    if (option == nullptr) {
      *error = "unknown option '--" + name + "'";
      return false;
    }
    if (!option->takes_value) {
      if (inline_value) {
        *error = "option '--" + name + "' takes no value";
        return false;
      }
      out->flags.insert(name);
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        *error = "option '--" + name + "' needs a value";
        return false;
      }
      // The next word is taken whatever it looks like: in "--data --create" the value is
      // "--create".
      value = args[++i];
    }
    out->values[name] = value;
  }
  return true;
}

bool ParseOptionNumber(const std::string& option, const std::string& text, long low, long high,
                       long* value, std::string* error) {
  // Ten digits at most, and one character more for a minus sign. Leading zeros count towards the
  // limit.
  bool ok = !text.empty() && text.size() <= (text[0] == '-' ? 11u : 10u);
  long v = 0;
  for (size_t i = 0; ok && i < text.size(); ++i) {
    // A minus sign is skipped only when something follows it; alone it falls through to the digit
    // test and fails, as does a plus sign.
    if (i == 0 && text[i] == '-' && text.size() > 1) continue;
    ok = text[i] >= '0' && text[i] <= '9';
    if (ok) v = v * 10 + (text[i] - '0');
  }
  if (ok && text[0] == '-') v = -v;
  if (!ok || v < low || v > high) {
    *error = "--" + option + " needs a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not '" + text + "'";
    return false;
  }
  *value = v;
  return true;
}

}  // namespace quelm
