// VtkProcess: Debian's VTK (python3-vtk9) running vtk_reference.py as a child
// process that answers one command line at a time, so that a benchmark can
// alternate VTK's runs with its own on the same samples. VTK times only its
// pipeline update, in its own process, as we time our code in ours.
//
// When VTK is missing, available() is false and why() says so; every other
// call then answers an empty line.
#pragma once

#include "series.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

class VtkProcess {
public:
  VtkProcess() {
    signal(SIGPIPE, SIG_IGN); // a VTK that dies answers empty lines instead
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
      reason_ = "no pipe";
      return;
    }
    // Debian's VTK belongs to Debian's interpreter, which may not come first on PATH.
    const char* python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      dup2(fromChild[1], 2);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
      execlp(python, python, ISOSLAB_VTK_SCRIPT, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
    const std::string threads = ask("threads");
    if (threads.empty() || threads.rfind("missing", 0) == 0)
      reason_ = threads.empty() ? "it did not start" : threads;
    else
      threads_ = threads;
  }
  ~VtkProcess() {
    if (in_)
      fclose(in_);
    if (out_)
      fclose(out_);
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
    if (!raw_.empty())
      std::filesystem::remove(raw_);
  }
  VtkProcess(const VtkProcess&) = delete;
  VtkProcess& operator=(const VtkProcess&) = delete;

  bool available() const { return reason_.empty(); }
  const std::string& why() const { return reason_; }
  // VTK's own thread count and SMP backend, e.g. "8 TBB".
  const std::string& threads() const { return threads_; }

  // Hands `series` to VTK (through a raw file of its samples).
  void load(const Series& series) {
    if (!available())
      return;
    raw_ = (std::filesystem::temp_directory_path() /
            ("isoslab_vtk_" + std::to_string(getpid()) + ".raw"))
               .string();
    {
      std::ofstream file(raw_, std::ios::binary);
      for (size_t i = 0; i < series.images.size(); ++i)
        file.write(reinterpret_cast<const char*>(series.slice(i)),
                   std::streamsize(size_t(series.width) * size_t(series.height) * 2));
    }
    ask("load " + raw_ + " " + std::to_string(series.width) + " " + std::to_string(series.height) +
        " " + std::to_string(series.images.size()));
  }

  // One command, one answer line (without its newline).
  std::string ask(const std::string& command) {
    if (!in_ || !out_ || (!threads_.empty() && !available()))
      return "";
    std::fputs((command + "\n").c_str(), in_);
    std::fflush(in_);
    char line[512];
    if (!std::fgets(line, sizeof line, out_))
      return "";
    std::string answer = line;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
      answer.pop_back();
    return answer;
  }

private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::string reason_, threads_, raw_;
};
