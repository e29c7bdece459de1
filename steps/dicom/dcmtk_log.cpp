// DCMTK's log lines, kept per thread or printed: one oflog appender in place
// of DCMTK's console appender.
#include "dcmtk_log.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/layout.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>

namespace {

namespace log4cplus = dcmtk::log4cplus;

std::atomic<int> consoleLevel{OFLogger::FATAL_LOG_LEVEL};

// The capture of this thread, or null.
thread_local DcmtkLog* capturedOnThisThread = nullptr;

// Hands each line to the capture of the thread that logs it, or prints it
// when the console shows its level. oflog calls appenders on the logging
// thread, one line at a time.
class CapturingAppender : public log4cplus::Appender {
public:
  CapturingAppender() {
    // DCMTK's own console pattern: the level's letter, then the message.
    setLayout(OFunique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout("%P: %m%n")));
  }
  ~CapturingAppender() override { destructorImpl(); }
  void close() override {}

protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    const int level = event.getLogLevel();
    const std::string text = formatEvent(event).c_str();
    if (DcmtkLog* log = capturedOnThisThread) {
      log->push_back({level, event.getLoggerName().c_str(), event.getMessage().c_str(), text});
    } else if (level >= consoleLevel) {
      std::cerr << text << std::flush;
    }
  }
};

// Puts the appender in place of DCMTK's console appender, once. The loggers
// pass warnings and worse whatever the console shows, so a capture sees them.
void installAppender() {
  static const bool installed = [] {
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(log4cplus::SharedAppenderPtr(new CapturingAppender));
    root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
    return true;
  }();
  (void)installed;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

void setDcmtkLogging(bool verbose) {
  installAppender();
  consoleLevel = verbose ? OFLogger::WARN_LOG_LEVEL : OFLogger::FATAL_LOG_LEVEL;
}

DcmtkLogCapture::DcmtkLogCapture(DcmtkLog& log) : outer_(capturedOnThisThread) {
  installAppender();
  capturedOnThisThread = &log;
}

DcmtkLogCapture::~DcmtkLogCapture() { capturedOnThisThread = outer_; }

void printDcmtkLog(const DcmtkLog& log) {
  for (const DcmtkLogLine& line : log)
    if (line.level >= consoleLevel)
      std::cerr << line.text;
  std::cerr << std::flush;
}

const DcmtkLogLine* jpegDataDamage(const DcmtkLog& log) {
  for (const DcmtkLogLine& line : log)
    if (line.logger == "dcmtk.dcmjpeg" && (startsWith(line.message, "Corrupt JPEG data") ||
                                           startsWith(line.message, "Premature end of JPEG file")))
      return &line;
  return nullptr;
}
