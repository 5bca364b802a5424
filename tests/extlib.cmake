# The user library of the external-function tests, built as a shared library
# next to the test programs. Included from tests/CMakeLists.txt; attaches
# itself to test_control once every test program is defined, so where the
# include stands does not matter.
add_library(keltar_test_extlib SHARED ${CMAKE_CURRENT_LIST_DIR}/data/extlib/extlib.cpp)
set_target_properties(keltar_test_extlib PROPERTIES OUTPUT_NAME keltar_test_extlib)
# A library with an unresolved reference, linked for lazy binding whatever
# the toolchain's default.
add_library(keltar_test_extlib_unresolved SHARED
  ${CMAKE_CURRENT_LIST_DIR}/data/extlib/unresolved.cpp)
target_link_options(keltar_test_extlib_unresolved PRIVATE -Wl,-z,lazy)

function(keltar_attach_test_extlib)
  foreach(t test_control test_e2e)
    if(TARGET ${t})
      add_dependencies(${t} keltar_test_extlib keltar_test_extlib_unresolved)
      target_compile_definitions(${t} PRIVATE
        KELTAR_TEST_EXTLIB="$<TARGET_FILE:keltar_test_extlib>"
        KELTAR_TEST_EXTLIB_UNRESOLVED="$<TARGET_FILE:keltar_test_extlib_unresolved>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL keltar_attach_test_extlib)

# A library the end-to-end tests preload into the program to hold it still
# just after it has started gzip. Plain C, never built with the sanitizers:
# the children that inherit it (gzip, a shell) have no sanitizer runtime.
add_library(keltar_test_spawn_hold SHARED ${CMAKE_CURRENT_LIST_DIR}/data/spawnhold/spawn_hold.c)
set_target_properties(keltar_test_spawn_hold PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS ""
  C_VISIBILITY_PRESET default)
target_link_libraries(keltar_test_spawn_hold PRIVATE ${CMAKE_DL_LIBS})

function(keltar_attach_spawn_hold)
  if(TARGET test_e2e)
    add_dependencies(test_e2e keltar_test_spawn_hold)
    target_compile_definitions(test_e2e PRIVATE
      KELTAR_TEST_SPAWN_HOLD="$<TARGET_FILE:keltar_test_spawn_hold>")
  endif()
endfunction()
cmake_language(DEFER CALL keltar_attach_spawn_hold)
