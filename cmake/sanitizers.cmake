# VC_SANITIZE=address;undefined or thread: instrument the whole build.
set(VC_SANITIZE "" CACHE STRING "sanitizers to build with (address;undefined or thread)")
if(VC_SANITIZE)
  string(REPLACE ";" "," _vc_san "${VC_SANITIZE}")
  add_compile_options(-fsanitize=${_vc_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vc_san})
endif()

# The fuzz build instruments every library for coverage; only the fuzz targets link libFuzzer's main.
if(VC_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
