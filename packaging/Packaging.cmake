# What a Debian system expects of an installed desktop program beyond its
# binaries (manual pages, AppStream metadata, a copyright file), and the
# settings with which `cpack -G DEB` makes a package of it all;
# scripts/package.sh runs it. The binaries, the help guide, the menu entry and
# the icons have their install rules beside their targets.

set(QIV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QIV_APPSTREAM_ID io.github.qivcolor.QivColor)
set(QIV_METAINFO ${QIV_PACKAGING_DIR}/${QIV_APPSTREAM_ID}.metainfo.xml)
set(QIV_DESKTOP_FILE ${PROJECT_SOURCE_DIR}/resources/qivcolor.desktop)

# Manual pages go compressed, without a time stamp, as Debian keeps them.
set(QIV_MAN_PAGES qivcolor.1 qivcolor-apply.1)
set(QIV_PACKED_MAN_PAGES)
foreach(page ${QIV_MAN_PAGES})
    set(source ${QIV_PACKAGING_DIR}/man/${page})
    set(packed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND gzip -9 -n -c ${source} > ${packed}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${page}")
    list(APPEND QIV_PACKED_MAN_PAGES ${packed})
endforeach()
add_custom_target(qiv_man_pages ALL DEPENDS ${QIV_PACKED_MAN_PAGES})
install(FILES ${QIV_PACKED_MAN_PAGES} DESTINATION share/man/man1)

install(FILES ${QIV_METAINFO} DESTINATION share/metainfo)
install(FILES ${QIV_PACKAGING_DIR}/copyright DESTINATION share/doc/qivcolor)

# The package's revision of this version: 1 for the first package of each
# release. The changelog's newest entry must name both.
set(QIV_DEBIAN_REVISION 1)
set(QIV_DEBIAN_VERSION ${PROJECT_VERSION}-${QIV_DEBIAN_REVISION})
set(QIV_DEBIAN_CHANGELOG ${QIV_PACKAGING_DIR}/changelog.Debian)
set(QIV_PACKED_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${QIV_PACKED_CHANGELOG}
    COMMAND gzip -9 -n -c ${QIV_DEBIAN_CHANGELOG} > ${QIV_PACKED_CHANGELOG}
    DEPENDS ${QIV_DEBIAN_CHANGELOG}
    COMMENT "Compressing the Debian changelog")
add_custom_target(qiv_debian_changelog ALL DEPENDS ${QIV_PACKED_CHANGELOG})
install(FILES ${QIV_PACKED_CHANGELOG} DESTINATION share/doc/qivcolor)
# What lintian warns of that does not apply to this package, each with its
# reason.
install(FILES ${QIV_PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides
    RENAME qivcolor)

if(QIV_BUILD_TESTS)
    # The manual page of qivcolor-apply names exactly the options its --help
    # names.
    add_test(NAME packaging.man_page_options
        COMMAND sh ${QIV_PACKAGING_DIR}/check-man-options.sh
                $<TARGET_FILE:qivcolor-apply> ${QIV_PACKAGING_DIR}/man/qivcolor-apply.1)
    # Both pages format without a warning from groff.
    add_test(NAME packaging.man_pages_format
        COMMAND sh ${QIV_PACKAGING_DIR}/check-man-format.sh
                ${QIV_PACKAGING_DIR}/man/qivcolor.1 ${QIV_PACKAGING_DIR}/man/qivcolor-apply.1)
    # The menu entry and the AppStream metadata pass their validators, and the
    # metadata's newest release is this version. The validators come from
    # scripts/setup.sh.
    add_test(NAME packaging.desktop_metadata
        COMMAND sh ${QIV_PACKAGING_DIR}/check-metadata.sh
                ${QIV_DESKTOP_FILE} ${QIV_METAINFO} ${PROJECT_VERSION})
    # The Debian changelog's newest entry is this version and revision.
    add_test(NAME packaging.debian_changelog
        COMMAND sh ${QIV_PACKAGING_DIR}/check-changelog.sh
                ${QIV_DEBIAN_CHANGELOG} ${QIV_DEBIAN_VERSION})
    # The menu entry offers Qiv Color for every file type its Open dialog reads.
    if(TARGET qivgui_tests)
        target_compile_definitions(qivgui_tests PRIVATE QIV_DESKTOP_FILE="${QIV_DESKTOP_FILE}")
    endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qivcolor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QIV_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "The Qiv Color developers")
set(CPACK_PACKAGE_CONTACT "The Qiv Color developers <maintainers@qivcolor.invalid>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "correct the colours of photographs by example colours")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Qiv Color is a desktop program for correcting the colours of photographs.
You mark colours in a picture by dragging rectangles over it and say what
each one must become, picked from any open picture or typed in a colour
editor that works in nine colour spaces; Qiv Color fits a smooth transform
of the whole RGB cube through those colours and renders a recoloured copy.

Levels and gamma with histograms, colour definitions that carry a
correction from one picture to the next, and a command-line tool,
qivcolor-apply, that applies a definition to a whole series of pictures and
exports it as a 3D LUT or a Hald picture, come with it. It opens and saves
JPEG, PNG, TIFF and BMP pictures.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/qivcolor/qivcolor")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds every library the binaries link. Qt's platform plugins
# are loaded at run time, so no link names them: without them the program
# cannot open a window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
include(CPack)
