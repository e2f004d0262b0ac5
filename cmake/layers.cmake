# The tool's code as one static library per folder, in layers that only
# point down:
#
#   hexflash_base    base/             console and stderr diagnostics
#   hexflash_image   image/            -> base
#   hexflash_link    link/, adapters/  -> base
#   hexflash_loader  loader/           -> base, image, link
#   hexflash_driver  driver/           -> base, image, link, loader
#
# A library sees a folder only through the libraries it links: each one puts
# on the include path a root of its own (build/layers/NAME) that holds a link
# to its own folder and nothing else. So an upward #include, say of
# "driver/usage.h" from image/, is "No such file or directory" at compile
# time, and an arrow exists only where a target_link_libraries line says so.
# Lower libraries are linked PRIVATE unless a public header of the library
# includes one of theirs (then PUBLIC, so its users can compile it).
#
# hexflash_core bundles all five, with the source root on the include path,
# for the programs and the tests above the layers.

set(HEXFLASH_LAYER_LIBRARIES)

# hexflash_layer(NAME FOLDER [SUBFOLDER...] [PUBLIC lib...] [PRIVATE lib...])
# FOLDER's *.cpp and its SUBFOLDERs' (platform files chosen by
# hexflash_platform_sources), linked to the lower libraries named.
function(hexflash_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "SUBFOLDERS;PUBLIC;PRIVATE")
  set(globs ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(sub ${layer_SUBFOLDERS})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/${folder}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  # main.cpp belongs to the hexflash program itself.
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/driver/main.cpp)
  hexflash_platform_sources(sources ${sources})
  add_library(${name} STATIC ${sources})

  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${layer_PUBLIC} PRIVATE ${layer_PRIVATE})

  set(HEXFLASH_LAYER_LIBRARIES ${HEXFLASH_LAYER_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

hexflash_layer(hexflash_base base)
hexflash_layer(hexflash_image image PRIVATE hexflash_base)
# link/diagnostics.h builds on base/diagnostics.h.
hexflash_layer(hexflash_link link SUBFOLDERS adapters PUBLIC hexflash_base)
if(NOT WIN32)
  target_link_libraries(hexflash_link PRIVATE ${CMAKE_DL_LIBS})
else()
  # The COM ports' names and USB devices (SetupAPI and the configuration manager).
  target_link_libraries(hexflash_link PRIVATE setupapi cfgmgr32)
endif()
# loader/loader_commands.h takes a ProgramImage.
hexflash_layer(hexflash_loader loader PUBLIC hexflash_image PRIVATE hexflash_link hexflash_base)
# driver/program_target.h and run_log.h take a ProgramImage.
hexflash_layer(hexflash_driver driver PUBLIC hexflash_image
               PRIVATE hexflash_loader hexflash_link hexflash_base)
target_compile_definitions(hexflash_driver PRIVATE HEXFLASH_VERSION="${PROJECT_VERSION}")

add_library(hexflash_core INTERFACE)
target_include_directories(hexflash_core INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(hexflash_core INTERFACE HEXFLASH_VERSION="${PROJECT_VERSION}")
target_link_libraries(hexflash_core INTERFACE
  hexflash_driver hexflash_loader hexflash_link hexflash_image hexflash_base)
