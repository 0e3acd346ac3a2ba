# 32-bit ARM hard-float with Debian's cross toolchain. The armhf libraries come
# from a sysroot that ./run cross unpacks from Debian's packages (ARMHF_SYSROOT).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT ARMHF_SYSROOT AND DEFINED ENV{ARMHF_SYSROOT})
  set(ARMHF_SYSROOT "$ENV{ARMHF_SYSROOT}")
endif()
# try_compile projects see the sysroot too.
set(ENV{ARMHF_SYSROOT} "${ARMHF_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMHF_SYSROOT)
if(NOT ARMHF_SYSROOT)
  message(FATAL_ERROR "ARMHF_SYSROOT must name the unpacked armhf sysroot")
endif()
set(_ml arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH "${ARMHF_SYSROOT}" /usr/${_ml})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${_ml})

set(ENV{PKG_CONFIG_LIBDIR} "${ARMHF_SYSROOT}/usr/lib/${_ml}/pkgconfig:${ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ARMHF_SYSROOT}")

set(_libdir "${ARMHF_SYSROOT}/usr/lib/${_ml}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_libdir} -L${_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_libdir} -L${_libdir}")

# qemu-arm looks every path up under the sysroot first, so the armhf glibc finds
# its own iconv modules there; host programs the tests start are not affected.
# The emulator's GLib allocates on plain malloc: qemu-arm runs a posix_spawn
# as a fork of the whole emulator, and a child forked while another thread
# held the lock of GLib's slice allocator (it has no fork handler) hung
# before its exec.
find_program(QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "env;G_SLICE=always-malloc;QEMU_LD_PREFIX=${ARMHF_SYSROOT};LD_LIBRARY_PATH=${_libdir}:${ARMHF_SYSROOT}/lib/${_ml};${QEMU_ARM}")
