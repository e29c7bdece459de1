// Reader3ds: the meshes of a .3ds file into a mesh tree, through lib3ds.
//
// The root gets "name" = "ROOT" and, when the file has meshes, "meshes": one
// element per mesh in file order with "name", "ftm" (the mesh matrix, 16
// floats as lib3ds holds them, translation in elements 12 to 14, each traced
// as "pnt[i]"), "vert" (3 x points, as stored, not transformed) and "verti"
// (3 x faces). Materials, texture coordinates, cameras, lights and keyframes
// are not read. lib3ds reads a checked copy of the mesh chunks only (see
// chunks_3ds.h), through callbacks on a FILE* over that copy in memory. The
// file is opened once, when the reader is made (RegularFile), and read only
// through that descriptor.
//
// Failures throw: "***ERROR***\nFile don't exist: \n" when the path is no
// regular file that opens; "***ERROR***\nLoading file failed: \n" when the
// file is no .3ds file, is truncated or larger than 256 MiB, or its mesh
// chunks do not check; "[name] already found" when root already has "name".
#pragma once

#include "ptree.h"

#include <memory>
#include <string>

class RegularFile;

class Reader3ds {
public:
  // Opens path now: a later change of the name does not reach the reader.
  explicit Reader3ds(const std::string& path);
  // Reads a file opened by the caller.
  explicit Reader3ds(std::shared_ptr<const RegularFile> file);
  // Fills root (a namespace) and returns 1, also for a file without meshes.
  int read(pnt& root);

  static constexpr uint32_t kMaxFileBytes = 256u << 20;

private:
  std::shared_ptr<const RegularFile> file;
};

// The meshes of a whole .3ds top chunk held in memory, as Reader3ds::read.
void readMeshes3ds(const std::string& bytes, pnt& root);

// Helpers on count points stored as interleaved x, y, z. center_points moves
// the box centre of the points to the origin; fit_points_to_size scales them
// so that the largest extent of their box becomes size (points that span no
// extent are left alone); print_indent writes three blanks n times.
void center_points(float* points, int count);
void fit_points_to_size(float* points, int count, float size);
void print_indent(int n);
