# Desktop integration and the Debian package: `cmake --install` lays out the
# program with its launcher, icons, AppStream metainfo, man page, bash completion and the
# copyright and changelog a package must carry; `cpack` (run in the build
# folder) wraps the same tree into pegelwart_<version>_<arch>.deb.

include(GNUInstallDirs)

set(PEGELWART_RELEASE_DATE "2026-12-17")
set(PEGELWART_MAINTAINER "Pegelwart maintainers <maintainers@pegelwart.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(PEGELWART_METAINFO_ID "de.larimoor.pegelwart")

set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_bin ${CMAKE_BINARY_DIR}/packaging)
set(pkg_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/pegelwart)

# The version and the date come from here alone.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PEGELWART_MAINTAINER}")
execute_process(COMMAND date -u -R -d "${PEGELWART_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE PEGELWART_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${pkg_src}/pegelwart.metainfo.xml.in ${pkg_bin}/${PEGELWART_METAINFO_ID}.metainfo.xml @ONLY)
configure_file(${pkg_src}/pegelwart.1.in ${pkg_bin}/pegelwart.1 @ONLY)
configure_file(${pkg_src}/changelog.in ${pkg_bin}/changelog @ONLY)

# Debian wants both compressed, with no name or time stamp in the gzip header.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${pkg_bin}/pegelwart.1.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf -k ${pkg_bin}/pegelwart.1
    DEPENDS ${pkg_bin}/pegelwart.1 VERBATIM)
add_custom_command(OUTPUT ${pkg_bin}/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf -k ${pkg_bin}/changelog
    DEPENDS ${pkg_bin}/changelog VERBATIM)
add_custom_target(pegelwart_docs ALL DEPENDS ${pkg_bin}/pegelwart.1.gz ${pkg_bin}/changelog.gz)

install(FILES ${pkg_src}/pegelwart.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${pkg_bin}/${PEGELWART_METAINFO_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${pkg_src}/icons/pegelwart.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${pkg_src}/icons/pegelwart-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME pegelwart.png)
endforeach()
install(FILES ${pkg_bin}/pegelwart.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Completion of the command line's options, loaded by bash-completion on demand.
install(FILES ${pkg_src}/pegelwart.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME pegelwart)
install(FILES ${pkg_src}/copyright ${pkg_bin}/changelog.gz ${CMAKE_SOURCE_DIR}/docs/export.md DESTINATION ${pkg_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pegelwart)
set(CPACK_PACKAGE_VENDOR "Pegelwart maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "meters an Internet line that is charged by volume")
# CPack puts the summary above this and indents the lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pegelwart watches the byte counters of one network adapter, splits the
traffic into connections and prices them under a volume tariff (base fee,
free volume, price per MB, billing day). It shows the running connection,
today and the billing period in its window and in the notification area,
and logs every finished connection to a local SQLite file.

The user interface is German.")
# The linked libraries come from dpkg-shlibdeps; the SQLite driver is a plugin
# Qt loads at run time, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq is opened at run time (the shared household log), so the library
# scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libpq5")
# German standard buttons and date pickers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Files installed as root-owned 0644/0755 whatever the build tree's umask was.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
