"""VTK reference runs for the benchmarks, in process like ours: VTK's
vtkFlyingEdges3D (VTK's default threads) and vtkMarchingCubes on the same samples
and levels, and VTK's counterpart of "Make Mesh" (contour, connectivity labels,
point normals).

It reads commands from standard input, one per line, and answers each with one
line, so that the caller can alternate its own runs with VTK's:
  load RAW WIDTH HEIGHT SLICES   -> "ok"; RAW holds WIDTH x HEIGHT x SLICES
                                    unsigned 16-bit samples, x fastest
  contour FILTER LEVEL           -> "<seconds> <triangles>"
  makemesh FILTER LEVEL          -> "<seconds> <triangles> <regions>"
  threads                        -> "<VTK's thread count> <backend>"
A LEVEL is a sample value: samples at or below it are inside, as in our step,
so VTK contours at LEVEL + 0.5. Only the pipeline update is timed. When VTK
cannot be loaded the first answer is "missing <reason>".
"""
import sys
import time

try:
    import numpy
    from vtkmodules.util import numpy_support
    from vtkmodules.vtkCommonCore import vtkSMPTools
    from vtkmodules.vtkCommonDataModel import vtkImageData
    from vtkmodules.vtkFiltersCore import (vtkFlyingEdges3D, vtkMarchingCubes,
                                           vtkPolyDataConnectivityFilter, vtkPolyDataNormals)
except ImportError as error:
    print("missing", error, flush=True)
    sys.exit(0)

FILTERS = {"vtkFlyingEdges3D": vtkFlyingEdges3D, "vtkMarchingCubes": vtkMarchingCubes}


def load(path, width, height, slices):
    samples = numpy.fromfile(path, dtype=numpy.uint16, count=width * height * slices)
    data = vtkImageData()
    data.SetDimensions(width, height, slices)
    scalars = numpy_support.numpy_to_vtk(samples, deep=True)
    scalars.SetName("samples")
    data.GetPointData().SetScalars(scalars)
    return data


def contour_filter(name, data, level):
    contour = FILTERS[name]()
    contour.SetInputData(data)
    contour.SetValue(0, level + 0.5)
    contour.ComputeNormalsOff()
    contour.ComputeGradientsOff()
    contour.ComputeScalarsOff()
    return contour


def timed(last):
    start = time.perf_counter()
    last.Update()
    return time.perf_counter() - start


def contour(data, name, level):
    last = contour_filter(name, data, level)
    seconds = timed(last)
    return f"{seconds:.6f} {last.GetOutput().GetNumberOfPolys()}"


def makemesh(data, name, level):
    # What "Make Mesh" does: the surface, its connected objects labelled, and
    # a normal per point (no feature splitting, no reorientation, as ours).
    surface = contour_filter(name, data, level)
    regions = vtkPolyDataConnectivityFilter()
    regions.SetInputConnection(surface.GetOutputPort())
    regions.SetExtractionModeToAllRegions()
    regions.ColorRegionsOn()
    normals = vtkPolyDataNormals()
    normals.SetInputConnection(regions.GetOutputPort())
    normals.SplittingOff()
    normals.ConsistencyOff()
    normals.ComputePointNormalsOn()
    normals.ComputeCellNormalsOff()
    seconds = timed(normals)
    return (f"{seconds:.6f} {normals.GetOutput().GetNumberOfPolys()} "
            f"{regions.GetNumberOfExtractedRegions()}")


def main():
    data = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "load":
            data = load(words[1], *map(int, words[2:5]))
            answer = "ok"
        elif words[0] == "contour":
            answer = contour(data, words[1], int(words[2]))
        elif words[0] == "makemesh":
            answer = makemesh(data, words[1], int(words[2]))
        elif words[0] == "threads":
            answer = f"{vtkSMPTools.GetEstimatedNumberOfThreads()} {vtkSMPTools.GetBackend()}"
        else:
            answer = "unknown command"
        print(answer, flush=True)


main()
