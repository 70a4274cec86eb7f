# src/gameinfo: the game information decoder, with its fuzz target and its
# benchmark. From fuzz/CMakeLists.txt (GM_FUZZ_BUILD) only the library and
# the fuzz target.
add_library(gm_gameinfo STATIC
  ${GM_ROOT}/src/gameinfo/game_info_decoder.cc
)
target_link_libraries(gm_gameinfo PUBLIC gm_json)

if(GM_FUZZ_BUILD)
  # libFuzzer's own main; the library is built with -fsanitize=fuzzer-no-link.
  add_executable(gm_json_fuzz ${GM_ROOT}/fuzz/json_fuzz.cc)
  target_link_libraries(gm_json_fuzz PRIVATE gm_gameinfo)
  target_link_options(gm_json_fuzz PRIVATE -fsanitize=fuzzer)
  return()
endif()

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
