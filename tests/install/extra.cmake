# The installation checks read the version and the packaging files of this tree.
target_compile_definitions(${TEST_TARGET} PRIVATE TARVEX_PROJECT_VERSION="${PROJECT_VERSION}")
# The whole installation (scripts/check-install): the build's own install into a
# temporary prefix, the programs run from there, the desktop files validated and, as root
# on Debian, the .deb installed and removed again.
add_test(NAME install.check COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-install ${CMAKE_BINARY_DIR})
set_tests_properties(install.check PROPERTIES TIMEOUT 900 ENVIRONMENT "TZ=UTC")
