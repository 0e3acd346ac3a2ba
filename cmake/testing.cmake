# Every test executable runs inside the device sandbox, one sandbox per
# executable; the cross build adds qemu-arm inside the sandbox. The project
# tree is read-only inside; the test's own build folder is writable.
set(VC_SANDBOX "${PROJECT_SOURCE_DIR}/testbed/devsandbox")

# vc_test(NAME SOURCES... LIBS ... [LABELS ...] [COST N] [SANDBOX devsandbox options...]):
# a GoogleTest executable run as one ctest test. COST is its rough run time in
# seconds: a fresh build has no timing history, and ctest then starts the
# costliest tests first so that the long scenarios do not run last, alone
# (scenarios default to 60).
function(vc_test name)
  cmake_parse_arguments(T "" "COST" "SOURCES;LIBS;LABELS;SANDBOX" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE vc_test_main ${T_LIBS})
  target_precompile_headers(${name} REUSE_FROM vc_test_pch)
  set(emulator ${VC_SANDBOX} --keep-rw ${CMAKE_CURRENT_BINARY_DIR} ${T_SANDBOX} --)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_COST)
    set(T_COST 1)
    if("scenario" IN_LIST T_LABELS)
      set(T_COST 60)
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${emulator} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" COST ${T_COST})
endfunction()

# vc_e2e_qemu(NAME [FILTER gtest-filter]): the whole-program scenario test
# NAME once more as NAME_qemu, label qemu: the same host executable, whose
# harness starts the armhf programs of the build folder named by
# VC_QEMU_PRODUCTS (./run cross sets it) under qemu-arm. FILTER picks the
# scenarios that run there.
function(vc_e2e_qemu name)
  cmake_parse_arguments(Q "" "FILTER" "" ${ARGN})
  get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
  get_test_property(${name} LABELS labels)
  set(args)
  if(Q_FILTER)
    list(APPEND args "--gtest_filter=${Q_FILTER}")
  endif()
  add_test(NAME ${name}_qemu COMMAND ${emulator} $<TARGET_FILE:${name}> ${args})
  set_tests_properties(${name}_qemu PROPERTIES LABELS "qemu;${labels}" ENVIRONMENT "VC_QEMU_RUN=1")
endfunction()
