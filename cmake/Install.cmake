# Install rules and the Debian package. `cmake --install` honours DESTDIR and
# the prefix; CPack's DEB generator packs the same files under /usr.
#
# The manual pages and the theme icons are generated at build time: the pages
# from the programs' own --help and --version (help2man) and a hand-written
# include file each, so they cannot drift from the options; the icons by
# generate-images, from the same drawing as the window's icon. The target
# install-files builds everything that is installed and nothing else (the
# Makefile's install and package targets use it).
include(GNUInstallDirs)

set(QUORLIX_MAINTAINER "The Quorlix developers <developers@quorlix.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(dist ${CMAKE_BINARY_DIR}/dist)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/quorlix)  # Debian: named after the package
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# `make install` in a build tree installs what is built; install-files builds it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(generated)

# Icons for the hicolor theme at the sizes desktops ask for.
foreach(size 16 22 24 32 48 64 128 256)
  set(dir ${dist}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${dir}/quorlix.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND generate-images --icon ${size} ${dir}/quorlix.png
    DEPENDS generate-images
    COMMENT "Icon ${size}x${size}" VERBATIM)
  list(APPEND generated ${dir}/quorlix.png)
endforeach()

# Manual pages (packaging/man-page.sh), in English and, from the programs'
# German --help, in German.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
  set(quorlix_commands flash ports records station)
  set(gateway-sim_commands)
  foreach(page quorlix gateway-sim quorlix.de gateway-sim.de)
    string(REGEX REPLACE "\\..*" "" program ${page})
    if(page MATCHES "\\.de$")
      set(lang --lang de)
      set(dir ${dist}/man/de)
    else()
      set(lang)
      set(dir ${dist}/man)
    endif()
    add_custom_command(OUTPUT ${dir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND sh ${packaging}/man-page.sh ${lang} ${dir}/${program}.1.gz ${packaging}/${page}.h2m
              $<TARGET_FILE:${program}> ${${program}_commands}
      DEPENDS ${program} ${packaging}/${page}.h2m ${packaging}/man-page.sh ${packaging}/man-help.sh
      COMMENT "Manual page ${page}(1)" VERBATIM)
    list(APPEND generated ${dir}/${program}.1.gz)
  endforeach()
  install(FILES ${dist}/man/quorlix.1.gz ${dist}/man/gateway-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${dist}/man/de/quorlix.1.gz ${dist}/man/de/gateway-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
else()
  message(WARNING "help2man or gzip not found: no manual pages (install help2man)")
endif()

# The licence as a Debian copyright file (machine-readable format), made from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n" "" terms "${license}")
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(CONFIGURE OUTPUT ${dist}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)

# A native package's changelog; its one entry is this version. The date
# follows SOURCE_DATE_EPOCH where it is set.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${dist}/changelog CONTENT
"quorlix (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${QUORLIX_MAINTAINER}  ${changelog_date}
")
if(GZIP)
  add_custom_command(OUTPUT ${dist}/changelog.gz
    COMMAND ${GZIP} -9nc ${dist}/changelog > ${dist}/changelog.gz
    DEPENDS ${dist}/changelog VERBATIM)
  list(APPEND generated ${dist}/changelog.gz)
  install(FILES ${dist}/changelog.gz DESTINATION ${docdir})
endif()

add_custom_target(quorlix-data ALL DEPENDS ${generated})
add_custom_target(install-files DEPENDS quorlix gateway-sim quorlix-data)

install(TARGETS quorlix gateway-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and the package) also drops the compiler's
# version notes, as Debian's own packaging does.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program quorlix gateway-sim)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()
install(FILES ${packaging}/quorlix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${dist}/icons DESTINATION ${CMAKE_INSTALL_DATADIR})
install(FILES ${packaging}/completions/quorlix ${packaging}/completions/gateway-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${dist}/copyright DESTINATION ${docdir})

# The Debian package: quorlix_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorlix developers")
set(CPACK_PACKAGE_CONTACT ${QUORLIX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware flasher for LON gateways over RS232 (3964R)")
set(CPACK_PACKAGE_DESCRIPTION
"Quorlix writes new firmware into a LON gateway (an M16C microcontroller with
128 KiB of flash) over a serial line, speaking the 3964R procedure. The
firmware images for both controller variants are built in.
.
It has a Qt window for the workbench and a command line (quorlix flash) that
flashes several gateways at once on a production bench, without a display.
gateway-sim, a simulated gateway on a pseudo-terminal with line pacing and
fault injection, is included for trying it out without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The records store: Qt SQL's SQLite driver is a plugin that the shared
# library dependencies cannot see, so it is named; the PostgreSQL driver is
# needed only for a shared store (--records postgresql://...).
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6sql6-sqlite)
# The completion scripts work without it, but only bash-completion loads them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
