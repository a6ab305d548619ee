# Tests of the built program's form: headers, imports, resources, the icon's
# generator, reproducible builds and the default-manifest guard. Included by
# both Windows builds (the form of each, the rest with the product's); the
# arch-specific differences are in check_image.py.

set(IMAGE_TESTS ${PROJECT_SOURCE_DIR}/tests/image)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(image_arch x86)
else()
  set(image_arch x64)
endif()

# dravelin.exe against every point of its form; the resources must also be
# the committed manifest and icon, byte for byte.
add_test(NAME image.check
         COMMAND ${PYTHON} ${IMAGE_TESTS}/check_image.py $<TARGET_FILE:dravelin>
                 --arch ${image_arch}
                 --map $<TARGET_FILE_DIR:dravelin>/dravelin.map
                 --ico ${PROJECT_SOURCE_DIR}/src/dravelin.ico
                 --manifest ${PROJECT_SOURCE_DIR}/src/dravelin.manifest)

# Configuring refuses a toolchain that would link a default manifest.
add_test(NAME image.default_manifest_guard
         COMMAND ${PYTHON} ${IMAGE_TESTS}/default_manifest_guard.py
                 --cmake ${CMAKE_COMMAND} --source ${PROJECT_SOURCE_DIR}
                 --toolchain ${CMAKE_TOOLCHAIN_FILE} --generator ${CMAKE_GENERATOR}
                 --cc ${CMAKE_C_COMPILER})
set_tests_properties(image.default_manifest_guard PROPERTIES TIMEOUT 120)

set_tests_properties(image.check image.default_manifest_guard PROPERTIES LABELS image)

# Once, with the product's build:
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The committed icon is what its generator draws.
  add_test(NAME image.icon.generate
           COMMAND ${PYTHON} ${PROJECT_SOURCE_DIR}/tools/make_icon.py
                   ${CMAKE_CURRENT_BINARY_DIR}/image/dravelin.ico)
  add_test(NAME image.icon.matches
           COMMAND ${CMAKE_COMMAND} -E compare_files
                   ${CMAKE_CURRENT_BINARY_DIR}/image/dravelin.ico ${PROJECT_SOURCE_DIR}/src/dravelin.ico)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/image)
  set_tests_properties(image.icon.generate PROPERTIES FIXTURES_SETUP generated_icon)
  set_tests_properties(image.icon.matches PROPERTIES FIXTURES_REQUIRED generated_icon)
  set_tests_properties(image.icon.generate image.icon.matches PROPERTIES LABELS image)

  # The product, built twice from scratch in two other folders, is the same
  # bytes both times.
  add_test(NAME image.reproducible
           COMMAND ${PYTHON} ${IMAGE_TESTS}/reproducible.py
                   --cmake ${CMAKE_COMMAND} --source ${PROJECT_SOURCE_DIR}
                   --toolchain ${CMAKE_TOOLCHAIN_FILE} --build-type ${CMAKE_BUILD_TYPE}
                   --generator ${CMAKE_GENERATOR})
  set_tests_properties(image.reproducible PROPERTIES TIMEOUT 900 LABELS "image;reproducible")
endif()
