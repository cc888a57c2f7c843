# Installs the whole build into a fresh prefix: the thumbnail plug-in lands in
# Qt 5's kf5/thumbcreator/ there, KIO's worker makes the sample's thumbnail
# with that copy alone, and the uninstall target removes it.
# Arguments: -DBUILD=build folder -DWORK=folder -DFOLDER=the plug-in's folder, relative
#            -DQT_PLUGINS=Qt 5's plug-in folder, relative -DUNINSTALL=ON|OFF -DTESTS=test program
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/tools/run_checked.cmake)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
set(plugin ${prefix}/${FOLDER}/zvkthumbnail.so)
if(NOT EXISTS ${plugin})
  message(FATAL_ERROR "not installed: ${plugin}")
endif()

# The tests check that KIO takes the plug-in from the first folder named.
run(${CMAKE_COMMAND} -E env QT_PLUGIN_PATH=${prefix}/${QT_PLUGINS}
    ${TESTS} --gtest_filter=KdeThumbnail.PlugInIsFoundWithItsMetadata:KdeThumbnail.PreviewsAreFittedToTheSizeAskedFor)
if(NOT out MATCHES "PASSED  ] 2 tests")
  message(FATAL_ERROR "the installed plug-in's tests did not all run:\n${out}")
endif()

if(UNINSTALL)
  run(${CMAKE_COMMAND} --build ${BUILD} --target uninstall)
  if(EXISTS ${plugin})
    message(FATAL_ERROR "left after uninstall: ${plugin}")
  endif()
endif()
