# Install rules and the Debian package of the simulators.
#
# Included once from the top-level CMakeLists.txt. The programs are built in
# folders of their own, some of which may join the tree later than others,
# so the rules that name a program are deferred to the end of the top-level
# folder: by then every program target that exists has been defined.
#
#   bin/                          quorin, client, mappings, dhcp-responder, dhcp-check
#   share/man/man1/               quorin.1.gz client.1.gz mappings.1.gz dhcp-responder.1.gz
#                                 dhcp-check.1.gz
#   share/protocol-simulators/    sample.zone, mappings.bin compiled from it,
#                                 and the client's scripts (every other file of data/)
#   share/doc/protocol-simulators/ README.md
include(GNUInstallDirs)

set(SIMULATORS_DATA_DIR ${CMAKE_INSTALL_DATADIR}/protocol-simulators)
set(SIMULATORS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/protocol-simulators)
set(MANUAL_SOURCE_DIR ${PROJECT_SOURCE_DIR}/man)
set(MANUAL_BUILD_DIR ${PROJECT_BINARY_DIR}/man)

# A manual page compressed as Debian keeps them (gzip -9n: no name, no time
# stamp, so the same page gives the same bytes); built with the program.
function(add_manual_page page)
  set(source ${MANUAL_SOURCE_DIR}/${page})
  set(copy ${MANUAL_BUILD_DIR}/${page})
  if(NOT EXISTS ${source})
    message(STATUS "No manual page ${page} yet")
    return()
  endif()
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MANUAL_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  string(REPLACE "." "_" target_name "manual_${page}")
  add_custom_target(${target_name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# A program and its manual page. `installed_name` is the name under bin/.
function(install_program target installed_name)
  if(NOT TARGET ${target})
    message(STATUS "Not installing ${installed_name}: there is no target ${target} yet")
    return()
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(output_name STREQUAL installed_name)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${installed_name})
  endif()
  add_manual_page(${installed_name}.1)
endfunction()

# The sample records, compiled at build time by the project's own tool, so
# that the package holds a mappings.bin that quorin loads as it is.
set(SAMPLE_MAPPINGS ${PROJECT_BINARY_DIR}/data/mappings.bin)
add_custom_command(
  OUTPUT ${SAMPLE_MAPPINGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/data
  COMMAND $<TARGET_FILE:mappings> compile ${PROJECT_SOURCE_DIR}/data/sample.zone ${SAMPLE_MAPPINGS}
  DEPENDS mappings ${PROJECT_SOURCE_DIR}/data/sample.zone
  COMMENT "Compiling the sample records into mappings.bin"
  VERBATIM)
add_custom_target(sample_mappings ALL DEPENDS ${SAMPLE_MAPPINGS})
install(FILES ${SAMPLE_MAPPINGS} DESTINATION ${SIMULATORS_DATA_DIR})

# data/ holds the sample records and the client's scripts, all plain text;
# the folder is read at install time, so a script added later comes along.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${SIMULATORS_DATA_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  PATTERN ".*" EXCLUDE
  PATTERN "*~" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${SIMULATORS_DOC_DIR})

function(finish_packaging)
  install_program(quorin quorin)
  install_program(client client)
  install_program(mappings mappings)
  install_program(dhcp_responder dhcp-responder)
  install_program(dhcp_check dhcp-check)

  # ---- The Debian package ----
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME protocol-simulators)
  set(CPACK_PACKAGE_VERSION 1.0.0)
  set(CPACK_PACKAGE_VENDOR "protocol-simulators")
  set(CPACK_PACKAGE_CONTACT "protocol-simulators maintainers <root@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DNS server and DHCP client simulators for studying the protocols")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorin answers one DNS query from a table of records, and client runs a\n"
    "script of DHCP messages against a server. Both narrate every step and\n"
    "show every message as a hex dump, to be read beside RFC 1035 and\n"
    "RFC 2131. Each user of the machine gets a UDP port of their own on\n"
    "127.0.0.1 from a login table compiled into the programs. Also holds the\n"
    "mappings tool, which compiles record text into quorin's table, and\n"
    "dhcp-responder, a DHCP server to run the client against, and dhcp-check,\n"
    "which grades a DHCP server against RFC 2131 rule by rule.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The dependencies are read off the programs by dpkg-shlibdeps (dpkg-dev):
  # libc6, libstdc++6 and libgcc-s1 at the versions the build used.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  include(CPack)

  # ---- Tests of the installed programs and of the manual pages ----
  if(BUILD_TESTING)
    set(package_tests ${PROJECT_SOURCE_DIR}/tests/package)
    # The programs whose targets exist; the package test runs each of them.
    set(installed_programs quorin mappings)
    if(TARGET client)
      list(APPEND installed_programs client)
    endif()
    if(TARGET dhcp_responder)
      list(APPEND installed_programs dhcp-responder)
    endif()
    if(TARGET dhcp_check)
      list(APPEND installed_programs dhcp-check)
    endif()
    list(JOIN installed_programs "," installed_programs)
    set(responder_file "")
    if(TARGET dhcp_responder)
      set(responder_file $<TARGET_FILE:dhcp_responder>)
    endif()
    add_test(NAME package.manual_pages
      COMMAND ${TEST_PYTHON} -m pytest -q -p no:cacheprovider ${package_tests}/test_manual_pages.py)
    set_tests_properties(package.manual_pages PROPERTIES
      TIMEOUT 120
      ENVIRONMENT "MANUAL_DIR=${MANUAL_SOURCE_DIR};DHCP_RESPONDER=${responder_file}")
    # Builds the .deb with cpack into a scratch folder, installs it with dpkg
    # into a scratch root and runs the programs from there.
    add_test(NAME package.deb
      COMMAND ${TEST_PYTHON} -m pytest -q -p no:cacheprovider ${package_tests}/test_package.py)
    set_tests_properties(package.deb PROPERTIES
      TIMEOUT 600
      ENVIRONMENT "CPACK_CONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake;CPACK=${CMAKE_CPACK_COMMAND};FAKE_GETLOGIN=$<TARGET_FILE:fake_getlogin>;BUILD_DIR=${PROJECT_BINARY_DIR};SOURCE_DIR=${PROJECT_SOURCE_DIR};INSTALLED_PROGRAMS=${installed_programs}")
    # In a sanitizer build the packaged programs are instrumented too: their
    # reports go where the end-to-end tests' go, with the same sanitizer
    # options (the programs carry their sanitizer runtimes linked in, and the
    # getlogin stand-in is built without them).
    if(SANITIZE)
      set_property(TEST package.deb package.manual_pages APPEND PROPERTY ENVIRONMENT
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:log_path=${PROJECT_BINARY_DIR}/sanitizer-reports/asan"
        "UBSAN_OPTIONS=print_stacktrace=1:log_path=${PROJECT_BINARY_DIR}/sanitizer-reports/ubsan")
    endif()
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL finish_packaging)
