# What a release is made of: the version both programs print, the files an
# installation lays out on a Linux desktop (programs, menu entry, icons,
# AppStream metadata, manual page, licence, changelog) and the Debian
# package CPack makes of them (`make package`). Included from the top-level
# CMakeLists.txt once the targets exist. The data files live in packaging/.

set(PW_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The version: one generated header, read by core/base/version.cpp only, so a new
# version recompiles one file.
configure_file(${PW_PACKAGING_DIR}/pw_version_config.h.in ${PROJECT_BINARY_DIR}/generated/pw_version_config.h @ONLY)
target_include_directories(pw_core PRIVATE ${PROJECT_BINARY_DIR}/generated)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET parcelwise-cli)
  return()
endif()

include(GNUInstallDirs)

# The project's web address: AppStream and Debian want https URLs. The
# domain is a placeholder until the project has a site; every URL below is
# made from it. The screenshot is the README's, at its path in the tree.
set(PW_WEB_DOMAIN "parcelwise.github.io" CACHE STRING "Domain of the project's web site")
set(PW_HOMEPAGE "https://${PW_WEB_DOMAIN}/")
set(PW_SCREENSHOT_URL "https://${PW_WEB_DOMAIN}/docs/screenshot.png")
# The AppStream id, also the name of the desktop entry, the metadata and the
# icon; it must never change once released.
set(PW_APP_ID "io.github.parcelwise.Parcelwise")
set(PW_SUMMARY "Split marketplace shipping PDFs into labels and invoices")
set(PW_MAINTAINER "Parcelwise developers <maintainers@${PW_WEB_DOMAIN}>")
# The day this version was released (the AppStream release, the changelog
# and the manual page's footer).
set(PW_RELEASE_DATE "2026-12-15")
execute_process(COMMAND date -u -R -d "${PW_RELEASE_DATE}"
                OUTPUT_VARIABLE PW_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# MuPDF's version from the header of the MuPDF linked in.
find_path(PW_MUPDF_INCLUDE_DIR mupdf/fitz/version.h HINTS ${MUPDF_INCLUDE_DIRS} REQUIRED)
file(STRINGS ${PW_MUPDF_INCLUDE_DIR}/mupdf/fitz/version.h PW_MUPDF_VERSION REGEX "^#define FZ_VERSION \"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" PW_MUPDF_VERSION "${PW_MUPDF_VERSION}")

set(PW_DIST_DIR ${PROJECT_BINARY_DIR}/dist)
set(PW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/parcelwise)
# Directories are made 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(PW_GZIP gzip REQUIRED)

# --- programs and the manual page ---------------------------------------
install(TARGETS parcelwise-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# parcelwise-cli(1), written from the program's own --help texts.
add_custom_command(
  OUTPUT ${PW_DIST_DIR}/parcelwise-cli.1.gz
  COMMAND sh ${PW_PACKAGING_DIR}/make-manpage.sh $<TARGET_FILE:parcelwise-cli> ${PROJECT_VERSION}
          ${PW_RELEASE_DATE} ${PW_SUMMARY} ${PW_DIST_DIR}/parcelwise-cli.1
  COMMAND ${PW_GZIP} -9nf ${PW_DIST_DIR}/parcelwise-cli.1
  DEPENDS parcelwise-cli ${PW_PACKAGING_DIR}/make-manpage.sh
  COMMENT "Writing the parcelwise-cli manual page"
  VERBATIM)
add_custom_target(pw_manpage ALL DEPENDS ${PW_DIST_DIR}/parcelwise-cli.1.gz)
install(FILES ${PW_DIST_DIR}/parcelwise-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- documentation: copyright, changelog, README --------------------------
# The copyright file in Debian's machine-readable format, with the licence
# text from LICENSE (lines indented, blank lines as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE PW_LICENSE_TEXT)
string(REGEX REPLACE "\n$" "" PW_LICENSE_TEXT "${PW_LICENSE_TEXT}")
string(REPLACE "\n" "\n " PW_LICENSE_TEXT " ${PW_LICENSE_TEXT}")
string(REGEX REPLACE "(^|\n) (\n|$)" "\\1 .\\2" PW_LICENSE_TEXT "${PW_LICENSE_TEXT}")
string(REGEX REPLACE "(^|\n) (\n|$)" "\\1 .\\2" PW_LICENSE_TEXT "${PW_LICENSE_TEXT}")
file(READ ${PW_PACKAGING_DIR}/copyright.in PW_COPYRIGHT_HEAD)
string(CONFIGURE "${PW_COPYRIGHT_HEAD}" PW_COPYRIGHT_HEAD @ONLY)
file(CONFIGURE OUTPUT ${PW_DIST_DIR}/copyright CONTENT "${PW_COPYRIGHT_HEAD}${PW_LICENSE_TEXT}\n" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PW_PACKAGING_DIR}/copyright.in)
install(FILES ${PW_DIST_DIR}/copyright ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PW_DOC_DIR})
# MuPDF's own statements, which its static copy inside the programs carries:
# debian/copyright of the source package it was built from, which
# tools/build-mupdf.sh keeps in its prefix.
set(PW_MUPDF_COPYRIGHT ${MUPDF_COPYRIGHT} CACHE FILEPATH
    "Copyright statements of the MuPDF linked in, installed as copyright.MuPDF")
if(EXISTS ${PW_MUPDF_COPYRIGHT})
  install(FILES ${PW_MUPDF_COPYRIGHT} DESTINATION ${PW_DOC_DIR} RENAME copyright.MuPDF)
else()
  message(WARNING "${PW_MUPDF_COPYRIGHT} not found: the installation will lack MuPDF's copyright statements")
endif()

configure_file(${PW_PACKAGING_DIR}/changelog.in ${PW_DIST_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PW_DIST_DIR}/changelog.gz
  COMMAND ${PW_GZIP} -9nkf ${PW_DIST_DIR}/changelog
  DEPENDS ${PW_DIST_DIR}/changelog
  VERBATIM)
add_custom_target(pw_changelog ALL DEPENDS ${PW_DIST_DIR}/changelog.gz)
install(FILES ${PW_DIST_DIR}/changelog.gz DESTINATION ${PW_DOC_DIR})

set(PW_PACKAGE_INPUTS parcelwise-cli pw_manpage pw_changelog)

# --- the desktop program: menu entry, icons, AppStream metadata -----------
if(TARGET parcelwise)
  install(TARGETS parcelwise RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The window's page is short and written by hand: the program has one
  # option, and its controls are described in the README.
  configure_file(${PW_PACKAGING_DIR}/parcelwise.1.in ${PW_DIST_DIR}/parcelwise.1 @ONLY)
  add_custom_command(
    OUTPUT ${PW_DIST_DIR}/parcelwise.1.gz
    COMMAND ${PW_GZIP} -9nkf ${PW_DIST_DIR}/parcelwise.1
    DEPENDS ${PW_DIST_DIR}/parcelwise.1
    VERBATIM)
  add_custom_target(pw_window_manpage ALL DEPENDS ${PW_DIST_DIR}/parcelwise.1.gz)
  install(FILES ${PW_DIST_DIR}/parcelwise.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  configure_file(${PW_PACKAGING_DIR}/parcelwise.desktop.in ${PW_DIST_DIR}/${PW_APP_ID}.desktop @ONLY)
  install(FILES ${PW_DIST_DIR}/${PW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${PW_PACKAGING_DIR}/parcelwise.metainfo.xml.in ${PW_DIST_DIR}/${PW_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PW_DIST_DIR}/${PW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon is drawn once, as SVG; the fixed sizes are rendered from it.
  set(PW_ICON_SVG ${PW_PACKAGING_DIR}/parcelwise.svg)
  install(FILES ${PW_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${PW_APP_ID}.svg)
  find_program(PW_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin
  set(PW_ICON_PNGS)
  foreach(size 16 32 48 64 128 256)
    set(png ${PW_DIST_DIR}/icons/${size}x${size}/${PW_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PW_DIST_DIR}/icons/${size}x${size}
      COMMAND ${PW_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${PW_ICON_SVG}
      DEPENDS ${PW_ICON_SVG}
      VERBATIM)
    list(APPEND PW_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(pw_icons ALL DEPENDS ${PW_ICON_PNGS})

  list(APPEND PW_PACKAGE_INPUTS parcelwise pw_icons pw_window_manpage)
endif()

# Everything the installation needs built, and nothing else: `make package`
# builds this instead of every test and benchmark.
add_custom_target(pw_package_inputs DEPENDS ${PW_PACKAGE_INPUTS})

# --- the Debian package -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME parcelwise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Parcelwise developers")
set(CPACK_PACKAGE_CONTACT ${PW_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PW_SUMMARY})
# Lines of at most 80 characters; CPack indents them for the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Marketplaces hand sellers PDFs in which every page holds a shipping label\n"
  "and a tax invoice. Parcelwise finds the boundary on every page, shows each\n"
  "cut in a preview where a wrong one is dragged into place, writes the halves\n"
  "as a labels PDF and an invoices PDF (4x6 in, A4, A5 or Letter pages, turned\n"
  "or tiled with cut guides) and prints them to thermal and office printers.\n"
  "\n"
  "The package holds the desktop program, parcelwise, and parcelwise-cli,\n"
  "which runs the same engine from scripts and servers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PW_HOMEPAGE})
# gzip: the two programs each carry MuPDF's fonts (about 40 MB); xz would
# make the package a quarter smaller but take a minute and a half longer.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# Run-time libraries come from dpkg-shlibdeps. It sees every library the
# programs link, and on Debian 12 the X11 platform plugin (libqxcb.so) lives
# in libqt6gui6, which the programs link, so nothing is named by hand.
# qt6-qpa-plugins holds only the VNC and TUIO plugins. Qt's Wayland plugin
# is loaded at run time, so no linking shows it: it is recommended, and
# without it Qt draws through XWayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Refuses to package anything but a Release build (read by cpack when it runs).
set(PW_PACKAGE_BUILD_TYPE ${CMAKE_BUILD_TYPE})
configure_file(${PW_PACKAGING_DIR}/cpack_project_config.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
