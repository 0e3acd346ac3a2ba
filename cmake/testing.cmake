# Every test executable runs inside the device sandbox, one sandbox per
# executable; the cross build adds qemu-arm inside the sandbox.
set(VC_SANDBOX "${PROJECT_SOURCE_DIR}/testbed/devsandbox")
set(VC_TEST_EMULATOR "${VC_SANDBOX};--")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND VC_TEST_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# vc_test(NAME SOURCES... LIBS ... [LABELS ...]): a GoogleTest executable run as one ctest test.
function(vc_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE vc_test_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${VC_TEST_EMULATOR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${VC_TEST_EMULATOR} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
endfunction()
