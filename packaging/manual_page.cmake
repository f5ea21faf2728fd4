# Fills in a manual page at build time (cmake -P): man/NAME.1 -> build/man/NAME.1.
#
#   cmake -DPAGE_SOURCE=man/NAME.1 -DPAGE_OUTPUT=OUT -DRELEASE_FACTS=release.cmake
#         -DLOGIN_FACTS=login_facts.cmake -P manual_page.cmake
#
# The page's markers that are filled in:
#   @PROJECT_VERSION@ @RELEASE_DATE@   its title line (from RELEASE_FACTS,
#                                      which packaging.cmake writes)
#   @LOGIN_COUNT_TEXT@                 the names of the login list, "58 names" ("1 name")
#   @LOGIN_FIRST_NAME@                 its first name, the one at port 4000
#   @LOGIN_LAST_PORT@                  the port of its last name
# LOGIN_FACTS is written by the step that makes the login table from the list
# (common/CMakeLists.txt), so the page says what the programs were built with.
cmake_minimum_required(VERSION 3.25)

foreach(required PAGE_SOURCE PAGE_OUTPUT RELEASE_FACTS LOGIN_FACTS)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "manual_page.cmake needs -D${required}=...")
  endif()
endforeach()

include(${RELEASE_FACTS})
include(${LOGIN_FACTS})
if(LOGIN_COUNT EQUAL 1)
  set(LOGIN_COUNT_TEXT "1 name")
else()
  set(LOGIN_COUNT_TEXT "${LOGIN_COUNT} names")
endif()

configure_file(${PAGE_SOURCE} ${PAGE_OUTPUT} @ONLY)
# configure_file leaves an unchanged page as it was; the build compares times.
file(TOUCH ${PAGE_OUTPUT})
