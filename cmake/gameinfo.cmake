# The game information decoder, its JSON reader, their tests, benchmark and
# fuzz target. Works from the root build and from fuzz/CMakeLists.txt, which
# sets GM_FUZZ_BUILD and builds only the library and the fuzz target.
if(NOT DEFINED GM_ROOT)
  get_filename_component(GM_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

add_library(gm_gameinfo STATIC
  ${GM_ROOT}/src/gameinfo/game_info_decoder.cc
  ${GM_ROOT}/src/platform/float_text.cc
  ${GM_ROOT}/src/platform/int_text.cc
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
target_include_directories(gm_gameinfo PUBLIC ${GM_ROOT}/include ${GM_ROOT}/src)

if(GM_FUZZ_BUILD)
  # libFuzzer's own main; the library is built with -fsanitize=fuzzer-no-link.
  add_executable(gm_json_fuzz ${GM_ROOT}/fuzz/json_fuzz.cc)
  target_link_libraries(gm_json_fuzz PRIVATE gm_gameinfo)
  target_link_options(gm_json_fuzz PRIVATE -fsanitize=fuzzer)
  return()
endif()

add_executable(gm_gameinfo_tests
  ${GM_ROOT}/tests/gameinfo/game_info_decoder_test.cc
  ${GM_ROOT}/tests/platform/float_text_test.cc
  ${GM_ROOT}/tests/platform/int_text_test.cc
  ${GM_ROOT}/tests/platform/json_number_test.cc
  ${GM_ROOT}/tests/platform/json_reader_test.cc
  ${GM_ROOT}/tests/platform/json_string_test.cc
  ${GM_ROOT}/tests/platform/json_test_suite_test.cc
  ${GM_ROOT}/tests/platform/utf8_chars_test.cc
)
target_link_libraries(gm_gameinfo_tests PRIVATE gm_gameinfo GTest::gtest_main)
target_compile_definitions(gm_gameinfo_tests PRIVATE
  GM_JSON_TEST_SUITE_DIR="${GM_ROOT}/tests/data/JSONTestSuite/test_parsing")
gtest_discover_tests(gm_gameinfo_tests)

# The libFuzzer run needs clang; the script builds it apart in build-fuzz/.
add_custom_target(fuzz-json
  COMMAND ${GM_ROOT}/scripts/fuzz-json 60
  WORKING_DIRECTORY ${GM_ROOT}
  USES_TERMINAL)

# The reader's speed beside RapidJSON's; built only when both are installed.
find_package(benchmark QUIET)
find_path(GM_RAPIDJSON_INCLUDE_DIR rapidjson/document.h)
if(benchmark_FOUND AND GM_RAPIDJSON_INCLUDE_DIR)
  add_executable(gm_json_bench ${GM_ROOT}/bench/json_reader_bench.cc)
  target_include_directories(gm_json_bench SYSTEM PRIVATE ${GM_RAPIDJSON_INCLUDE_DIR})
  target_link_libraries(gm_json_bench PRIVATE gm_gameinfo benchmark::benchmark)
endif()
