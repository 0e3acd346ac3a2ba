# VC_SANITIZE=address;undefined or thread: instrument the whole build.
set(VC_SANITIZE "" CACHE STRING "sanitizers to build with (address;undefined or thread)")
if(VC_SANITIZE)
  string(REPLACE ";" "," _vc_san "${VC_SANITIZE}")
  add_compile_options(-fsanitize=${_vc_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vc_san})
endif()

# VC_FUZZ (clang): the product is instrumented for coverage and the fuzz
# targets are built; only they link libFuzzer's main. The test build is
# this build: its tests link the same instrumented libraries.
if(VC_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Test code (tests/ and the simulators in testbed/): ASan still watches its
# memory, but UBSan checks only the product, since it costs a test file about
# half its compile time again. In the cross build the tests themselves are not
# optimised (OPTIMISED keeps it for the simulators, which keep pace with the
# unit): they wait far more than they compute under qemu-arm, and -O0 saves
# nearly a third of their compile time.
function(vc_test_code_options)
  cmake_parse_arguments(O "OPTIMISED" "" "" ${ARGN})
  if("undefined" IN_LIST VC_SANITIZE)
    add_compile_options(-fno-sanitize=undefined)
  endif()
  # Nor is the test code fuzzed: no coverage hooks in it.
  if(VC_FUZZ)
    add_compile_options(-fno-sanitize=fuzzer-no-link)
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT O_OPTIMISED)
    add_compile_options(-O0)
  endif()
endfunction()
