# The comparison view over two files.
#   compare_view FILE SECOND      load time of FILE, then SECOND chosen in the comparison view
#                                 to its first painted differences; gen_compare_copy.py
#                                 writes a SECOND with 1 % of FILE's records touched
if(TARGET voxtrel_workspace)
    add_executable(compare_view "${CMAKE_CURRENT_LIST_DIR}/compare_view.cpp")
    target_link_libraries(compare_view PRIVATE voxtrel_workspace voxtrel_editor voxtrel_host Qt6::Test)
    voxtrel_warnings(compare_view)
    target_precompile_headers(compare_view REUSE_FROM voxtrel_editor)
endif()
