# Replays one command script through the driver and compares what happened with NAME.expected.
# With a NAME.args file in place of a script, the driver is run with the arguments on its
# first line instead (for tests of the command line itself); its further lines may hold the
# check-file comments below.
#
# The script runs in a fresh folder holding a copy of tests/scripts/inputs, and of examples/
# as the subfolder "examples" when the script names it (tests of the README's example). Its
# exit status, standard output and standard error are recorded, then the files named by
# comment lines
#   @ check-file NAME   (text)       @ check-hex NAME   (binary, as hexadecimal)
# are appended. A comment line "@ driver-options ..." passes options to the driver. Dates in
# the 24-character log form are replaced by <date>. With TV_UPDATE_EXPECTED=1 in the
# environment the expected file is (re)written instead of compared.
cmake_minimum_required(VERSION 3.25)

get_filename_component(name ${SCRIPT} NAME)
get_filename_component(stem ${SCRIPT} NAME_WE)
get_filename_component(folder ${SCRIPT} DIRECTORY)
set(expected_file ${folder}/${stem}.expected)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(EXISTS ${INPUTS})
  file(COPY ${INPUTS}/ DESTINATION ${WORK})
endif()
file(COPY ${SCRIPT} DESTINATION ${WORK})
file(READ ${SCRIPT} script_text)
if(DEFINED EXAMPLES AND script_text MATCHES "examples/")
  file(COPY ${EXAMPLES}/ DESTINATION ${WORK}/examples)
endif()

file(STRINGS ${SCRIPT} script_lines)
set(options "")
set(arguments ${name})
if(SCRIPT MATCHES "\\.args$")
  list(GET script_lines 0 argument_line)
  separate_arguments(arguments UNIX_COMMAND "${argument_line}")
  list(REMOVE_AT script_lines 0)  # further lines may name files to check
endif()
set(checks "")
foreach(line IN LISTS script_lines)
  if(line MATCHES "^@ driver-options (.*)$")
    separate_arguments(extra UNIX_COMMAND "${CMAKE_MATCH_1}")
    list(APPEND options ${extra})
  elseif(line MATCHES "^@ check-(file|hex) ([^ ]+)")
    list(APPEND checks "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  endif()
endforeach()

execute_process(
  COMMAND ${TARVOLEN} --settings ${WORK}/settings.ini ${options} ${arguments}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE exit_code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

set(actual "== exit ${exit_code}\n== stdout\n${out}== stderr\n${err}")
foreach(check IN LISTS checks)
  string(REPLACE ":" ";" parts "${check}")
  list(GET parts 0 kind)
  list(GET parts 1 file_name)
  string(APPEND actual "== ${kind} ${file_name}\n")
  if(NOT EXISTS ${WORK}/${file_name})
    string(APPEND actual "(missing)\n")
  elseif(kind STREQUAL "file")
    file(READ ${WORK}/${file_name} content)
    string(APPEND actual "${content}")
  else()
    file(READ ${WORK}/${file_name} content HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]\
[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" content "${content}")
    string(APPEND actual "${content}\n")
  endif()
endforeach()

set(day "(Mon|Tue|Wed|Thu|Fri|Sat|Sun)")
set(month "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)")
string(REGEX REPLACE "${day} ${month} [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9][0-9][0-9][0-9]"
       "<date>" actual "${actual}")

# Elapsed times of solutions and control games vary from run to run (a loaded machine or a
# sanitizer build takes a tenth of a second more); the expected text is masked the same way,
# so transcripts written with the times in them still compare.
function(mask_elapsed_times var)
  set(text "${${var}}")
  string(REGEX REPLACE "(iterations|evaluations) and [0-9]+\\.[0-9] seconds"
         "\\1 and <seconds> seconds" text "${text}")
  string(REGEX REPLACE "(@ (Solution|Simulation|Game) '[^']*' [a-z]+ after) [0-9]+ seconds"
         "\\1 <seconds> seconds" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
mask_elapsed_times(actual)
# Autosave files are named for the local time (or the time SOURCE_DATE_EPOCH names).
string(REGEX REPLACE "AutoSave_${month}[ 0-3][0-9][0-2][0-9][0-5][0-9]_" "AutoSave_<stamp>_"
       actual "${actual}")

if("$ENV{TV_UPDATE_EXPECTED}" STREQUAL "1")
  file(WRITE ${expected_file} "${actual}")
  message(STATUS "wrote ${expected_file}")
  return()
endif()
if(NOT EXISTS ${expected_file})
  file(WRITE ${WORK}/actual.txt "${actual}")
  message(FATAL_ERROR "no ${expected_file}; the output is in ${WORK}/actual.txt")
endif()
file(READ ${expected_file} expected)
mask_elapsed_times(expected)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}")
  execute_process(COMMAND diff -u ${expected_file} ${WORK}/actual.txt)
  message(FATAL_ERROR "${name}: output differs from ${stem}.expected")
endif()
