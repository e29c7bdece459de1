"""Reference timings for the marching-cubes benchmark: VTK's vtkMarchingCubes and
vtkFlyingEdges3D, single-threaded, on the same samples and levels.

usage: vtk_reference.py RAW WIDTH HEIGHT SLICES LEVEL...
RAW holds WIDTH x HEIGHT x SLICES unsigned 16-bit samples, x fastest. Each LEVEL
is a sample value: samples at or below it are inside, as in our step, so VTK gets
LEVEL + 0.5. Prints one line per filter and level:
  <filter> <level> <seconds> <triangles>
and "missing <reason>" when VTK cannot be loaded.
"""
import sys
import time

try:
    import numpy
    from vtkmodules.util import numpy_support
    from vtkmodules.vtkCommonCore import vtkSMPTools
    from vtkmodules.vtkCommonDataModel import vtkImageData
    from vtkmodules.vtkFiltersCore import vtkFlyingEdges3D, vtkMarchingCubes
except ImportError as error:
    print("missing", error)
    sys.exit(0)


def image(path, width, height, slices):
    samples = numpy.fromfile(path, dtype=numpy.uint16, count=width * height * slices)
    data = vtkImageData()
    data.SetDimensions(width, height, slices)
    scalars = numpy_support.numpy_to_vtk(samples, deep=True)
    scalars.SetName("samples")
    data.GetPointData().SetScalars(scalars)
    return data


def run(make, data, level):
    contour = make()
    contour.SetInputData(data)
    contour.SetValue(0, level + 0.5)
    contour.ComputeNormalsOff()
    contour.ComputeGradientsOff()
    contour.ComputeScalarsOff()
    start = time.perf_counter()
    contour.Update()
    seconds = time.perf_counter() - start
    return seconds, contour.GetOutput().GetNumberOfPolys()


def main():
    path, width, height, slices = sys.argv[1], *map(int, sys.argv[2:5])
    levels = [int(v) for v in sys.argv[5:]]
    vtkSMPTools.SetBackend("Sequential")
    vtkSMPTools.Initialize(1)
    data = image(path, width, height, slices)
    for level in levels:
        for name, make in (("vtkMarchingCubes", vtkMarchingCubes), ("vtkFlyingEdges3D", vtkFlyingEdges3D)):
            seconds, triangles = run(make, data, level)
            print(name, level, f"{seconds:.4f}", triangles, flush=True)


main()
