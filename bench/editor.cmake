# The viewer: opening a file to the first painted tree, scripted scrolling, and the row
# model's window walks.
#   editor_open FILE [--scroll]   fresh process: open time and peak memory, paint times
#   editor_rowmodel               Google Benchmark: windows deep inside huge documents
if(TARGET voxtrel_window)
    add_executable(editor_open "${CMAKE_CURRENT_LIST_DIR}/editor_open.cpp")
    target_link_libraries(editor_open PRIVATE voxtrel_window voxtrel_editor voxtrel_host)
    voxtrel_warnings(editor_open)
    target_precompile_headers(editor_open REUSE_FROM voxtrel_editor)
endif()
if(benchmark_FOUND)
    add_executable(editor_rowmodel "${CMAKE_CURRENT_LIST_DIR}/editor_rowmodel.cpp")
    target_link_libraries(editor_rowmodel PRIVATE voxtrel_editor_logic benchmark::benchmark)
endif()
#   workspace_tabs A B [N]        two documents in tabs: memory per open, tab switch to first
#                                 paint, memory after N opens and closes
if(TARGET voxtrel_workspace)
    add_executable(workspace_tabs "${CMAKE_CURRENT_LIST_DIR}/workspace_tabs.cpp")
    target_link_libraries(workspace_tabs PRIVATE voxtrel_workspace voxtrel_editor voxtrel_host Qt6::Test)
    voxtrel_warnings(workspace_tabs)
    target_precompile_headers(workspace_tabs REUSE_FROM voxtrel_editor)
endif()
#   table_view FILE [FILTER] [COLUMN]  the table view: ⌘T to the first rows, a filter change, a
#                                 sort, paint time per frame while scrolling
if(TARGET voxtrel_workspace)
    add_executable(table_view "${CMAKE_CURRENT_LIST_DIR}/table_view.cpp")
    target_link_libraries(table_view PRIVATE voxtrel_workspace voxtrel_editor voxtrel_host Qt6::Test)
    voxtrel_warnings(table_view)
    target_precompile_headers(table_view REUSE_FROM voxtrel_editor)
endif()
#   table_columns [COLUMNS] [RECORDS]  the table view over records with many columns (3,000):
#                                 ⌘T, opening the column panel, pinning and hiding a column
if(TARGET voxtrel_workspace)
    add_executable(table_columns "${CMAKE_CURRENT_LIST_DIR}/table_columns.cpp")
    target_link_libraries(table_columns PRIVATE voxtrel_workspace voxtrel_editor voxtrel_host Qt6::Test)
    voxtrel_warnings(table_columns)
    target_precompile_headers(table_columns REUSE_FROM voxtrel_editor)
endif()
#   table_export [FILE] [ROWS]   the table view's Excel export over a million rows (FILE written
#                                 first when missing): its time, and its peak memory next to the
#                                 table view's
if(TARGET voxtrel_workspace)
    add_executable(table_export "${CMAKE_CURRENT_LIST_DIR}/table_export.cpp")
    target_link_libraries(table_export PRIVATE voxtrel_workspace voxtrel_editor voxtrel_host Qt6::Test)
    voxtrel_warnings(table_export)
    target_precompile_headers(table_export REUSE_FROM voxtrel_editor)
endif()
#   journal_edit FILE [EDITS]     the edit journal: time per edit without and with it, and
#                                 recovering EDITS journaled edits against the load
add_executable(journal_edit "${CMAKE_CURRENT_LIST_DIR}/journal_edit.cpp")
target_link_libraries(journal_edit PRIVATE voxtrel_editor_logic voxtrel_host)
voxtrel_warnings(journal_edit)
#   journal_recovery [RECORDS] [EDITS]
#                                 the journal's size after compaction and the peak memory of
#                                 recovering it against the load's, for edits over 1,000
#                                 values and over as many distinct ones
add_executable(journal_recovery "${CMAKE_CURRENT_LIST_DIR}/journal_recovery.cpp")
target_link_libraries(journal_recovery PRIVATE voxtrel_editor_logic voxtrel_host)
voxtrel_warnings(journal_recovery)
