# ZVK_SANITIZER_PRELOAD: in a sanitizer build, the sanitizer's runtime, which
# an uninstrumented host program (gdk-pixbuf's tools, KIO's worker) must
# preload before it loads one of the build's plug-ins; empty otherwise.
set(ZVK_SANITIZER_PRELOAD "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE _zvk_asan
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ZVK_SANITIZER_PRELOAD ${_zvk_asan})
endif()
