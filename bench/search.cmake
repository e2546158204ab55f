# Search: the engine over a large document next to grep over the same file.
#   search_engine FILE [--regex] [--keys|--values] [--runs N] [--threads N] [--replace] QUERY...
#   search_engine FILE --million QUERY
# bench/search_bench.sh runs it with grep -c / grep -cE references measured in the same run.
add_executable(search_engine "${CMAKE_CURRENT_LIST_DIR}/search_engine.cpp")
target_link_libraries(search_engine PRIVATE voxtrel_editor_logic voxtrel_host)
voxtrel_warnings(search_engine)
