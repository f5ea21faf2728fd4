# Install rules and the Debian package of the simulators.
#
# Included once, at the end of the top-level CMakeLists.txt, once every
# program target is defined.
#
#   bin/                          the programs of install_programs() below
#   share/man/man1/               their manual pages, NAME.1.gz
#   share/protocol-simulators/    sample.zone, mappings.bin compiled from it,
#                                 the client's scripts (every other file of data/)
#                                 and login_names.txt, the login list built in
#   share/doc/protocol-simulators/ README.md and its picture (docs/byte-map.png),
#                                 copyright, changelog.gz
#   share/lintian/overrides/      protocol-simulators, what lintian is to accept
include(GNUInstallDirs)

# ---- The programs ----
# One line a program: its CMake target, then its name under bin/, which is
# also the name of its manual page, man/NAME.1.
function(install_programs)
  install_program(quorin quorin)
  install_program(client client)
  install_program(mappings mappings)
  install_program(dhcp_responder dhcp-responder)
  install_program(dhcp_check dhcp-check)
  install_program(dns_check dns-check)
  install_program(grade_class grade-class)
  # Built only where libpcap is (see the top-level CMakeLists.txt).
  if(WIRE_MAP)
    install_program(wire_map wire-map)
  endif()
endfunction()

# The maintainer named in the package and in its changelog. A course that
# builds its own package names itself here.
set(PACKAGE_MAINTAINER "Protocol Simulators Maintainers <maintainers@example.org>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
if(NOT PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "PACKAGE_MAINTAINER is \"${PACKAGE_MAINTAINER}\"; "
                      "it must be a name and an address: \"Name <address>\"")
endif()

# The release, fixed so that the same sources give the same package: the date
# of the manual pages' title lines and of the changelog entry, taken from one
# moment (seconds since 1970, UTC) as string(TIMESTAMP) gives it when
# SOURCE_DATE_EPOCH is set. The version is the project's, project(VERSION).
set(RELEASE_TIME 1798632000) # 2026-12-30 12:00:00 UTC
set(saved_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${RELEASE_TIME})
string(TIMESTAMP RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP RELEASE_DATE_RFC5322 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(saved_source_date_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${saved_source_date_epoch}")
endif()

set(SIMULATORS_DATA_DIR ${CMAKE_INSTALL_DATADIR}/protocol-simulators)
set(SIMULATORS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/protocol-simulators)
set(MANUAL_SOURCE_DIR ${PROJECT_SOURCE_DIR}/man)
set(MANUAL_BUILD_DIR ${PROJECT_BINARY_DIR}/man)
set(PACKAGING_BUILD_DIR ${PROJECT_BINARY_DIR}/packaging)

# Directories are made 0755 (files have their modes set by each rule). mkdir
# narrows that by the umask of whoever installs; for the package, a script of
# cpack's, directory_modes.cmake, sets 0755 whatever the umask.
set(directory_permissions
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${directory_permissions})

# A file made at build time, compressed as Debian keeps manual pages and
# changelogs (gzip -9n: no name, no time stamp, so the same text gives the
# same bytes) and installed into `destination`.
function(install_compressed source destination target_name)
  add_custom_command(
    OUTPUT ${source}.gz
    COMMAND gzip -9nkf ${source}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  add_custom_target(${target_name} ALL DEPENDS ${source}.gz)
  install(FILES ${source}.gz DESTINATION ${destination})
endfunction()

# The version and the release date, for the manual pages' title lines, in a
# file that changes only when they do: a page is filled in again then.
set(MANUAL_RELEASE ${MANUAL_BUILD_DIR}/release.cmake)
file(CONFIGURE OUTPUT ${MANUAL_RELEASE}
  CONTENT "set(PROJECT_VERSION @PROJECT_VERSION@)\nset(RELEASE_DATE @RELEASE_DATE@)\n" @ONLY)

# A manual page: man/NAME.1 with @PROJECT_VERSION@ and @RELEASE_DATE@ filled
# in (its title line) and what it says of the login list the build uses
# (manual_page.cmake names them), compressed. The list is read at build
# time, when the login table is made from it, so the page is filled in then.
function(add_manual_page page)
  set(source ${MANUAL_SOURCE_DIR}/${page})
  set(filled ${MANUAL_BUILD_DIR}/${page})
  add_custom_command(
    OUTPUT ${filled}
    COMMAND ${CMAKE_COMMAND} -DPAGE_SOURCE=${source} -DPAGE_OUTPUT=${filled} -DRELEASE_FACTS=${MANUAL_RELEASE}
            -DLOGIN_FACTS=${LOGIN_FACTS} -P ${PROJECT_SOURCE_DIR}/packaging/manual_page.cmake
    DEPENDS ${source} ${MANUAL_RELEASE} ${LOGIN_FACTS} ${PROJECT_SOURCE_DIR}/packaging/manual_page.cmake
    COMMENT "Filling in the manual page ${page}"
    VERBATIM)
  string(REPLACE "." "_" target_name "manual_${page}")
  install_compressed(${filled} ${CMAKE_INSTALL_MANDIR}/man1 ${target_name})
  # The facts of the login list come from the step that makes the login
  # table, in common/.
  add_dependencies(${target_name} login_table)
endfunction()

# A program and its manual page. `installed_name` is the name under bin/.
# The installed copy loses its .comment section (the compilers' version
# strings, which every object file and the C runtime's start files carry and
# no compile flag leaves out): Debian's packages ship programs without it.
# The names installed are kept in the global property INSTALLED_PROGRAMS for
# the package test.
function(install_program target installed_name)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(output_name STREQUAL installed_name)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${installed_name})
  endif()
  install(CODE "
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${installed_name}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${installed}\"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"objcopy could not remove the .comment section of \${installed}\")
    endif()")
  add_manual_page(${installed_name}.1)
  set_property(GLOBAL APPEND PROPERTY INSTALLED_PROGRAMS ${installed_name})
endfunction()

if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "The install rules need objcopy (binutils) to take the .comment section off the programs")
endif()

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
# The README's picture of a byte-map page, where its link looks for it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/byte-map.png DESTINATION ${SIMULATORS_DOC_DIR}/docs)
# The login list the programs were built with (the build's copy of it), so
# that each user can find their port in it.
install(FILES ${LOGIN_NAMES_BUILT} DESTINATION ${SIMULATORS_DATA_DIR})

# The copyright file in Debian's machine-readable format, made from LICENSE:
# the holder from its copyright line, the licence text from "Permission is
# hereby granted" on, each line indented by one space and each empty line
# written " .", as the format has it. MIT is called Expat there.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(FIND "${license_text}" "Permission is hereby granted" permission_start)
if(permission_start EQUAL -1)
  message(FATAL_ERROR "LICENSE does not hold the MIT (Expat) permission text")
endif()
string(SUBSTRING "${license_text}" ${permission_start} -1 license_body)
string(STRIP "${license_body}" license_body)
string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REPLACE "\n" "\n " license_body "${license_body}")
file(WRITE ${PACKAGING_BUILD_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: protocol-simulators\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  " ${license_body}\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PACKAGING_BUILD_DIR}/copyright DESTINATION ${SIMULATORS_DOC_DIR})

# The Debian changelog of a native package: one entry, for this version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PACKAGING_BUILD_DIR}/changelog @ONLY)
install_compressed(${PACKAGING_BUILD_DIR}/changelog ${SIMULATORS_DOC_DIR} package_changelog)

# What lintian is told to accept in the package, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME protocol-simulators)

# The programs' install rules, the Debian package and its tests.
function(add_package)
  install_programs()
  get_property(installed_programs GLOBAL PROPERTY INSTALLED_PROGRAMS)

  # ---- The Debian package ----
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME protocol-simulators)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "protocol-simulators")
  set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DNS server and DHCP client simulators for studying the protocols")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorin answers one DNS query from a table of records, and client runs a\n"
    "script of DHCP messages against a server. Both narrate every step and\n"
    "show every message as a hex dump, to be read beside RFC 1035 and\n"
    "RFC 2131. Each user of the machine gets a UDP port of their own on\n"
    "127.0.0.1 from a login table compiled into the programs. Also holds the\n"
    "mappings tool, which compiles record text into quorin's table, and\n"
    "dhcp-responder, a DHCP server to run the client against, dhcp-check,\n"
    "which grades a DHCP server against RFC 2131 rule by rule, and dns-check,\n"
    "which grades a DNS server against quorin byte by byte, and grade-class,\n"
    "which grades a whole class with both, each student in a bubblewrap\n"
    "sandbox of their own, and wire-map, which draws the messages of a run\n"
    "or of a capture as a web page, every byte named.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The dependencies are read off the programs by dpkg-shlibdeps (dpkg-dev):
  # libc6, libstdc++6 and libgcc-s1 at the versions the build used, and
  # libpcap0.8 for wire-map.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # grade-class makes its sandboxes with bwrap; the other programs need it not.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bubblewrap)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${directory_permissions})
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/directory_modes.cmake)
  include(CPack)

  # ---- Tests of the installed programs and of the manual pages ----
  if(BUILD_TESTING)
    set(package_tests ${PROJECT_SOURCE_DIR}/tests/package)
    list(JOIN installed_programs "," installed_programs)
    add_test(NAME package.manual_pages
      COMMAND ${TEST_PYTHON} -m pytest -q -p no:cacheprovider ${package_tests}/test_manual_pages.py)
    set_tests_properties(package.manual_pages PROPERTIES
      TIMEOUT 120
      ENVIRONMENT "MANUAL_DIR=${MANUAL_SOURCE_DIR};DHCP_RESPONDER=$<TARGET_FILE:dhcp_responder>")
    # Builds the .deb with cpack into a scratch folder, checks it with lintian,
    # installs it with dpkg into a scratch root and runs the programs from
    # there. lintian runs where the programs carry the whole hardening: not in
    # the sanitizer and fuzz trees, nor in a Debug build (no _FORTIFY_SOURCE).
    set(lintian_check $<NOT:$<CONFIG:Debug>>)
    if(SANITIZE OR FUZZ)
      set(lintian_check 0)
    endif()
    add_test(NAME package.deb
      COMMAND ${TEST_PYTHON} -m pytest -q -p no:cacheprovider ${package_tests}/test_package.py)
    set_tests_properties(package.deb PROPERTIES
      TIMEOUT 600
      ENVIRONMENT "CPACK_CONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake;CPACK=${CMAKE_CPACK_COMMAND};FAKE_GETLOGIN=$<TARGET_FILE:fake_getlogin>;BUILD_DIR=${PROJECT_BINARY_DIR};SOURCE_DIR=${PROJECT_SOURCE_DIR};INSTALLED_PROGRAMS=${installed_programs};LINTIAN_CHECK=${lintian_check};LOGIN_NAMES=${LOGIN_NAMES_BUILT}")
    # In a sanitizer build the packaged programs are instrumented too: their
    # reports go where the end-to-end tests' go, with the same sanitizer
    # options (the programs carry their sanitizer runtimes linked in, and the
    # getlogin stand-in is built without them).
    add_sanitizer_environment(package.deb package.manual_pages)
  endif()
endfunction()

add_package()
