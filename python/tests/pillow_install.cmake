# Installs the Pillow plug-in into a fresh prefix and reads the sample through
# that copy alone: the package's two files in lib/python3/dist-packages.
# Arguments: -DBUILD=build folder -DWORK=folder -DFOLDER=the package folder, relative -DPYTHON=interpreter
#            -DTEST=pillow_zvk_test.py -DSAMPLE=, -DTHUMB=, -DMAKE= as the test takes them
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component python
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${err}")
endif()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
if(NOT installed MATCHES "^${FOLDER}/pillow_zvk/__init__.py;${FOLDER}/pillow_zvk/_zvk\\.[^;/]*\\.so$")
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${FOLDER}/pillow_zvk/__init__.py and _zvk's extension")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${FOLDER} ZVK_SAMPLE=${SAMPLE} ZVK_THUMB=${THUMB}
                        ZVK_MAKE=${MAKE} ${PYTHON} ${TEST} PillowPlugin.test_sample_from_every_kind_of_file
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "Ran 1 test")
  message(FATAL_ERROR "the installed plug-in failed (${rc}):\n${out}${err}")
endif()
