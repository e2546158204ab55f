# Data core: the load pipeline against reference parsers, and kernels.
#   core_ref_simdjson FILE   read + simdjson DOM parse (reference)
#   core_ref_rapidjson FILE  read + RapidJSON DOM parse (reference, when rapidjson-dev is installed)
#   core_kernels             Google Benchmark kernels (serialisation, look-ups, parse of the corpus:
#                            the folder $VOXTREL_CORPUS_DIR names; absent files are skipped)
# bench/core_bench.sh runs them all in fresh processes next to voxtrel-cli bench-load.
add_executable(core_ref_simdjson "${CMAKE_CURRENT_LIST_DIR}/core_ref_simdjson.cpp")
target_link_libraries(core_ref_simdjson PRIVATE simdjson::simdjson)

find_path(VOXTREL_RAPIDJSON_INCLUDE rapidjson/document.h)
if(VOXTREL_RAPIDJSON_INCLUDE)
    add_executable(core_ref_rapidjson "${CMAKE_CURRENT_LIST_DIR}/core_ref_rapidjson.cpp")
    target_include_directories(core_ref_rapidjson PRIVATE "${VOXTREL_RAPIDJSON_INCLUDE}")
endif()

#   table_model FILE [FILTER] [COLUMN]  table build, full-text filter and sort over a file's records
#                                       (with the window's collation and lower-casing)
add_executable(table_model "${CMAKE_CURRENT_LIST_DIR}/table_model.cpp")
target_link_libraries(table_model PRIVATE voxtrel_core voxtrel_editor_logic)

if(benchmark_FOUND)
    add_executable(core_kernels "${CMAKE_CURRENT_LIST_DIR}/core_kernels.cpp")
    target_link_libraries(core_kernels PRIVATE voxtrel_core benchmark::benchmark)
endif()
