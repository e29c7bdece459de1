# libFuzzer build of the volume cache load (ImageStorage::readCache, the
# samples read by the worker threads), included by tests/fuzz/CMakeLists.txt.
# The image storage needs every library below the program, so they are built
# here from their own folders, instrumented for the fuzzer. cache_convert
# (the image tests' conversion driver) makes the seeds at run time from the
# sample series of tests/data (scripts/fuzz.sh); no corpus is kept in the
# repository.
add_library(isoslab_warnings INTERFACE)
foreach(dir inc tree gpu widgets steps)
  add_subdirectory(${root}/${dir} ${dir})
endforeach()
foreach(library isoslab_tree isoslab_gpu isoslab_widgets isoslab_steps_chain isoslab_steps_dicom
                isoslab_steps_march isoslab_steps_storage)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -g -O1)
endforeach()

add_executable(cache_read_fuzz cache_read_fuzz.cpp)
target_compile_options(cache_read_fuzz PRIVATE ${fuzz_flags} -g -O1 -Wall -Wextra)
target_link_options(cache_read_fuzz PRIVATE ${fuzz_flags})
target_link_libraries(cache_read_fuzz PRIVATE isoslab_steps)

add_executable(cache_convert ${root}/tests/unit/steps/storage/driver/cache_convert.cpp)
target_compile_options(cache_convert PRIVATE -fsanitize=address,undefined -g -O1)
target_link_options(cache_convert PRIVATE -fsanitize=address,undefined)
target_link_libraries(cache_convert PRIVATE isoslab_steps)
