# The coder through ImageMagick's own programs and libvips's: the sample's
# preview by name, by content and from standard input, ping, ImageMagick's
# limits before anything is decoded, documents without a usable preview as
# errors that write nothing, and the install.
# Arguments: -DBUILD=build folder -DCODERS=the build's coder folder (zvk.so, zvk.la, magic.xml)
#            -DSYSTEM_CODERS=ImageMagick's -DCODER_DIR= -DCONFIG_DIR= (ImageMagick's, relative to a prefix)
#            -DWORK=folder -DSAMPLE=examples/sample.zvk -DTHUMB=zvk-thumb -DCONVERT= -DIDENTIFY= -DCOMPARE=
#            -DVIPS= -DVIPSTHUMBNAIL= -DPRINTF=printf [-DPRELOAD=the sanitizer's runtime] [-DPRLIMIT=prlimit]
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/tools/picture_size.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/tools/run_checked.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/coders)

# MAGICK_CODER_MODULE_PATH takes the place of ImageMagick's coder folder, and
# ImageMagick lists (and libvips asks) only the coders of the folder that
# holds magick.la, its path resolved: a folder of copies of the system's
# libtool files, which still load the system's coders, and this one.
file(GLOB system_coders ${SYSTEM_CODERS}/*.la)
file(COPY ${system_coders} DESTINATION ${WORK}/coders)
file(CREATE_LINK ${CODERS}/zvk.la ${WORK}/coders/zvk.la SYMBOLIC)
set(preload)
if(PRELOAD)
  set(preload LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
set(magick ${CMAKE_COMMAND} -E env ${preload} MAGICK_CODER_MODULE_PATH=${WORK}/coders MAGICK_CONFIGURE_PATH=${CODERS})

# write_document(NAME WIDTH HEIGHT): a document whose description states
# WIDTH x HEIGHT pixels over a stored record of four bytes.
function(write_document name width height)
  set(xml "<Zorvik><Thumb width=\"${width}\" height=\"${height}\" bin=\"t\"/></Zorvik>")
  string(LENGTH "${xml}" xml_size)
  set(words)
  foreach(value ${xml_size} 136 136 0 4 4)  # section sizes; the record's size, method, packed and unpacked sizes
    foreach(shift 0 8 16 24)
      math(EXPR byte "(${value} >> ${shift}) & 255" OUTPUT_FORMAT DECIMAL)
      math(EXPR high "${byte} / 64")
      math(EXPR middle "${byte} / 8 % 8")
      math(EXPR low "${byte} % 8")
      string(APPEND words "\\${high}${middle}${low}")
    endforeach()
  endforeach()
  string(SUBSTRING "${words}" 0 32 sizes)
  string(SUBSTRING "${words}" 32 -1 record)
  string(REPEAT "\\000" 5 reserved)
  string(REPEAT "\\000" 48 record_reserved)
  string(REPEAT "\\000" 63 name_rest)
  execute_process(COMMAND ${PRINTF} "zorvixa${reserved}${sizes}${xml}PAC ${record}${record_reserved}t${name_rest}\\377\\377\\377\\377"
                  OUTPUT_FILE ${WORK}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} could not be written")
  endif()
endfunction()

# same_as_preview(PICTURE): PICTURE holds the sample's preview, pixel for
# pixel, as the project's own host tool renders it.
run(${THUMB} --quiet ${SAMPLE} ${WORK}/preview.png)
function(same_as_preview picture)
  execute_process(COMMAND ${magick} ${COMPARE} -metric AE ${WORK}/preview.png ${WORK}/${picture} null:
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "0")
    message(FATAL_ERROR "${picture} is not the sample's preview (${rc}): ${out}${err}")
  endif()
endfunction()

file(COPY_FILE ${SAMPLE} ${WORK}/sample.zvk)
file(COPY_FILE ${SAMPLE} ${WORK}/sample.bin)
run(${magick} ${CONVERT} ${WORK}/sample.zvk ${WORK}/by-name.png)
same_as_preview(by-name.png)
run(${magick} ${CONVERT} ${WORK}/sample.bin ${WORK}/by-content.png)
same_as_preview(by-content.png)
# Standard input through a pipe, named as a document and found by its content
# (ImageMagick copies it into a file first for that).
foreach(input zvk:- -)
  string(MAKE_C_IDENTIFIER "from-stdin${input}" picture)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${SAMPLE} COMMAND ${magick} ${CONVERT} ${input} ${WORK}/${picture}.png
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "convert ${input} < sample: ${rc} ${err}")
  endif()
  same_as_preview(${picture}.png)
endforeach()

# --- Ping reads the stated size alone: a document whose record holds four
# bytes for 4000 x 4000 pixels is identified as that size all the same.
write_document(stated-4000.zvk 4000 4000)
write_document(stated-30000.zvk 30000 30000)
write_document(stated-60000.zvk 60000 60000)
run(${magick} ${IDENTIFY} ${WORK}/sample.zvk ${WORK}/stated-4000.zvk)
if(NOT out MATCHES "^[^\n]*sample.zvk ZVK 256x256 256x256\\+0\\+0 8-bit sRGB [^\n]*\n[^\n]*stated-4000.zvk ZVK 4000x4000 ")
  message(FATAL_ERROR "identify answered:\n${out}")
endif()

# --- What gives no picture: an error naming the reason, and no file written.
# expect_error(PATTERN [LIMITS...] INPUT): convert fails with PATTERN.
function(expect_error pattern)
  list(POP_BACK ARGN input)
  file(REMOVE ${WORK}/refused.png)
  execute_process(COMMAND ${magick} ${within} ${CONVERT} ${ARGN} ${WORK}/${input} ${WORK}/refused.png TIMEOUT 30
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "${pattern}" OR EXISTS ${WORK}/refused.png)
    message(FATAL_ERROR "convert ${ARGN} ${input}: exit ${rc}, expected an error matching '${pattern}'\n${out}${err}")
  endif()
endfunction()
# ImageMagick's limits refuse the stated size before the record is read: the
# limit is the reason, not the record's four bytes.
expect_error("width or height exceeds limit" -limit width 100 sample.zvk)
expect_error("width or height exceeds limit" -limit width 16000 -limit height 16000 stated-30000.zvk)
# A size the limits let through costs no more than the record holds.
expect_error("no usable preview \\(the preview's record is damaged\\)" -limit memory 1GiB stated-4000.zvk)
# A size no record could back is refused from the description, within 64 MiB
# of data (natively without a sanitizer).
if(PRLIMIT)
  set(within ${PRLIMIT} --data=67108864)
endif()
expect_error("no usable preview \\(the preview's size is not valid\\)" stated-60000.zvk)
set(within)
file(WRITE ${WORK}/broken.zvk "zorvixa-reserved-sizes")
expect_error("no usable preview \\(the document's section sizes do not fit the file\\)" broken.zvk)
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${SAMPLE} COMMAND head -c 2000 OUTPUT_FILE ${WORK}/truncated.zvk)
expect_error("no usable preview \\(the document's section sizes do not fit the file\\)" truncated.zvk)
file(WRITE ${WORK}/text.zvk "just some text, certainly no zorvik document\n")
expect_error("not a zorvik document" text.zvk)

# --- libvips reads documents through ImageMagick: by their content, as it
# asks every coder's own test. (With the sanitizer's runtime preloaded, vips
# hangs in its own setlocale call before it reads anything.)
if(PRELOAD)
  message(STATUS "libvips not run: it cannot start with ${PRELOAD} preloaded")
else()
  run(${magick} ${VIPS} copy ${WORK}/sample.bin ${WORK}/vips.png)
  same_as_preview(vips.png)
  run(${magick} ${VIPSTHUMBNAIL} ${WORK}/sample.zvk --size 64 -o ${WORK}/thumbnail.png)
  picture_size(${WORK}/thumbnail.png w h)
  if(NOT w EQUAL 64 OR NOT h EQUAL 64)
    message(FATAL_ERROR "vipsthumbnail made ${w} x ${h}, expected 64 x 64")
  endif()
endif()

# --- cmake --install into a fresh prefix: the coder, its libtool file naming
# the folder it went to, and magic.xml, in ImageMagick's folders under the
# prefix; through them ImageMagick reads a document by its content.
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component magick)
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(expected ${CODER_DIR}/zvk.la ${CODER_DIR}/zvk.so ${CONFIG_DIR}/magic.xml)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
file(STRINGS ${prefix}/${CODER_DIR}/zvk.la libdir REGEX "^libdir=")
if(NOT libdir STREQUAL "libdir='${prefix}/${CODER_DIR}'")
  message(FATAL_ERROR "the installed zvk.la names ${libdir}")
endif()
run(${CMAKE_COMMAND} -E env ${preload} MAGICK_CODER_MODULE_PATH=${prefix}/${CODER_DIR}:${SYSTEM_CODERS}
    MAGICK_CONFIGURE_PATH=${prefix}/${CONFIG_DIR} ${CONVERT} ${WORK}/sample.bin ${WORK}/installed.png)
same_as_preview(installed.png)
