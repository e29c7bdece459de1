// QuietOutput: while it lives, std::cout (and, if asked, std::cerr) write into
// a string instead of the console, so the traces of the code being timed stay
// out of the report. The console is given back on every way out, a throw
// included.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class QuietOutput {
public:
  explicit QuietOutput(bool errorsToo = false)
      : console_(std::cout.rdbuf(text_.rdbuf())),
        errors_(errorsToo ? std::cerr.rdbuf(text_.rdbuf()) : nullptr) {}
  ~QuietOutput() {
    std::cout.rdbuf(console_);
    if (errors_)
      std::cerr.rdbuf(errors_);
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

  std::string text() const { return text_.str(); }

private:
  std::ostringstream text_;
  std::streambuf* console_;
  std::streambuf* errors_;
};
