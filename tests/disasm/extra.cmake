# The decoder tests use Zydis (Debian libzydis-dev) as a test-only oracle.
find_library(ZYDIS_LIBRARY NAMES Zydis zydis REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE ${ZYDIS_LIBRARY})
