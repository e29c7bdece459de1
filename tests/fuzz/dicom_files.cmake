# libFuzzer build of the DICOM file read (header and pixels through DCMTK),
# included by tests/fuzz/CMakeLists.txt. Seeded at run time with the sample
# DICOM files of tests/data and data/sample_ct (scripts/fuzz.sh); no corpus of
# its own is kept in the repository.
find_package(DCMTK REQUIRED CONFIG)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
file(GLOB dicom_sources CONFIGURE_DEPENDS ${root}/steps/dicom/*.cpp)
add_executable(dicom_read_fuzz dicom_read_fuzz.cpp ${dicom_sources} ${ptree_sources}
               ${root}/steps/slice_spacing.cpp ${root}/steps/step_chain.cpp
               ${root}/tree/progress.cpp ${root}/tree/dir_model.cpp ${worker_pool_sources})
target_include_directories(dicom_read_fuzz PRIVATE ${root}/inc ${root}/tree ${root}/steps
                           ${root}/steps/dicom)
target_compile_options(dicom_read_fuzz PRIVATE ${fuzz_flags} -g -O1 -Wall -Wextra)
target_link_options(dicom_read_fuzz PRIVATE ${fuzz_flags})
target_link_libraries(dicom_read_fuzz PRIVATE Imath::Imath DCMTK::dcmimgle DCMTK::dcmjpeg
                      DCMTK::dcmdata ZLIB::ZLIB PkgConfig::LIBDEFLATE)
