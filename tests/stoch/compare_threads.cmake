# Runs the script THREADS_SCRIPT through the driver on one thread and on several, each in a
# fresh folder holding the inputs, and requires every output byte to be the same: standard
# output (the message windows) and every file the script writes.
cmake_minimum_required(VERSION 3.25)

set(outputs usr.csv usr_sol.kdf usr_sdv.kdf anti.csv anti_sdv.kdf quantiles.tab macro_reps.csv
    macro.kdf macro_sdv.kdf)
foreach(threads 1 3)
  set(work ${WORK}/threads${threads})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  file(COPY ${INPUTS}/ DESTINATION ${work})
  file(COPY ${EXAMPLES}/macro.txt ${EXAMPLES}/macro.csv ${SCRIPT} DESTINATION ${work})
  get_filename_component(name ${SCRIPT} NAME)
  execute_process(
    COMMAND ${TARVOLEN} --settings ${work}/settings.ini --threads ${threads} ${name}
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE exit_code
    OUTPUT_VARIABLE out)
  if(NOT exit_code EQUAL 0)
    message(FATAL_ERROR "the script failed on ${threads} thread(s)")
  endif()
  # The model descriptions carry the time of compilation.
  string(REGEX REPLACE "\nCreated [^\n]*" "" out "${out}")
  file(WRITE ${work}/stdout.txt "${out}")
endforeach()
foreach(file stdout.txt ${outputs})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/threads1/${file}
                          ${WORK}/threads3/${file}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${file} differs between one thread and three")
  endif()
endforeach()
