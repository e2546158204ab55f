# Host file services: one driver that the scripts bench/host_*.sh time against cat, cp
# and jq on files under /tmp.
add_executable(host_files "${CMAKE_CURRENT_LIST_DIR}/host_files.cpp")
target_link_libraries(host_files PRIVATE voxtrel_host)
voxtrel_warnings(host_files)
