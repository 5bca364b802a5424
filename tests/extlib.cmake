# The user library of the external-function tests, built as a shared library
# next to the test programs. Included from tests/CMakeLists.txt; attaches
# itself to test_control once every test program is defined, so where the
# include stands does not matter.
add_library(keltar_test_extlib SHARED ${CMAKE_CURRENT_LIST_DIR}/data/extlib/extlib.cpp)
set_target_properties(keltar_test_extlib PROPERTIES OUTPUT_NAME keltar_test_extlib)

function(keltar_attach_test_extlib)
  foreach(t test_control test_e2e)
    if(TARGET ${t})
      add_dependencies(${t} keltar_test_extlib)
      target_compile_definitions(${t} PRIVATE
        KELTAR_TEST_EXTLIB="$<TARGET_FILE:keltar_test_extlib>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL keltar_attach_test_extlib)
