# HEXFLASH_BUILD_TESTS and HEXFLASH_BUILD_BENCH. Left unset, each is ON only
# when this is the top-level project and its package (GoogleTest, Google
# Benchmark) is found, so a packager's plain configure builds the tool. Set
# to ON, a missing package fails the configure instead of building no tests.
set(_hexflash_top_level OFF)
if(CMAKE_SOURCE_DIR STREQUAL CMAKE_CURRENT_SOURCE_DIR)
  set(_hexflash_top_level ON)
endif()

macro(hexflash_package_option var package what)
  if(DEFINED ${var})
    message(STATUS "hexflash: ${what} ${${var}} (${var})")
  else()
    set(_hexflash_default OFF)
    set(_hexflash_why "not the top-level project")
    if(_hexflash_top_level)
      find_package(${package} QUIET)
      if(${package}_FOUND)
        set(_hexflash_default ON)
        set(_hexflash_why "${package} found")
      else()
        set(_hexflash_why "${package} not found")
      endif()
    endif()
    option(${var} "Build the ${what}" ${_hexflash_default})
    message(STATUS "hexflash: ${what} ${_hexflash_default} by default (${_hexflash_why}); "
                   "-D${var}=ON requires them")
  endif()
endmacro()

hexflash_package_option(HEXFLASH_BUILD_TESTS GTest tests)
hexflash_package_option(HEXFLASH_BUILD_BENCH benchmark benchmarks)
