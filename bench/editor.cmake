# The viewer: opening a file to the first painted tree, scripted scrolling, and the row
# model's window walks.
#   editor_open FILE [--scroll]   fresh process: open time and peak memory, paint times
#   editor_rowmodel               Google Benchmark: windows deep inside huge documents
if(TARGET voxtrel_editor)
    add_executable(editor_open "${CMAKE_CURRENT_LIST_DIR}/editor_open.cpp")
    target_link_libraries(editor_open PRIVATE voxtrel_editor voxtrel_host)
    voxtrel_warnings(editor_open)
endif()
if(benchmark_FOUND)
    add_executable(editor_rowmodel "${CMAKE_CURRENT_LIST_DIR}/editor_rowmodel.cpp")
    target_link_libraries(editor_rowmodel PRIVATE voxtrel_editor_logic benchmark::benchmark)
endif()
