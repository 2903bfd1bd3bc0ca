# The tests look at libcrypto's error queue, which every decode must leave empty.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_link_libraries(${TEST_TARGET} PRIVATE OpenSSL::Crypto)
