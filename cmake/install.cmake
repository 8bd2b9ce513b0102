# Installation, manual pages, shell completion and the Debian package.
#
#   cmake --install BUILD [--prefix PREFIX]   programs, pages and completions
#   cpack -G DEB (in BUILD)                     rpsearch-jtconv_VERSION_ARCH.deb

include(GNUInstallDirs)

set(RP_SOURCE_DIR ${PROJECT_SOURCE_DIR})

install(TARGETS rpsearch jtconv
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${RP_SOURCE_DIR}/man/rpsearch.1 ${RP_SOURCE_DIR}/man/jtconv.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's completion on demand from a file named
# exactly after the command.
set(RP_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Where the bash completion files go, below the prefix")
foreach(program rpsearch jtconv)
  install(FILES ${RP_SOURCE_DIR}/completion/${program}.bash
          DESTINATION ${RP_BASH_COMPLETION_DIR}
          RENAME ${program})
endforeach()

# The Debian package.
set(RP_PACKAGE_MAINTAINER "rpsearch and jtconv maintainers <rpsearch-jtconv@localhost>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

set(CPACK_PACKAGE_NAME rpsearch-jtconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "rpsearch and jtconv maintainers")
set(CPACK_PACKAGE_CONTACT ${RP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "wildcard line search over trees, and a Japanese text converter")
set(CPACK_PACKAGE_DESCRIPTION
"rpsearch prints the lines that satisfy a boolean expression of wildcard
patterns (-and, -or, -not and parentheses). It reads standard input or walks
files and directory trees in sorted order, with file-name filters, skipped
directories and a depth limit.

jtconv converts Japanese text between Shift-JIS, EUC, UTF-8 and ISO-2022-JP.
It judges the encoding of each input, writes chosen line ends, drops blank
lines and breaks long lines, to standard output, into a directory or in
place, and marks what has no place in the output instead of corrupting it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies are computed from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build/" "/bench/corpus/" "__pycache__")

include(CPack)

# Tests of what gets installed: only with the rest of the tests.
if(TARGET rpsearch AND RP_TESTS)
  find_program(RP_BASH bash)
  if(RP_BASH)
    add_test(NAME packaging.man_lint
             COMMAND ${RP_BASH} ${RP_SOURCE_DIR}/tests/packaging/lint_man.sh
                     ${RP_SOURCE_DIR}/man/rpsearch.1 ${RP_SOURCE_DIR}/man/jtconv.1)
    set_tests_properties(packaging.man_lint PROPERTIES SKIP_RETURN_CODE 77)

    add_test(NAME packaging.install
             COMMAND ${RP_BASH} ${RP_SOURCE_DIR}/tests/packaging/check_install.sh
                     ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_BINDIR}
                     ${CMAKE_INSTALL_MANDIR} ${RP_BASH_COMPLETION_DIR})

    add_test(NAME packaging.completion
             COMMAND ${RP_BASH} ${RP_SOURCE_DIR}/tests/packaging/check_completion.sh
                     ${RP_SOURCE_DIR}/completion $<TARGET_FILE:jtconv> $<TARGET_FILE:rpsearch>)
  endif()
endif()
