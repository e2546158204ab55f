# The dialogs over documents, in the real interface offscreen:
#   profile_view FILE             load, then the data profile of all records to the painted table
if(TARGET voxtrel_workspace)
    add_executable(profile_view "${CMAKE_CURRENT_LIST_DIR}/profile_view.cpp")
    target_link_libraries(profile_view PRIVATE voxtrel_workspace voxtrel_editor voxtrel_host Qt6::Test)
    voxtrel_warnings(profile_view)
    target_precompile_headers(profile_view REUSE_FROM voxtrel_editor)
endif()
