# Outside programs the native tests run. scripts/setup-debian.sh installs
# every one of them; where one is missing anyway, each test that needs it is
# still listed, reported as skipped with one line that names the package,
# never as passed.

# zvk_test_program(VAR PROGRAM PACKAGE): VAR is the program's path, or empty
# and ZVK_MISSING_<VAR> the line a skipped test prints.
function(zvk_test_program var program package)
  find_program(${var} ${program})
  if(${var})
    unset(ZVK_MISSING_${var} PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
    set(ZVK_MISSING_${var} "${program} not found (package ${package})" PARENT_SCOPE)
  endif()
endfunction()

# zvk_add_test_needing(NAME NEEDS VAR... COMMAND ...): add_test, or a test
# that reports itself skipped when a program it needs is missing. Whatever
# the test prints after "SKIPPED:" makes it skipped too.
function(zvk_add_test_needing name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "NEEDS;COMMAND")
  set(missing)
  foreach(var IN LISTS test_NEEDS)
    if(DEFINED ZVK_MISSING_${var})
      list(APPEND missing "${ZVK_MISSING_${var}}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "; " why)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${why}")
  else()
    add_test(NAME ${name} COMMAND ${test_COMMAND})
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
endfunction()
