// The GL entry points beyond OpenGL 1.1: one lazily filled pointer per name.
#include "gl_entry_points.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>

namespace {

// The entry list expands once per entry into k<name>, so each enumerator indexes both kEntryPoints
// and gPointers in list order, and kEntryCount is the number of entries.
enum EntryIndex {
#define ISOSLAB_GL_INDEX(result, name, parameters, arguments, provider) k##name,
  ISOSLAB_GL_ENTRY_POINTS(ISOSLAB_GL_INDEX)
#undef ISOSLAB_GL_INDEX
      kEntryCount
};

struct EntryPoint {
  const char* name;
  const char* provider;
};

// Same list in the same order: the full "gl"-prefixed name and the provider, which is a "GL_"
// extension name, a "major.minor" version, or null.
const EntryPoint kEntryPoints[kEntryCount] = {
#define ISOSLAB_GL_ENTRY(result, name, parameters, arguments, provider) {"gl" #name, provider},
    ISOSLAB_GL_ENTRY_POINTS(ISOSLAB_GL_ENTRY)
#undef ISOSLAB_GL_ENTRY
};

// Filled on first resolve; a null slot has not been found yet.
void* gPointers[kEntryCount] = {};

[[noreturn]] void throwNotFound(const char* name) {
  // Static so the thrown pointer outlives this frame.
  static char message[128];
  std::snprintf(message, sizeof message, "GL entry point not found: %s", name);
  throw static_cast<const char*>(message);
}

// True when the context's version string ("4.5 (Compatibility Profile) Mesa
// ...", may be null) is at least the "major.minor" of `wanted`.
bool hasVersion(const char* version, const char* wanted) {
  // E.g. "4.5 ..." against "2.0" is true; "1.5" against "2.0" fails both tests. An unparsable
  // `wanted` stays 0.0, which any parsed version meets.
  int major = 0, minor = 0, wantedMajor = 0, wantedMinor = 0;
  if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2)
    return false;
  std::sscanf(wanted, "%d.%d", &wantedMajor, &wantedMinor);
  return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
}

bool isProvided(const char* provider, const char* version, const char* extensions) {
  if (std::strncmp(provider, "GL_", 3) == 0)
    return gl::hasExtension(extensions, provider);
  return hasVersion(version, provider);
}

} // namespace

namespace gl {

int entryPointCount() { return kEntryCount; }

const char* entryPointName(int i) { return kEntryPoints[i].name; }

// Looks a name up once and caches it; a failed lookup leaves the slot null, so the next call tries
// again and throws again.
void* resolveEntryPoint(int i) {
  if (!gPointers[i]) {
    gPointers[i] = reinterpret_cast<void*>(glutGetProcAddress(kEntryPoints[i].name));
    if (!gPointers[i])
      throwNotFound(kEntryPoints[i].name);
  }
  return gPointers[i];
}

// First checks every entry that has a provider against the strings, throwing before any lookup;
// then resolves those same entries, so a missing pointer throws here rather than at first use.
// Entries without a provider stay lazy.
void verifyEntryPoints(const char* version, const char* extensions) {
  for (const EntryPoint& e : kEntryPoints)
    if (e.provider && !isProvided(e.provider, version, extensions))
      throwNotFound(e.name);
  for (int i = 0; i < kEntryCount; ++i)
    if (kEntryPoints[i].provider)
      resolveEntryPoint(i);
}

bool hasExtension(const char* extensions, const char* name) {
  if (!extensions)
    return false;
  const size_t length = std::strlen(name);
  // strstr also hits a name inside a longer one, e.g. "GL_ARB_foo" in "GL_ARB_foo_bar"; only a hit
  // bounded by start or space and by space or end counts, and the search resumes one character on.
  for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
    const bool startsWord = at == extensions || at[-1] == ' ';
    const bool endsWord = at[length] == ' ' || at[length] == '\0';
    if (startsWord && endsWord)
      return true;
  }
  return false;
}

// Defines gl::<name> with the listed parameters, casting the resolved pointer to that function
// type and calling it with the forwarded arguments.
#define ISOSLAB_GL_DEFINE(result, name, parameters, arguments, provider)                           \
  result name parameters {                                                                         \
    using Function = result(APIENTRY*) parameters;                                                 \
    return reinterpret_cast<Function>(resolveEntryPoint(k##name)) arguments;                       \
  }
ISOSLAB_GL_ENTRY_POINTS(ISOSLAB_GL_DEFINE)
#undef ISOSLAB_GL_DEFINE

} // namespace gl
