# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package on Linux, a zip from the Windows build.
include(GNUInstallDirs)

set(HEXFLASH_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule goes, relative to the install prefix")
set(HEXFLASH_PACKAGE_CONTACT "hexflash maintainers <maintainers@users.noreply.c-seed-8a1d96b6.example>"
    CACHE STRING "The packages' maintainer, as NAME <ADDRESS>")

# The programs this build has (hexflash-sim is POSIX only).
set(HEXFLASH_PROGRAMS)
foreach(program hexflash hexflash-sim hexflash-gang)
  if(TARGET ${program})
    list(APPEND HEXFLASH_PROGRAMS ${program})
  endif()
endforeach()

find_program(HEXFLASH_GZIP gzip)
find_program(HEXFLASH_GROFF groff)
if(WIN32 AND NOT HEXFLASH_GROFF)
  message(WARNING "hexflash: no groff, so the man pages are not rendered for the zip")
endif()

# man/NAME.1 gets the version from project() in build/man/NAME.1 (linted by
# the tests); each page whose program is built is installed: gzipped on
# Linux, rendered to plain text for Windows.
set(HEXFLASH_DOC_OUTPUTS)
file(GLOB HEXFLASH_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
foreach(source ${HEXFLASH_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  get_filename_component(program ${source} NAME_WE)
  set(configured ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${source} ${configured} @ONLY)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(WIN32)
    if(HEXFLASH_GROFF)
      # Plain ASCII with no overstrikes, for any Windows text viewer.
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${program}.txt
        COMMAND ${HEXFLASH_GROFF} -man -Tascii -P-c -P-b -P-u ${configured}
                > ${CMAKE_BINARY_DIR}/man/${program}.txt
        DEPENDS ${configured} VERBATIM)
      list(APPEND HEXFLASH_DOC_OUTPUTS ${CMAKE_BINARY_DIR}/man/${program}.txt)
      install(FILES ${CMAKE_BINARY_DIR}/man/${program}.txt DESTINATION .)
    endif()
  elseif(HEXFLASH_GZIP)
    add_custom_command(OUTPUT ${configured}.gz
      COMMAND ${HEXFLASH_GZIP} -9nc ${configured} > ${configured}.gz
      DEPENDS ${configured} VERBATIM)
    list(APPEND HEXFLASH_DOC_OUTPUTS ${configured}.gz)
    install(FILES ${configured}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${configured} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

if(WIN32)
  # Everything at the top of the zip, beside hexflash.exe. The stand-in
  # ftd2xx.dll is never installed: beside the exe it would be loaded in place
  # of the vendor's driver.
  install(TARGETS ${HEXFLASH_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/README-win64.md DESTINATION . RENAME README.md)
  # .txt: what a Windows user's editor opens on a double click.
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS ${HEXFLASH_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/60-hexflash.rules DESTINATION ${HEXFLASH_UDEV_RULES_DIR})
  # bash-completion loads completions/NAME when NAME is first completed: one
  # script, under each program's name.
  foreach(program ${HEXFLASH_PROGRAMS})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/hexflash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  endforeach()
  # The package's own README speaks of where things are installed; the
  # licence is in the copyright file, as Debian has it.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/examples/README.md ${CMAKE_SOURCE_DIR}/examples/blink.hex
                ${CMAKE_SOURCE_DIR}/examples/large.hex
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  if(HEXFLASH_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
      COMMAND ${HEXFLASH_GZIP} -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
              > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
    list(APPEND HEXFLASH_DOC_OUTPUTS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()
add_custom_target(hexflash_docs ALL DEPENDS ${HEXFLASH_DOC_OUTPUTS})

set(CPACK_PACKAGE_NAME hexflash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the hexflash developers")
set(CPACK_PACKAGE_CONTACT ${HEXFLASH_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program a target board through its resident loader")
# The licence as an SPDX id, and its text, for the generators that carry them.
set(HEXFLASH_LICENSE MIT)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE ${HEXFLASH_LICENSE})
set(CPACK_FREEBSD_PACKAGE_LICENSE ${HEXFLASH_LICENSE})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME hexflash-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
"hexflash writes a program from an Intel HEX file into a target board's
program memory through the board's resident loader, over an FTDI USB-serial
adapter: it finds the board that answers to a one-byte ID (or a child board
behind it), erases, writes, reads back, verifies and starts the new program.
It drives the adapter's tty through termios, or FTDI's D2XX library when
that is installed.

The package also holds hexflash-gang, which programs many boards at once
(one hexflash per adapter) and keeps each one's output, hexflash-sim, which
plays simulated boards on pseudo-terminals for trying the tool without
hardware, and a udev rule that lets the logged-in user open FTDI adapters.")
endif()
include(CPack)
