# Renders the installed manual page with man and checks it against the installed program: the
# page renders without warnings, every option line of the help screen (its forms and its help
# text with the default) stands in it, and its footer names the version that VERSION_PROGRAM
# (by default PROGRAM itself) prints for --version.
#   cmake -DMAN=<man or empty> -DPAGE=<page.1> -DPROGRAM=<program>
#         [-DVERSION_PROGRAM=<program with --version>] -P check_man_page.cmake
if(NOT MAN)
  message("man is not installed: the manual page is not rendered (skipped)")
  return()
endif()

# Plain ASCII, wide enough that no help text wraps, no pager.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=200 MANPAGER=cat PAGER=cat
                        ${MAN} --warnings -l "${PAGE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} failed (status ${status}):\n${warnings}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" page "${page}")  # overstruck bold and underline, if any
string(REGEX REPLACE "[ \n]+" " " page "${page}")

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT VERSION_PROGRAM)
  set(VERSION_PROGRAM "${PROGRAM}")
endif()
execute_process(COMMAND "${VERSION_PROGRAM}" --version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()

set(problems "")
string(REPLACE "\n" ";" help_lines "${help}")
set(option_lines 0)
foreach(line IN LISTS help_lines)
  # "  -t, --top-n <TOP_N>    How many matches to return [default: 20]"
  if(NOT line MATCHES "^  +(-[^ ].*[^ ])   *([^ ].*)$")
    continue()
  endif()
  math(EXPR option_lines "${option_lines} + 1")
  set(text "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "<([A-Z_/]+)>" "\\1" forms "${CMAKE_MATCH_1}")
  string(FIND "${page}" " ${forms} ${text} " at)
  if(at LESS 0)
    string(APPEND problems "no option entry \"${forms}\" with the help text \"${text}\"\n")
  endif()
endforeach()
if(option_lines EQUAL 0)
  string(APPEND problems "no option lines found in the help screen:\n${help}\n")
endif()
string(FIND "${page}" " ${version} " at)
if(at LESS 0)
  string(APPEND problems "the page does not name the version \"${version}\"\n")
endif()
if(problems)
  message(FATAL_ERROR "${PAGE} does not match ${PROGRAM}:\n${problems}")
endif()
