# dravelin.exe's resources: what the resource script reads, and no second
# manifest from the toolchain.

# windres reads these files, but CMake's dependency scan of a resource script
# sees only #include: name them, so that a change to one rebuilds the script.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/dravelin.rc PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/src/dravelin.manifest;${PROJECT_SOURCE_DIR}/src/dravelin.ico")

# GCC's mingw-w64 specs link default-manifest.o into every program when the
# toolchain has one. That would put a second manifest, one that asks for no
# administrator rights, beside ours. Debian's toolchain has none; make sure.
function(dravelin_refuse_default_manifest)
  separate_arguments(flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-file-name=default-manifest.o
    OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -print-file-name=default-manifest.o failed (${status})")
  endif()
  if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
    message(FATAL_ERROR
      "The toolchain would link ${found} into dravelin.exe: a default manifest "
      "beside the program's own (src/dravelin.manifest). Use a toolchain without "
      "default-manifest.o.")
  endif()
endfunction()
dravelin_refuse_default_manifest()
