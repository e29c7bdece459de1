// Handle: the process-wide table of small integer handles to GPU records,
// plus a keyed map of shared objects (key 0 holds the GpuContext).
//
// Handles run from 1 to kHandleCount-1. Released handles are reused most
// recent first. Every operation works on the table installed with
// set_handles(); operations that take a handle throw a text for a handle out
// of range ("Handle::Invalid handle!!!") or not live ("Handle::zero handle!!!")
// and change nothing when they throw.
#pragma once

#include <deque>
#include <map>

struct HandleTable;

class Handle {
public:
  static constexpr int kHandleCount = 2048;

  struct Record {
    int value = 0; // word 0: for textures the GL texture name
    int aux = 0;   // word 1
  };

  static HandleTable* createTable();
  static void destroyTable(HandleTable* table);

  static int alloc();
  static void release(int h);
  static void setValue(int h, int v);
  static Record* record(int h);
  static void setAux(int h, int v);
  static int getAux(int h);
  static void swap(int h1, int h2);

  static void setObject(void* object, int key);
  static void* getObject(int key);
  static void eraseObject(int key);
};

struct HandleTable {
  Handle::Record* slots[Handle::kHandleCount] = {};
  std::deque<int> freeHandles;
  std::map<int, void*> objects;
};

// The installed table; null until set_handles is called.
extern HandleTable* handles;
extern "C" void set_handles(HandleTable* table);

// Name-to-code helpers: the first listed word contained in `name` decides.
int processorCode(const char* name);     // "CPU" 1, "GPU" 2, else 0
int textureFormatCode(const char* name); // texture format codes, 0 for none
