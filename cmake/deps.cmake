# Libraries from Debian's packages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MXML REQUIRED IMPORTED_TARGET mxml)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
find_package(Threads REQUIRED)

find_path(IXML_INCLUDE_DIR ixml.h PATH_SUFFIXES upnp REQUIRED)
find_library(IXML_LIBRARY ixml REQUIRED)
add_library(vc::ixml UNKNOWN IMPORTED)
set_target_properties(vc::ixml PROPERTIES IMPORTED_LOCATION "${IXML_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${IXML_INCLUDE_DIR}")

find_path(LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(LAME_LIBRARY mp3lame REQUIRED)
add_library(vc::lame UNKNOWN IMPORTED)
set_target_properties(vc::lame PROPERTIES IMPORTED_LOCATION "${LAME_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${LAME_INCLUDE_DIR}")

find_package(GTest REQUIRED)
find_package(benchmark QUIET)

# CRC-32 of the device library; OpenSSL's MD5 only as the benchmark's yardstick.
find_package(ZLIB REQUIRED)
find_package(OpenSSL QUIET COMPONENTS Crypto)
