# The property checks, one library shared by the fuzz targets and the replay test; included
# from both folders, defined once.
include_guard(GLOBAL)

add_library(fuzz_checks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/property_violation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plain_json_verdict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_reader_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/get_matches_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_query_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matching_positions_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_check.cpp
)
target_include_directories(fuzz_checks PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_checks PUBLIC get_matches kinview_command_line kinview_options)
