# What the packages hold beside the programs, and the packages themselves,
# made by CPack from the install rules (tools/package runs it):
#
#   Linux    lumbra_VERSION_ARCH.deb: lumbra, the module and the desktop
#            library under lib/lumbra, the GIMP plug-in in GIMP's plug-in
#            folder, the manual page and the bash completion (both written
#            at build time from lumbra --help-all), the README and the
#            copyright file.
#   Windows  LumbraColor-VERSION-win32.zip: LumbraColor.8BE, a README for
#            Windows users, the license and the notices of the runtime
#            compiled into the DLL.
#
# Both take their version from project() alone.

set(LUMBRA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Lumbra Color developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reduce an image to at most 256 colors and write an 8-bit BMP")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(windows_files ${CMAKE_BINARY_DIR}/windows-package)
    # Text files with the line ends Windows programs expect.
    configure_file(${LUMBRA_PACKAGING_DIR}/windows/README.txt.in ${windows_files}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${windows_files}/LICENSE.txt
                   @ONLY NEWLINE_STYLE CRLF)
    configure_file(${LUMBRA_PACKAGING_DIR}/windows/THIRD-PARTY-NOTICES.txt
                   ${windows_files}/THIRD-PARTY-NOTICES.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES $<TARGET_FILE:module> DESTINATION .)
    install(FILES ${windows_files}/README.txt ${windows_files}/LICENSE.txt
                  ${windows_files}/THIRD-PARTY-NOTICES.txt DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME LumbraColor)
    set(CPACK_PACKAGE_FILE_NAME LumbraColor-${PROJECT_VERSION}-win32)
    # The zip holds one folder of that name.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    include(CPack)
    return()
endif()

# The manual page and the bash completion, from the help lumbra prints, so
# that neither can drift from the option table.
find_program(LUMBRA_HELP2MAN help2man)
find_program(LUMBRA_PACKAGING_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(LUMBRA_DOC_DIR share/doc/lumbra)
set(generated_docs ${CMAKE_BINARY_DIR}/share)
set(manual ${generated_docs}/man/man1/lumbra.1)
set(completion ${generated_docs}/bash-completion/completions/lumbra)

# Where bash-completion loads completions from, under its prefix.
pkg_get_variable(BASH_COMPLETION_PREFIX bash-completion prefix)
pkg_get_variable(BASH_COMPLETION_DIR bash-completion completionsdir)
if(BASH_COMPLETION_PREFIX AND BASH_COMPLETION_DIR)
    file(RELATIVE_PATH LUMBRA_COMPLETION_DIR ${BASH_COMPLETION_PREFIX} ${BASH_COMPLETION_DIR})
else()
    set(LUMBRA_COMPLETION_DIR share/bash-completion/completions)
endif()

if(LUMBRA_HELP2MAN AND LUMBRA_PACKAGING_PYTHON)
    # The paths the manual names are those of this installation.
    set(LUMBRA_INSTALLED_MODULE ${CMAKE_INSTALL_PREFIX}/${LUMBRA_MODULE_DIR}/${MODULE_FILE_NAME})
    set(LUMBRA_INSTALLED_DOC_DIR ${CMAKE_INSTALL_PREFIX}/${LUMBRA_DOC_DIR})
    configure_file(${LUMBRA_PACKAGING_DIR}/debian/lumbra.h2m.in ${CMAKE_BINARY_DIR}/lumbra.h2m
                   @ONLY)
    add_custom_command(
        OUTPUT ${manual}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_docs}/man/man1
        COMMAND ${LUMBRA_HELP2MAN} --no-info --section=1 "--manual=User Commands"
                "--source=Lumbra Color ${PROJECT_VERSION}" --help-option=--help-all
                --version-option=--version --include=${CMAKE_BINARY_DIR}/lumbra.h2m
                --output=${manual}
                "${LUMBRA_PACKAGING_PYTHON} ${LUMBRA_PACKAGING_DIR}/debian/manual-help $<TARGET_FILE:lumbra>"
        COMMAND gzip -9nf ${manual}
        DEPENDS lumbra ${LUMBRA_PACKAGING_DIR}/debian/manual-help
                ${CMAKE_BINARY_DIR}/lumbra.h2m
        COMMENT "Writing the manual page lumbra(1) from lumbra --help-all"
        VERBATIM)
    add_custom_target(lumbra_manual ALL DEPENDS ${manual}.gz)
    install(FILES ${manual}.gz DESTINATION share/man/man1)
else()
    message(STATUS "help2man not found: no manual page (tools/install-deps package)")
endif()

if(LUMBRA_PACKAGING_PYTHON)
    add_custom_command(
        OUTPUT ${completion}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_docs}/bash-completion/completions
        COMMAND ${LUMBRA_PACKAGING_PYTHON} ${LUMBRA_PACKAGING_DIR}/debian/make-completion
                $<TARGET_FILE:lumbra> ${completion}
        DEPENDS lumbra ${LUMBRA_PACKAGING_DIR}/debian/make-completion
        COMMENT "Writing lumbra's bash completion from lumbra --help-all"
        VERBATIM)
    add_custom_target(lumbra_completion ALL DEPENDS ${completion})
    install(FILES ${completion} DESTINATION ${LUMBRA_COMPLETION_DIR})
endif()

# The copyright file in Debian's machine-readable form, with the license's
# text from LICENSE (each line indented, blank lines as " .").
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " LICENSE_PARAGRAPH " ${license_text}")
configure_file(${LUMBRA_PACKAGING_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/copyright
        DESTINATION ${LUMBRA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbra)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A placeholder address until the project has one of its own.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumbra Color developers <lumbra-color@example.invalid>")
# The summary above is the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumbra Color reduces a 24-bit RGB image to a palette of at most 256 colors
in a perceptual color space (CIE L*a*b* cells split into boxes by
variance) and writes an uncompressed 8-bit BMP.
.
This package holds the command-line program lumbra, which reads PNG,
JPEG, TIFF, WebP, GIF and the other formats of libvips, the export module
it loads, and an export plug-in for GIMP 2.10 (Lumbra Color BMP) that
runs the same module.")
set(CPACK_DEBIAN_PACKAGE_ENHANCES gimp)
# Depends from the libraries the programs link, as dpkg-shlibdeps finds
# them; the desktop library is the package's own (the folder is relative to
# the package's root, where dpkg-shlibdeps runs).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${LUMBRA_MODULE_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
