# Per package kind: the system package installs below /usr; the update archive is the
# installed tree itself (bin/, share/), unpacked into the folder the user installed it in.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
else()
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
