// DisplayLock: holds the test display for one test process at a time, so
// that windows, X input and screenshots of two tests never overlap. Every
// test that shows a window at the screen's top-left corner holds one.
#pragma once

class DisplayLock {
public:
  DisplayLock();  // blocks until the display is free
  ~DisplayLock(); // frees it
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

private:
  int fd_ = -1;
};
