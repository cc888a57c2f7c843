# regsvr32 registers a COM server DLL, the server's test program checks what
# COM and its hosts do with it, regsvr32 /u removes it, and the program checks
# what is left. TESTS is the test program beside SERVER; at each stage it runs
# the tests of one suite, with ZVK_AFTER_REGSVR32 naming the stage:
#   BeforeRegsvr32.*        "unregistered", before regsvr32 (may have none)
#   AfterRegsvr32.*         "registered"
#   AfterRegsvr32Removal.*  "removed", after regsvr32 /u
# A stage's tests must run and pass: none may skip.
#   cmake -DEMULATOR=... -DSERVER=... -DTESTS=... -P regsvr32.cmake
function(run what)
  execute_process(COMMAND ${EMULATOR} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0 OR out MATCHES "SKIPPED \\]")
    message(FATAL_ERROR "${what} failed (${code}):\n${out}")
  endif()
  message(STATUS "${what}: done")
endfunction()

function(stage name suite what)
  set(ENV{ZVK_AFTER_REGSVR32} ${name})
  run("${what}" ${TESTS} --gtest_filter=${suite}.*)
  if(NOT suite STREQUAL "BeforeRegsvr32" AND out MATCHES "PASSED  \\] 0 tests")
    message(FATAL_ERROR "${what}: ${TESTS} has no ${suite} tests")
  endif()
endfunction()

# A registration an earlier, interrupted run left goes first.
execute_process(COMMAND ${EMULATOR} regsvr32 /s /u ${SERVER} OUTPUT_QUIET ERROR_QUIET)
stage(unregistered BeforeRegsvr32 "before regsvr32")
run("regsvr32" regsvr32 /s ${SERVER})
stage(registered AfterRegsvr32 "the server through COM")
run("regsvr32 /u" regsvr32 /s /u ${SERVER})
stage(removed AfterRegsvr32Removal "after regsvr32 /u")
