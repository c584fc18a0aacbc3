# The installed layout reads PDF artwork: installs the build into a fresh prefix, then runs
# the installed corvel on a PDF with neither CORVEL_PDFIUM nor CORVEL_HOME set.
# cmake -DBINARY_DIR=<build> -DPDF=<a pdf> -DWORK=<scratch folder> -P installed_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}): ${out}${err}")
endif()
foreach(f bin/corvel bin/libpdfium.so printers media)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
file(COPY ${PDF} DESTINATION ${WORK})
get_filename_component(name ${PDF} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CORVEL_PDFIUM --unset=CORVEL_HOME --unset=LD_LIBRARY_PATH
                        HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home/.data XDG_CONFIG_HOME=${WORK}/home/.config
                        ${WORK}/prefix/bin/corvel rip ${name} --out out/art.prn
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/out/art.prn)
  message(FATAL_ERROR "the installed corvel did not RIP ${name} (${rc}): ${out}${err}")
endif()
file(READ ${WORK}/home/.config/tavelon/logs/app.log log)
string(FIND "${log}" "PDFium library loaded from ${WORK}/prefix/bin/libpdfium.so" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the PDF library was not the installed one: ${log}")
endif()
file(REMOVE_RECURSE ${WORK})
