# Run by cpack on the staging folder, after the install and before the .deb
# is made from it: every directory of the package becomes 0755. The install
# rules ask for that mode (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS), but
# they make directories with mkdir, whose mode the umask still narrows: under
# umask 027 they would come out 0750, and the .deb keeps the modes it finds.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "No staging folder to set the directory modes in: '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(directories "${CPACK_TEMPORARY_DIRECTORY}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND directories "${entry}")
  endif()
endforeach()
file(CHMOD ${directories} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
