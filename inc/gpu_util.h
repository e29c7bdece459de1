// The GPU helpers every GPU part of the program uses: the GL error check, the
// GL entry points beyond 1.1, GLSL programs and the GPU context.
#pragma once

#include "gl_check.h"
#include "gl_entry_points.h"
#include "gpu_context.h"
#include "gpu_program.h"
