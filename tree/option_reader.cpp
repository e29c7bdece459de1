// Command-line option reader: name/value pairs only, consumed in declaration order.
#include "option_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <sstream>

// argv[0] becomes the program name printUsage shows; other arguments are kept in order and removed
// as options take them, so whatever stays is reported as unknown.
OptionReader::OptionReader(int argc, const char* const* argv) {
  if (argc > 0)
    program = argv[0];
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
}

// Each column is left-aligned and padded to 20 characters; a longer field is not cut and pushes
// later columns right.
void OptionReader::addHelp(const char* name, const char* type, const char* comment,
                           const std::string& def) {
  std::ostringstream line;
  line << std::left << std::setw(20) << name << std::setw(20) << type << std::setw(20) << comment
       << std::setw(20) << def;
  help.push_back(line.str());
}

bool OptionReader::takeValue(const char* name, std::string* value) {
  // Only the first occurrence is taken; a repeated option stays in args and later shows as
  // unknown.
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end())
    return false;
  // A name given as the last argument has no value: it is recorded as an error and removed, and
  // the default stands.
  if (it + 1 == args.end()) {
    errors.insert(errors.end(), {"\nUncomplete parm error:", name, "\n"});
    args.erase(it);
    return false;
  }
  *value = *(it + 1);
  args.erase(it, it + 2);
  return true;
}

void OptionReader::get(const char* name, std::string* out, const char* comment,
                       const std::string& def) {
  // Help is added before parsing, so every option asked for appears in the usage text even when
  // absent.
  addHelp(name, optionTypeName<std::string>(), comment, def);
  *out = def;
  std::string value;
  if (takeValue(name, &value))
    *out = value;
}

void OptionReader::get(const char* name, bool* out, const char* comment, bool def) {
  addHelp(name, optionTypeName<bool>(), comment, def ? "1" : "0");
  *out = def;
  std::string value;
  if (!takeValue(name, &value))
    return;
  // Only on, 1, off and 0 are accepted; anything else keeps the default and is recorded as an
  // error.
  if (value == "on" || value == "1")
    *out = true;
  else if (value == "off" || value == "0")
    *out = false;
  else
    errors.insert(errors.end(), {"\nRead argument error:", name, value, "\n"});
}

void OptionReader::get(const char* name, int* out, const char* comment, int def) {
  addHelp(name, optionTypeName<int>(), comment, std::to_string(def));
  *out = def;
  std::string value;
  if (!takeValue(name, &value))
    return;
  // Like "%d": leading blanks, a sign, digits; trailing text ignored; no
  // number at all keeps the default silently. Out of range is an error.
  const char* text = value.c_str();
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (end == text)
    return;
  // strtol gives a long, so the range test catches values such as 3000000000 that fit a 64-bit
  // long but not an int.
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
    errors.insert(errors.end(), {"\nRead argument error:", name, value, "\n"});
    return;
  }
  *out = static_cast<int>(number);
}

void OptionReader::printUsage(std::ostream& os) const {
  os << "\n"
     << "Parse Error"
     << "\n";
  if (!args.empty()) {
    os << "Unknow Parametr(s) : ";
    for (const std::string& a : args)
      os << a << " ";
    os << "\n";
  }
  if (!errors.empty()) {
    for (const std::string& e : errors)
      os << e << " ";
    os << "\n";
  }
  os << "\nUsage : " << program << "\n";
  os << std::left << std::setw(20) << "Option String" << std::setw(20) << "Type Of Argument"
     << std::setw(20) << "Comment" << std::setw(20) << "Default Value"
     << "\n\n";
  for (const std::string& h : help)
    os << h << " \n";
}
