// Helpers shared by the step tests: a recording sink step, a record sent with
// the console captured, a cap on the worker threads, temporary directories,
// paths of the sample data (test_data.h), record builders and a thread of a
// chosen stack.
#pragma once

#include "dicom_reader.h"
#include "step_chain.h"
#include "test_data.h"
#include "test_util.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Caps the worker threads for the lifetime of the object (0: every core).
class WorkerLimit {
public:
  explicit WorkerLimit(unsigned threads) { workers::setLimit(threads); }
  ~WorkerLimit() { workers::setLimit(0); }
  WorkerLimit(const WorkerLimit&) = delete;
  WorkerLimit& operator=(const WorkerLimit&) = delete;
};

// Keeps a share of every record it receives, in order.
class RecordingStep : public cChain {
public:
  void event(pnt& record) override { records.push_back(record); }
  std::vector<int> eventTypes() {
    std::vector<int> types;
    for (pnt& record : records)
      types.push_back(record["eventType"].rInt());
    return types;
  }
  std::vector<pnt> records;
};

// What a step printed while it took one record, and the text it threw (""
// when it threw none).
struct StepOutput {
  std::string out;
  std::string err;
  std::string thrown;
};

inline StepOutput sendCapturingConsole(cChain& step, pnt& record) {
  StepOutput output;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    step.event(record);
  } catch (const char* text) {
    output.thrown = text;
  }
  output.err = testing::internal::GetCapturedStderr();
  output.out = testing::internal::GetCapturedStdout();
  return output;
}

inline pnt newRecord() { return pnt::make(tNameSpace); }

// The reader's header read of the file at `path` and, when it accepts the
// file, its pixel read, which must succeed; what the header read put on
// standard error goes to `errors`.
inline pnt readSlice(DicomReader1& reader, const std::string& path, std::string* errors = nullptr,
                     bool withTags = true) {
  pnt record = newRecord();
  record.add("eventType", steps::EVENT_DATA);
  record.add("fullpath", path);
  testing::internal::CaptureStderr();
  const bool accepted = reader.readHeader(path.c_str(), record);
  const std::string printed = testing::internal::GetCapturedStderr();
  if (errors)
    *errors = printed;
  if (accepted) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(reader.readImage(record, withTags), 1) << path;
    testing::internal::GetCapturedStdout();
  }
  return record;
}

// The sample bytes of a read image record.
inline std::string sampleBytes(pnt& record) {
  const cArray& data = record["data"].rCa();
  return std::string(reinterpret_cast<const char*>(data.ptr<uint16_t>()),
                     size_t(data.nx) * size_t(data.ny) * 2);
}

// A read request for `directory` with the given int keys.
inline pnt readRequest(const std::string& directory,
                       std::initializer_list<std::pair<const char*, int>> keys = {}) {
  pnt request = newRecord();
  request.add("eventType", steps::EVENT_HEAD, true);
  request.add("filename", directory, true);
  for (const auto& key : keys)
    request.add(key.first, key.second, true);
  return request;
}

// Runs `body` on a thread of its own with a stack of `bytes`, as the main
// thread, or a thread that glibc sizes by RLIMIT_STACK, has under `ulimit -s`.
inline void onStackOf(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attributes,
      [](void* call) -> void* {
        (*static_cast<const std::function<void()>*>(call))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(made, 0);
  pthread_join(thread, nullptr);
}
