// OptionReader: turns the command line into option values.
//
// Each get() call declares one option: it formats a help line, stores the
// default in the destination, then consumes the first "name value" pair from
// the remaining tokens. Whatever no declaration consumed stays in `args`;
// malformed values are recorded in `errors`. Deciding to stop is the caller's;
// printUsage() writes the usage report.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The type word of a help line for each value type an option can have; the
// reader declares string, bool and int options.
template <class T> constexpr const char* optionTypeName() = delete;
template <> constexpr const char* optionTypeName<std::string>() { return "string"; }
template <> constexpr const char* optionTypeName<bool>() { return "bool"; }
template <> constexpr const char* optionTypeName<int>() { return "int"; }
template <> constexpr const char* optionTypeName<float>() { return "float"; }
template <> constexpr const char* optionTypeName<double>() { return "double"; }

class OptionReader {
public:
  OptionReader(int argc, const char* const* argv);

  void get(const char* name, std::string* out, const char* comment, const std::string& def);
  void get(const char* name, bool* out, const char* comment, bool def);
  void get(const char* name, int* out, const char* comment, int def);

  // True when tokens are left over or a value was rejected.
  bool failed() const { return !args.empty() || !errors.empty(); }
  // "Parse Error", leftovers, error fragments and the usage table.
  void printUsage(std::ostream& os) const;

  std::vector<std::string> args;   // tokens not consumed so far
  std::string program;             // argv[0]
  std::vector<std::string> help;   // one line per declaration
  std::vector<std::string> errors; // error fragments, in order

private:
  void addHelp(const char* name, const char* type, const char* comment, const std::string& def);
  // Removes the first `name` token (and its value) from args. Returns true and
  // sets *value when a value followed; records an error when none did.
  bool takeValue(const char* name, std::string* value);
};
