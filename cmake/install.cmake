# Installation: both programs in bin/, the reader again as the stub that
# kytmake puts in front of self-extracting files, the manual pages, the bash
# completions and the licence; and the tests of what gets installed.
include(GNUInstallDirs)

set(QKYT_STUB_DIR "lib/qkyt" CACHE STRING
    "Directory of the reader stub for self-extracting files, relative to the prefix")

# kytmake finds the stub relative to its own directory, so an installation
# that is moved elsewhere as a whole keeps working.
file(RELATIVE_PATH QKYT_STUB_FROM_BINDIR "/${CMAKE_INSTALL_BINDIR}" "/${QKYT_STUB_DIR}/qkyt")
target_compile_definitions(qkyt_kytmake PRIVATE QKYT_STUB_FROM_BINDIR="${QKYT_STUB_FROM_BINDIR}")

install(TARGETS qkyt kytmake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qkyt RUNTIME DESTINATION ${QKYT_STUB_DIR})

# The manual pages carry the release number of the build.
foreach(page qkyt kytmake)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/completion/qkyt ${CMAKE_SOURCE_DIR}/completion/kytmake
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The licence goes with every copy (share/doc/qkyt/LICENSE). The Debian
# package carries the same text in its copyright file instead.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(QKYT_TESTS)
  add_test(NAME install.prefix
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME install.man_pages
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/man_test.sh
                   ${CMAKE_BINARY_DIR}/man/qkyt.1 ${CMAKE_BINARY_DIR}/man/kytmake.1)
  add_test(NAME install.man_coverage
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/man_coverage_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME install.completion
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/completion_test.sh ${CMAKE_SOURCE_DIR}/completion)
  # 77: the checking tool is missing and cannot be installed.
  set_tests_properties(install.man_pages PROPERTIES SKIP_RETURN_CODE 77)
endif()
