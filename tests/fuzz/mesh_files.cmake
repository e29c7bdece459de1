# libFuzzer builds of the mesh file readers (.x text, .3ds import), included
# by tests/fuzz/CMakeLists.txt.
find_library(LIB3DS_LIBRARY NAMES 3ds REQUIRED)
file(GLOB mesh_file_sources ${root}/mesh/x_*.cpp ${root}/mesh/chunks_3ds.cpp
     ${root}/mesh/reader_3ds.cpp ${root}/mesh/mesh_tree.cpp ${root}/mesh/mesh_file.cpp)
foreach(target x_parse_fuzz mesh_3ds_fuzz)
  add_executable(${target} ${target}.cpp ${mesh_file_sources} ${ptree_sources} ${bio_fs_sources})
  target_include_directories(${target} PRIVATE ${root}/inc ${root}/tree ${root}/mesh)
  target_compile_options(${target} PRIVATE ${fuzz_flags} -g -O1 -Wall -Wextra)
  target_link_options(${target} PRIVATE ${fuzz_flags})
  target_link_libraries(${target} PRIVATE Imath::Imath ${LIB3DS_LIBRARY})
endforeach()
# Their corpora (corpus/x_parse, corpus/mesh_3ds) are a few hand-written seeds
# (named) and the inputs libFuzzer kept from runs on them (-merge=1).
