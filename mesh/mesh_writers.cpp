// Mesh writers: DirectX .x text and Wavefront .obj.
#include "mesh_writers.h"

#include "mesh_arrays.h"
#include "mesh_reformat.h"
#include "mesh_tree.h"
#include "trace.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

// One mesh to write, its arrays checked.
struct WrittenMesh {
  VertexView vertices;
  TriangleView triangles;
  VertexView normals; // count 0 and no data when the mesh has no "norm"
  bool hasNormals = false;
};

std::vector<WrittenMesh> checkedMeshes(const pnt& root) {
  std::vector<const pnt*> meshes;
  if (root.exists(meshkey::meshes))
    for (const pnt& mesh : root[meshkey::meshes].rNsa())
      meshes.push_back(&mesh);
  else
    meshes.push_back(&root);
  std::vector<WrittenMesh> out;
  for (const pnt* mesh : meshes) {
    WrittenMesh m;
    m.vertices = vertexView((*mesh)[meshkey::vert].rCa());
    m.triangles = triangleView((*mesh)[meshkey::verti].rCa(), m.vertices.count);
    m.hasNormals = mesh->exists(meshkey::norm);
    if (m.hasNormals)
      m.normals = vertexView((*mesh)[meshkey::norm].rCa());
    out.push_back(m);
  }
  return out;
}

// Buffered text output to one file. Numbers are formatted with std::to_chars,
// whose general form with precision 6 is printf's %g (the stream's default
// form), several times faster than the stream or snprintf.
class TextFile {
public:
  explicit TextFile(const std::string& path)
      : path(path), file(path, std::ios::out | std::ios::trunc) {
    if (!file)
      fail();
  }
  TextFile& operator<<(const char* text) {
    while (*text)
      put(*text++);
    return *this;
  }
  TextFile& operator<<(long long value) { return number(value); }
  TextFile& operator<<(int value) { return number(value); }
  TextFile& operator<<(float value) { return number(value, std::chars_format::general, 6); }
  // Writes what is buffered and closes; a failure removes the file and throws.
  void close() {
    flush();
    file.close();
    if (!file)
      fail();
    closed = true;
  }
  ~TextFile() {
    if (!closed) // left by an exception: no half-written file stays behind
      std::remove(path.c_str());
  }

private:
  template <class T, class... Form> TextFile& number(T value, Form... form) {
    if (buffer.size() - used < 64)
      flush();
    char* at = buffer.data() + used;
    used += size_t(std::to_chars(at, at + 64, value, form...).ptr - at);
    return *this;
  }
  void put(char c) {
    if (used == buffer.size())
      flush();
    buffer[used++] = c;
  }
  void flush() {
    file.write(buffer.data(), std::streamsize(used));
    used = 0;
    if (!file)
      fail();
  }
  [[noreturn]] void fail() { throwFormatted("cannot write %s", path.c_str()); }

  std::string path;
  std::ofstream file;
  std::vector<char> buffer = std::vector<char>(1 << 16);
  size_t used = 0;
  bool closed = false;
};

// Triples as "x;y;z;" separated by ",\n" and closed by ";\n", after their count.
void writeXTriples(TextFile& out, const VertexView& v) {
  out << v.count << ";\n";
  for (int i = 0; i < v.count; ++i)
    out << v[i][0] << ";" << v[i][1] << ";" << v[i][2] << (i + 1 < v.count ? ";,\n" : ";;\n");
}

void writeXFaces(TextFile& out, const TriangleView& t) {
  out << t.count << ";\n";
  for (int i = 0; i < t.count; ++i) {
    const int* c = t.index + 3 * size_t(i);
    out << "3;" << c[0] << "," << c[1] << "," << c[2] << (i + 1 < t.count ? ";,\n" : ";;\n");
  }
}

void writeXMeshes(TextFile& out, const std::vector<WrittenMesh>& meshes) {
  out << "xof 0302txt 0064\n"
      << "# This DirectX file was written by a Pelsk... product\n"
      << "Header {\n\t1;\n\t0;\n\t1;\n\t}\n"
      << "Frame Patient123 {\t\t\tFrameTransformMatrix {"
         "\t\t\t\t1.000000, 0.000000, 0.000000, 0.000000,"
         "\t\t\t\t0.000000, 1.000000, 0.000000, 0.000000,"
         "\t\t\t\t0.000000, 0.000000, 1.000000, 0.000000,"
         "\t\t\t\t0.000000, 0.000000, 0.000000, 1.000000;;\t\t\t}\t\t\t\n";
  int k = 0;
  for (const WrittenMesh& m : meshes) {
    out << "Mesh Patient-" << ++k << " {\n";
    writeXTriples(out, m.vertices);
    writeXFaces(out, m.triangles);
    if (m.hasNormals) {
      out << "MeshNormals {\n";
      writeXTriples(out, m.normals);
      writeXFaces(out, m.triangles);
      out << "} \n";
    }
    out << "} \n";
  }
  out << "} \n";
}

void writeObjTriples(TextFile& out, const char* tag, const VertexView& v) {
  for (int i = 0; i < v.count; ++i)
    out << tag << v[i][0] << " " << v[i][1] << " " << v[i][2] << " \n";
}

// Indices count from 1 over the whole file, vertices and normals apart. A
// face names normals only when its mesh has one per vertex, so every index
// written names a "v" or "vn" line written before it.
void writeObjMeshes(TextFile& out, const std::vector<WrittenMesh>& meshes) {
  long long vertexBase = 1, normalBase = 1;
  int k = 0;
  for (const WrittenMesh& m : meshes) {
    out << "g patient" << ++k << " \n";
    writeObjTriples(out, "v ", m.vertices);
    writeObjTriples(out, "vn ", m.normals);
    const bool facesNameNormals = m.hasNormals && m.normals.count == m.vertices.count;
    for (size_t i = 0; i < m.triangles.cornerCount(); ++i) {
      const int index = m.triangles.index[i];
      out << (i % 3 == 0 ? "f " : "") << vertexBase + index;
      if (facesNameNormals)
        out << "//" << normalBase + index;
      out << (i % 3 == 2 ? " \n" : " ");
    }
    vertexBase += m.vertices.count;
    normalBase += m.normals.count;
  }
}

template <class Write> void writeFile(const pnt& root, const std::string& path, Write write) {
  const std::vector<WrittenMesh> meshes = checkedMeshes(root);
  TextFile out(path);
  write(out, meshes);
  out.close();
}

template <class Write>
bool saveJunkSet(const pnt& root, const std::string& path, Write write, const char* label) {
  try {
    pnt source = root;
    pnt tmp = pnt::make(tNameSpace);
    reformatMeshes(source, tmp);
    TRACE("maked");
    write(tmp, path);
    tmp.dump(std::string(label) + "::");
    return true;
  } catch (const char* text) {
    std::cerr << label << ": " << text << "\n";
  }
  return false;
}

} // namespace

void writeX(const pnt& root, const std::string& path) { writeFile(root, path, writeXMeshes); }
void writeObj(const pnt& root, const std::string& path) { writeFile(root, path, writeObjMeshes); }

bool SaveAsX(const pnt& root, const std::string& path) {
  return saveJunkSet(root, path, writeX, "SaveAsX");
}
bool SaveAsObj(const pnt& root, const std::string& path) {
  return saveJunkSet(root, path, writeObj, "SaveAsObj");
}
