// CpuXCreate: the marching-cubes step.
#include "cpu_xcreate.h"

#include "trace.h"

#include <algorithm>
#include <cstring>

int reductionFactor(int64_t vertexCount) {
  // The product is taken in single precision on purpose: in double precision
  // 5,120,000 vertices would give 2.
  return int(double(float(vertexCount) * 3.125e-7f) + 0.4);
}

const char* CpuXCreate::name() const { return "CpuXCreate"; }

void CpuXCreate::onHeader(pnt& record) {
  width = record["dataX"].rInt();
  height = record["dataY"].rInt();
  if (width < 0 || height < 0)
    throw "CpuXCreate: negative image size";
  eventCount = 0;
  zReduction = 1;
  if (record.exists("zReduction") && record["zReduction"].tag() == tInt)
    zReduction = std::max(record["zReduction"].rInt(), 1);
  startImage = record["startImage"].rInt();
  thresh = float(record["thresh"].rInt());
  TRACE_AS(thresh, "fThesh");
  marcher.reset(width, height, kMaxMeshVertices);
  previousSlice = nullptr;
  keptCount = 0;
}

void CpuXCreate::onData(pnt& record) {
  if (eventCount % zReduction != 0) {
    ++eventCount;
    return;
  }
  const cArray& data = record["data"].rCa();
  if (data.elemTag != tUshort || data.count() != uint64_t(width) * uint64_t(height))
    throw "CpuXCreate: \"data\" is not dataX x dataY unsigned shorts";
  if (keptCount > 0) {
    const float z0 = float(int64_t(keptCount) + startImage);
    // Levels beyond the sample range classify alike; clamping keeps the
    // conversion to int defined.
    const int iso = int(std::clamp(32768.0f + thresh, -1.0f, 65536.0f));
    marcher.addLayer(previousSlice->ptr<uint16_t>(), data.ptr<uint16_t>(), z0, iso);
  }
  previousSlice = &data;
  ++keptCount;
  ++eventCount;
}

void CpuXCreate::onEnd(pnt& record) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (record.exists("ftm")) {
    const pnt& ftm = record["ftm"];
    if (ftm.tag() != tArray || ftm.rCa().elemTag != tFloat || ftm.rCa().count() != 16)
      throw "CpuXCreate: \"ftm\" is not 16 floats";
    std::memcpy(m, ftm.rCa().data, sizeof m);
  }
  record.rNs().clear();
  previousSlice = nullptr;

  std::vector<float> vertices;
  std::vector<int> triangles;
  vertices.swap(marcher.vertices);
  triangles.swap(marcher.triangles);
  const int64_t count = marcher.vertexCount();
  if (count > kMaxMeshVertices) {
    TRACE_AS(count, "size");
    TRACE_AS(count / kMaxMeshVertices, "size / 3200000");
    throw reductionFactor(count);
  }
  if (count == 0)
    return;
  TRACE_AS(count, "size");

  cArray vert(tFloat, 3, int32_t(count), 1);
  float* out = vert.ptr<float>();
  const float start = float(startImage), reduction = float(zReduction);
  for (size_t v = 0; v < vertices.size(); v += 3, out += 3) {
    const float x = vertices[v], y = vertices[v + 1];
    const float s = (vertices[v + 2] - 1.0f - start) * reduction + start;
    out[0] = m[0] * x + m[4] * y + m[12] + m[8] * s;
    out[1] = m[1] * x + m[5] * y + m[13] + m[9] * s;
    out[2] = m[2] * x + m[6] * y + m[14] + m[10] * s;
  }
  cNameSpace mesh;
  mesh.add("vert", std::move(vert));
  TRACE("full index");
  cArray verti(tInt, 3, int32_t(triangles.size() / 3), 1);
  std::copy(triangles.begin(), triangles.end(), verti.ptr<int>());
  mesh.add("verti", std::move(verti));

  cNameSpaceArray meshes;
  meshes.pushNew().rNs() = std::move(mesh);
  record.add("name", "ROOT");
  record.add("meshes", std::move(meshes));
}

cChain* create_cxcreate() {
  auto* step = new CpuXCreate();
  step->typeIn = getTypeIncxcreate();
  step->typeOut = getTypeOutcxcreate();
  return step;
}

const char* getTypeIncxcreate() { return "CPU::ANY"; }

const char* getTypeOutcxcreate() { return "CPU::ANY"; }
