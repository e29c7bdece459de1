// Builders and readers of small mesh trees for the mesh store tests.
#pragma once

#include "mesh_tree.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

inline cArray floatTriples(const std::vector<float>& values) {
  cArray a(tFloat, 3, int32_t(values.size() / 3), 1);
  if (!values.empty())
    std::memcpy(a.data, values.data(), values.size() * sizeof(float));
  return a;
}

inline cArray intTriples(const std::vector<int>& values) {
  cArray a(tInt, 3, int32_t(values.size() / 3), 1);
  if (!values.empty())
    std::memcpy(a.data, values.data(), values.size() * sizeof(int));
  return a;
}

// A mesh namespace with "vert" (when given) and "verti".
inline pnt makeMesh(const std::vector<float>& vertices, const std::vector<int>& triangles,
                    bool withVertices = true) {
  pnt mesh = pnt::make(tNameSpace);
  if (withVertices)
    mesh.add("vert", floatTriples(vertices));
  mesh.add("verti", intTriples(triangles));
  return mesh;
}

inline pnt makeRoot(const std::vector<pnt>& meshes) {
  pnt root = pnt::make(tNameSpace);
  root.add("name", "ROOT");
  root.addNew("meshes", tNameSpaceArray);
  for (const pnt& mesh : meshes)
    root["meshes"].rNsa().push_back(mesh);
  return root;
}

inline std::vector<float> floatsOf(const pnt& node) {
  const cArray& a = node.rCa();
  return std::vector<float>(a.ptr<float>(), a.ptr<float>() + a.count());
}

inline std::vector<int> intsOf(const pnt& node) {
  const cArray& a = node.rCa();
  return std::vector<int>(a.ptr<int>(), a.ptr<int>() + a.count());
}

inline size_t meshCount(const pnt& root) { return root["meshes"].rNsa().size(); }

// Standard output (or error) written while `call` runs.
inline std::string capture(std::ostream& stream, const std::function<void()>& call) {
  std::ostringstream text;
  std::streambuf* old = stream.rdbuf(text.rdbuf());
  try {
    call();
  } catch (...) {
    stream.rdbuf(old);
    throw;
  }
  stream.rdbuf(old);
  return text.str();
}

inline std::string quietly(const std::function<void()>& call) { return capture(std::cout, call); }

// The text thrown as const char* by call(), or "" when it throws nothing.
inline std::string thrownText(const std::function<void()>& call) {
  try {
    quietly(call);
  } catch (const char* text) {
    return text;
  }
  return "";
}

// A strip of `count` triangles over count + 2 vertices numbered from `first`:
// triangle k is (first + k, first + k + 1, first + k + 2), all connected.
inline std::vector<int> strip(int first, int count) {
  std::vector<int> t;
  for (int k = 0; k < count; ++k)
    t.insert(t.end(), {first + k, first + k + 1, first + k + 2});
  return t;
}

// Vertices 0 .. count-1 at (i, i * i % 7, -i), distinct and easy to check.
inline std::vector<float> numberedVertices(int count) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i)
    v.insert(v.end(), {float(i), float((i % 7) * (i % 7) % 7), float(-i)}); // i * i % 7
  return v;
}
