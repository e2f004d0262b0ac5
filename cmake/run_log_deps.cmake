# What the run log (driver/run_log.cpp) needs: nlohmann-json for the JSON
# line and a SHA-256 from the platform (libmd on POSIX, BCrypt on Windows).

# nlohmann-json is header-only. Only its own folder goes on the include path
# (through a link in the build folder), so a cross build never sees the host's
# other headers.
find_path(HEXFLASH_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT HEXFLASH_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian: nlohmann-json3-dev)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
file(CREATE_LINK ${HEXFLASH_JSON_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann
     SYMBOLIC)
target_include_directories(hexflash_driver SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/json-include)

if(WIN32)
  target_link_libraries(hexflash_driver PRIVATE bcrypt)
else()
  find_path(HEXFLASH_MD_INCLUDE sha2.h)
  find_library(HEXFLASH_MD_LIBRARY md)
  if(NOT HEXFLASH_MD_INCLUDE OR NOT HEXFLASH_MD_LIBRARY)
    message(FATAL_ERROR "libmd not found (Debian: libmd-dev)")
  endif()
  target_include_directories(hexflash_driver SYSTEM PRIVATE ${HEXFLASH_MD_INCLUDE})
  target_link_libraries(hexflash_driver PRIVATE ${HEXFLASH_MD_LIBRARY})
endif()
