# The launcher as a Windows program: dravelin.exe, built the same way by the
# 32-bit preset (the product) and the 64-bit one (its twin, which Wine on
# this machine can run).

enable_language(RC)

# The copy step and the client start, over the Win32 ANSI entry points.
add_library(dravelin_core STATIC src/copy_file.cpp src/start_client.cpp)
target_link_libraries(dravelin_core PUBLIC dravelin_probe)
target_compile_options(dravelin_core PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(dravelin_core PRIVATE WIN32_LEAN_AND_MEAN)

# The entry is the runtime's console-style start-up, which calls main(); the
# subsystem is the windowed one, so Windows opens no console for it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(DRAVELIN_ENTRY _mainCRTStartup)
else()
  set(DRAVELIN_ENTRY mainCRTStartup)
endif()

# Link settings shared by the launcher and every program built beside it.
function(dravelin_windows_program target)
  target_link_options(${target} PRIVATE
    -static                         # no mingw runtime DLLs beside the exe
    -s
    -Wl,--gc-sections
    -Wl,--subsystem,windows:6.0
    -Wl,--major-os-version,6 -Wl,--minor-os-version,0
    -Wl,--tsaware -Wl,--dynamicbase -Wl,--nxcompat
    -Wl,--no-insert-timestamp
    # Sections at page-aligned file offsets: Wine then maps the image
    # instead of reading it into memory at every start.
    -Wl,--file-alignment,0x1000
    # Beside the exe, for the image test: where the entry point symbol lies.
    -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--disable-large-address-aware)
  else()
    # A 64-bit image is large-address aware by nature; leave out only the
    # flag the 32-bit product does not have.
    target_link_options(${target} PRIVATE -Wl,--disable-high-entropy-va)
  endif()
endfunction()

# dravelin.exe itself, or a variant of it whose two processor instructions
# come from instructions_source.
function(dravelin_launcher target instructions_source)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/src/main.cpp ${instructions_source}
                 ${PROJECT_SOURCE_DIR}/src/dravelin.rc)
  target_link_libraries(${target} PRIVATE dravelin_core)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  dravelin_windows_program(${target})
  target_link_options(${target} PRIVATE -Wl,--entry,${DRAVELIN_ENTRY})
endfunction()

dravelin_launcher(dravelin src/cpu_instructions.cpp)

foreach(lib dravelin_probe dravelin_core)
  target_compile_options(${lib} PRIVATE -ffunction-sections -fdata-sections)
endforeach()

# Wine on this machine runs 64-bit programs only: the behaviour tests run the
# twin, beside fixture programs built with the same compiler.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_subdirectory(tests/fixtures)
  add_subdirectory(tests/wine)
  add_subdirectory(bench)
  add_subdirectory(demo)
endif()

include(cmake/image_tests.cmake)
