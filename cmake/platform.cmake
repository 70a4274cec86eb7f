# src/platform: our stand-ins for the platform's libraries. Works from the root
# build and from fuzz/CMakeLists.txt, which sets GM_FUZZ_BUILD and needs only
# the JSON reader.
if(NOT DEFINED GM_ROOT)
  get_filename_component(GM_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Numbers as text, both ways: for the JSON reader and for fields alike.
add_library(gm_number_text STATIC
  ${GM_ROOT}/src/platform/float_text.cc
  ${GM_ROOT}/src/platform/int_text.cc
)
target_include_directories(gm_number_text PUBLIC ${GM_ROOT}/include ${GM_ROOT}/src)

# The JSON reader.
add_library(gm_json STATIC
  ${GM_ROOT}/src/platform/json/json_array.cc
  ${GM_ROOT}/src/platform/json/json_base_object.cc
  ${GM_ROOT}/src/platform/json/json_data_type.cc
  ${GM_ROOT}/src/platform/json/json_data_value.cc
  ${GM_ROOT}/src/platform/json/json_data_value_helper.cc
  ${GM_ROOT}/src/platform/json/json_lexer.cc
  ${GM_ROOT}/src/platform/json/json_number.cc
  ${GM_ROOT}/src/platform/json/json_object.cc
  ${GM_ROOT}/src/platform/json/json_parser.cc
  ${GM_ROOT}/src/platform/json/json_parser_failure.cc
  ${GM_ROOT}/src/platform/json/json_string.cc
  ${GM_ROOT}/src/platform/json/utf8_chars.cc
)
target_link_libraries(gm_json PUBLIC gm_number_text)

if(GM_FUZZ_BUILD)
  return()
endif()

# The data access components over ODBC, the console, dates and the locale.
add_library(gm_platform STATIC
  ${GM_ROOT}/src/platform/ado_connection.cc
  ${GM_ROOT}/src/platform/ado_query.cc
  ${GM_ROOT}/src/platform/column_binding.cc
  ${GM_ROOT}/src/platform/component_runtime.cc
  ${GM_ROOT}/src/platform/console.cc
  ${GM_ROOT}/src/platform/date_time.cc
  ${GM_ROOT}/src/platform/date_time_parse.cc
  ${GM_ROOT}/src/platform/text_store.cc
  ${GM_ROOT}/src/platform/field.cc
  ${GM_ROOT}/src/platform/format_settings.cc
  ${GM_ROOT}/src/platform/odbc_check.cc
  ${GM_ROOT}/src/platform/parameter_binding.cc
  ${GM_ROOT}/src/platform/result_fetch.cc
  ${GM_ROOT}/src/platform/result_set.cc
  ${GM_ROOT}/src/platform/utf16.cc
)
target_link_libraries(gm_platform PUBLIC gm_number_text PkgConfig::ODBC)
