# The libraries the build needs, looked for as the build itself looks for
# them; tools/install_deps.sh runs the same search (tools/deps) before any
# build, so headers outside /usr/include count when CMake finds them (for
# example through BOOST_ROOT, GTest_ROOT or CMAKE_PREFIX_PATH).
#
# Sets KELTAR_MISSING: one "Debian package|what it provides" entry for each
# library that was not found. Tests and benchmarks are looked for only when
# KELTAR_TESTS or KELTAR_BENCH asks for them.
set(KELTAR_MISSING "")

# Boost.Math, headers only: the fast Bessel functions K0 and K1.
find_package(Boost 1.71 QUIET)
if(Boost_FOUND)
  find_path(KELTAR_BOOST_MATH_INCLUDE_DIR boost/math/special_functions/bessel.hpp
            HINTS ${Boost_INCLUDE_DIRS})
endif()
if(NOT Boost_FOUND OR NOT KELTAR_BOOST_MATH_INCLUDE_DIR)
  list(APPEND KELTAR_MISSING "libboost-dev|Boost headers 1.71 or later (Boost.Math: Bessel functions)")
endif()

if(KELTAR_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND KELTAR_MISSING "libgtest-dev|GoogleTest, for the tests")
  endif()
endif()

if(KELTAR_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND KELTAR_MISSING "libbenchmark-dev|Google Benchmark, for bench/")
  endif()
endif()
