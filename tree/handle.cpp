// The process-wide handle table.
#include "handle.h"

#include <cstring>
#include <utility>

HandleTable* handles = nullptr;

extern "C" void set_handles(HandleTable* table) { handles = table; }

namespace {

HandleTable& table() {
  if (!handles)
    throw "Handle::no handle table!!!";
  return *handles;
}

// Returns the slot itself, so release and swap can change which record a handle points to; 0,
// out-of-range numbers and released handles throw.
Handle::Record*& liveSlot(int h) {
  if (h < 1 || h >= Handle::kHandleCount)
    throw "Handle::Invalid handle!!!";
  Handle::Record*& slot = table().slots[h];
  if (!slot)
    throw "Handle::zero handle!!!";
  return slot;
}

} // namespace

HandleTable* Handle::createTable() {
  HandleTable* t = new HandleTable;
  for (int h = 1; h < kHandleCount; ++h)
    t->freeHandles.push_back(h);
  return t;
}

void Handle::destroyTable(HandleTable* t) {
  if (!t)
    return;
  for (Record* r : t->slots)
    delete r;
  delete t;
}

int Handle::alloc() {
  HandleTable& t = table();
  if (t.freeHandles.empty())
    throw "Handle::no free handle!!!";
  // Handles are taken from the front and release pushes to the front, so the most recently
  // released handle is reused first.
  const int h = t.freeHandles.front();
  // The record is made before the handle leaves the free list, so a failed allocation leaves the
  // table unchanged.
  t.slots[h] = new Record;
  t.freeHandles.pop_front();
  return h;
}

void Handle::release(int h) {
  Record*& slot = liveSlot(h);
  table().freeHandles.push_front(h);
  delete slot;
  slot = nullptr;
}

void Handle::setValue(int h, int v) { liveSlot(h)->value = v; }
Handle::Record* Handle::record(int h) { return liveSlot(h); }
void Handle::setAux(int h, int v) { liveSlot(h)->aux = v; }
int Handle::getAux(int h) { return liveSlot(h)->aux; }

// Exchanges the records behind two live handles; swapping a handle with itself leaves it as it
// was.
void Handle::swap(int h1, int h2) {
  Record*& a = liveSlot(h1);
  Record*& b = liveSlot(h2);
  std::swap(a, b);
}

void Handle::setObject(void* object, int key) { table().objects[key] = object; }
void* Handle::getObject(int key) { return table().objects[key]; }
void Handle::eraseObject(int key) { table().objects.erase(key); }

// "CPU" is tested first, so a name containing both words gives 1.
int processorCode(const char* name) {
  if (std::strstr(name, "CPU"))
    return 1;
  if (std::strstr(name, "GPU"))
    return 2;
  return 0;
}

int textureFormatCode(const char* name) {
  // Longer names first, so "f_1x32n" is not taken for "f_1x32".
  static const struct {
    const char* word;
    int code;
  } kCodes[] = {{"f_2x32", 15}, {"u_2x16", 14}, {"f_1x32n", 3}, {"f_4x16n", 5}, {"f_4x32n", 7},
                {"u_1x16n", 9}, {"f_1x16", 1},  {"f_1x32", 2},  {"f_4x16", 4},  {"f_4x32", 6},
                {"u_1x16", 8},  {"u_1x8", 10},  {"u_4x8", 11},  {"f_2x16", 12}};
  // strstr matches anywhere in the name, so the first listed word found wins; a name matching none
  // gives 0.
  for (const auto& c : kCodes)
    if (std::strstr(name, c.word))
      return c.code;
  return 0;
}
