// Start-up: the conversion into a cache file when -out is given (before any
// X or GL call), else the camera preset, the GPU context (or the fatal box),
// the -in path as a mesh file, a volume cache file or a DICOM directory, the
// window callbacks and the event loop.
//
// Exit statuses: no display or an unsupported graphics card 1, a failed
// conversion 1, a finished conversion 0. Closing the window and the Q key end
// the process with 0 from inside the event loop.
#include "viewer.h"

#include "convert.h"
#include "gpu_context.h"
#include "image_storage.h"
#include "load_failure.h"
#include "mesh_file.h"
#include "mesh_storage.h"
#include "mess_box.h"
#include "options.h"
#include "platform.h"
#include "trace.h"
#include "window_events.h"

#include <GL/freeglut.h>

#include <cstdlib>
#include <iostream>
#include <memory>

const char* const gpuErrorText =
    "init GPU error::\n"
    " \tSorry, but Your Graphics Card not supported!!! \n"
    " \tIt is GPGPU program with intensive GPU usage !!! \n"
    " \tThis program can run only on discrete GPUs with at least 512 MB memory, \n"
    " \twith float32 textures support and programmable vertex and pixel shaders\n"
    " \tlike the discrete cards made from 2007 on ";

namespace {

constexpr int kStartWidth = 1024;
constexpr int kStartHeight = 900;

[[noreturn]] void refuseCard() {
  std::cerr << gpuErrorText << std::flush;
  platform::fatalBox("Error current GPU is not supported!", gpuErrorText);
  std::exit(kExitFailure);
}

// Opens the window and its GL context, or tells the user why not and ends.
void startGpu() {
  // Held until glutInit has its own connection: a server started without
  // -noreset resets when its last client leaves, dropping the next one.
  const platform::DisplayProbe display;
  if (!display) {
    std::cerr << platform::kNoDisplayText << std::flush;
    std::exit(kExitFailure);
  }
  try {
    createGpuContext();
  } catch (...) {
    refuseCard();
  }
  platform::tagCurrentWindowWithPid();
}

// The mesh store compiles the mesh shader. Every handler relies on the store,
// so a card that cannot compile it is refused like one without float textures.
MeshStorage* makeMeshStorage() {
  try {
    return new MeshStorage;
  } catch (...) {
    refuseCard();
  }
}

// Reads -in as a volume cache file (level -l), else as a DICOM directory
// (series -e, -r, -a, -v; the view state is reset). Throws when neither
// works, and then no volume is kept; `attempts` holds what each read said. An empty -in goes
// through the cache reader too (which reports "Image Read Error") before it is refused.
void loadVolume(Viewer& viewer, LoadAttempts& attempts) {
  auto storage = std::make_unique<ImageStorage>();
  try {
    storage->readCache(optIn.c_str());
    storage->level = optStartLevel;
    viewer.imageSt = storage.release();
    viewer.meshSt->minMeshSize = optMinMeshSize;
    return;
  } catch (...) {
    // Not a volume cache file: read as a DICOM directory below.
    attempts.cache = storage->cacheFailure();
  }
  storage->entry = optDicomEntry;
  storage->reject = optReject;
  storage->mergeacc = optMergeAcc;
  storage->log = optDicomLog;
  if (optIn.empty())
    throw "not file";
  try {
    storage->dicomRead(optIn.c_str(), nullptr, 0);
  } catch (...) {
    attempts.dicom = caughtErrorText();
    throw;
  }
  viewer.imageSt = storage.release();
  viewer.resetState();
  viewer.meshSt->minMeshSize = optMinMeshSize;
}

// The camera and zoom preset of a scene read from a mesh file; its meshes are
// built at once.
void applyMeshFilePreset(Viewer& viewer) {
  viewer.camera().rotation = gui::quaternion(0.627331f, -0.0202916f, -0.0263487f, -0.778037f);
  viewer.zoomMax = 200;
  viewer.zoomMin = 0.01f;
  optProcessOnInit = true;
}

} // namespace

void Viewer::loadInput() {
  meshSt = makeMeshStorage();
  meshSt->minMeshSize = 0;
  imageSt = nullptr;
  LoadAttempts attempts;
  try {
    readMeshFile(meshSt->root, optIn.c_str(), &attempts.mesh);
    applyMeshFilePreset(*this);
    meshSt->root.dump("root");
    return;
  } catch (...) {
    // Not a mesh file: a volume cache file or a DICOM directory below.
  }
  TRACE("Mesh Read Error");
  try {
    loadVolume(*this, attempts);
  } catch (...) {
    // Whatever went wrong, start-up goes on with an empty scene; an input
    // that was named gets its line on standard error.
    if (!optIn.empty())
      reportLoadFailure(loadFailureText(optIn, attempts, optReject, optDicomEntry), attempts.dicom);
  }
}

void Viewer::registerCallbacks() {
  glutReshapeFunc(onReshape);
  glutReshapeWindow(kStartWidth, kStartHeight);
  glutDisplayFunc(onDisplay);
  glutKeyboardFunc(onKeyboard);
  glutSpecialFunc(onSpecial);
  glutMotionFunc(onMotion);
  glutMouseFunc(onMouse);
  glutDialsFunc(onDial);
  glutButtonBoxFunc(onDial);
}

void Viewer::run() {
  if (optOutGiven)
    convertInput();
  camera().panButton = ManipButtonLeft;
  camera().panModifier = ManipModCtrl;
  resetCamera();
  startGpu();
  installProgressBox();

  const bool started = catchAtEdge([this] {
    loadInput();
    TRACE("TRY?");
    if (imageSt) {
      const volume::Vec3 c = imageSt->center;
      center = markers[0] = gui::vec3(c[0], c[1], c[2]);
      imageSt->setPoint(c);
    }
    registerCallbacks();
    if (optProcessOnInit)
      makeMesh();
  });
  if (!started) {
    TRACE("ERRPR");
    // A failed -p build must not leave its progress box up: the dispatcher
    // would drop every later event.
    MessDestroy();
    glutSetCursor(GLUT_CURSOR_INHERIT);
  }

  glutReshapeWindow(kStartWidth, kStartHeight);
  glutMainLoop();
}
