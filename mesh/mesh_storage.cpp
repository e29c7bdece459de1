// MeshStorage: construction with the mesh shader, emptying, post-processing
// and the tree operations in the frame drawn last.
#include "mesh_storage.h"

#include "gl_entry_points.h"
#include "mesh_prepare.h"
#include "mesh_selection.h"
#include "mesh_tree.h"
#include "trace.h"

#include <algorithm>

namespace {

// Lit by light 0 with two-sided Lambert and Phong terms; a selected mesh in
// colour-edit mode ("Selected" not 0) keeps only every other pixel column.
// The normals arrive unnormalised (sums over the surface) and are normalised here.
const char* const kVertexShader = R"(
varying vec3 normal;
varying vec3 lightDir;
varying vec3 eyeVec;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  vec4 V = gl_ModelViewMatrix * gl_Vertex;
  lightDir = normalize(vec3(gl_LightSource[0].position - V));
  eyeVec = normalize(-V.xyz);
  gl_Position = ftransform();
  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;
  gl_FrontColor = gl_Color;
}
)";

// Only fragments that reach the light (lambert > 0) get the diffuse and specular terms, and N is
// flipped on back faces so both sides are lit. With "Selected" set, pixel centres lie at x = 0.5,
// 1.5, ..., so mod gives 0.5 (kept) or 1.5 (discarded), which drops the odd columns. ampl scales
// the whole result.
const char* const kFragmentShader = R"(
varying vec3 normal;
varying vec3 lightDir;
varying vec3 eyeVec;
uniform float ampl;
uniform int Selected;
void main() {
  if (Selected != 0 && mod(gl_FragCoord.x, 2.0) > 0.5)
    discard;
  const vec4 ambientFactor = vec4(0.5, 0.5, 0.5, 1.0);
  const vec4 specularFactor = vec4(0.1, 0.1, 0.1, 1.0);
  const vec4 diffuseFactor = vec4(0.4, 0.4, 0.4, 1.0);
  vec4 colour = (gl_Color + gl_LightSource[0].ambient) * ambientFactor;
  vec3 N = gl_FrontFacing ? normal : -normal;
  vec3 L = lightDir;
  float lambert = dot(N, L);
  if (lambert > 0.0) {
    colour += gl_LightSource[0].diffuse * diffuseFactor * lambert;
    vec3 R = reflect(-L, normal);
    colour += gl_LightSource[0].specular * specularFactor * pow(max(dot(R, eyeVec), 0.0), 5.0);
  }
  gl_FragColor = colour * ampl;
}
)";

} // namespace

// root starts as an empty namespace. Compiling here needs a current GL context, and a compile or
// link error escapes the constructor.
MeshStorage::MeshStorage() : root(pnt::make(tNameSpace)), program(new gpuProgram) {
  program->setSources(kVertexShader, kFragmentShader);
  program->Compile(program->vertexSource, program->fragmentSource);
}

// Each "vbo" and "vboi" int is read as a GL buffer name, cast to GLuint and deleted one at a time.
void deleteMeshBuffers(const pnt& root) {
  walkMeshes(root, [](int, const pnt& mesh, const cArray*) {
    for (const std::string_view key : {meshkey::vbo, meshkey::vboi})
      if (mesh.exists(key)) {
        const GLuint name = GLuint(mesh[key].rInt());
        gl::DeleteBuffersARB(1, &name);
      }
  });
}

void MeshStorage::clear() {
  // A thrown text from the buffer walk is traced and swallowed, so the tree is still emptied and
  // the fields still reset.
  try {
    deleteMeshBuffers(root);
  } catch (const char*) {
    TRACE("catch??");
  }
  // The root namespace is cleared rather than replaced.
  root.rNs().clear();
  junkView = false;
  selected = -1;
}

void MeshStorage::prepareMeshes(bool scale, bool weld, bool split) {
  // prepareMeshTree writes the union box into center and size.
  prepareMeshTree(root, scale, weld, split, center, size);
}

// Packs the matrices and viewport stored by the last draw, so picking and the off-screen junk move
// work in the frame last shown.
ViewMatrices MeshStorage::capturedView() const {
  ViewMatrices view;
  std::copy(projection, projection + 16, view.projection);
  std::copy(modelview, modelview + 16, view.modelview);
  std::copy(viewport, viewport + 4, view.viewport);
  return view;
}

int MeshStorage::pick(double x, double y, int cullMode, float startDepth) {
  // pickMesh takes the point as a float triple. The triple is copied back into pickPoint after the
  // call, whatever the result.
  float point[3] = {pickPoint.x, pickPoint.y, pickPoint.z};
  const int result = pickMesh(root, junkView, capturedView(), x, y, cullMode, startDepth, point);
  pickPoint = {point[0], point[1], point[2]};
  return result;
}

// The :: prefix calls the free functions of the same name in the tree code, not these members.
void MeshStorage::junkOutsideSelected() { ::junkOutsideSelected(root, junkView, selected); }
void MeshStorage::junkOffScreen() { ::junkOffScreen(root, junkView, capturedView()); }
void MeshStorage::toggleSelectedJunk() { ::toggleSelectedJunk(root, selected); }
void MeshStorage::setSelectedColor(int red, int green, int blue) {
  ::setSelectedColor(root, selected, red, green, blue);
}
