# The private PostgreSQL cluster of the tests (scripts/pg_test_cluster.sh): started once per ctest run before
# the first test that needs it and finished (stopped, its data removed) after the last, whatever their
# outcome, through the CTest fixture tav_pg_cluster. Each test process is short (one test case each), so a
# cluster per process would cost its start every time; the fixture costs it once. Tests that need it find its
# connection string in TAV_TEST_PG, which is empty when the server programs are not installed (the tests then
# skip, saying so).
file(GLOB _tav_pg_bin_dirs LIST_DIRECTORIES true /usr/lib/postgresql/*/bin)
list(SORT _tav_pg_bin_dirs COMPARE NATURAL ORDER DESCENDING)
find_program(TAV_PG_CTL pg_ctl HINTS ${_tav_pg_bin_dirs})
find_program(TAV_PG_INITDB initdb HINTS ${_tav_pg_bin_dirs})
set(TAV_TEST_PG "")
if(TAV_PG_CTL AND TAV_PG_INITDB)
  get_filename_component(_tav_pg_bin ${TAV_PG_INITDB} DIRECTORY)
  set(_tav_pg_folder ${CMAKE_BINARY_DIR}/var/pgtest)
  # A socket's path must fit 107 bytes: a build folder too deep for that reaches the cluster through a link in
  # /tmp named after the build folder. So does one whose path holds a blank, a quote or a backslash, which a
  # connection string would have to quote (as would every test that hands it on in a command line).
  set(_tav_pg_socket ${_tav_pg_folder})
  set(_tav_pg_link "")
  string(LENGTH "${_tav_pg_folder}/.s.PGSQL.5432.lock" _tav_pg_socket_length)
  if(_tav_pg_socket_length GREATER 107 OR _tav_pg_folder MATCHES "[ '\"]" OR _tav_pg_folder MATCHES "\\\\")
    string(SHA256 _tav_pg_hash "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${_tav_pg_hash}" 0 16 _tav_pg_hash)
    set(_tav_pg_link /tmp/tav_pgsocket_${_tav_pg_hash})
    set(_tav_pg_socket ${_tav_pg_link})
  endif()
  set(TAV_TEST_PG "host=${_tav_pg_socket} port=5432 user=tav dbname=postgres passfile=${_tav_pg_socket}/pgpass")
  add_test(NAME pg_test_cluster_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/pg_test_cluster.sh start ${_tav_pg_bin}
                                              ${_tav_pg_folder} ${_tav_pg_link})
  add_test(NAME pg_test_cluster_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/pg_test_cluster.sh finish ${_tav_pg_bin}
                                             ${_tav_pg_folder} ${_tav_pg_link})
  set_tests_properties(pg_test_cluster_start PROPERTIES FIXTURES_SETUP tav_pg_cluster TIMEOUT 120)
  set_tests_properties(pg_test_cluster_stop PROPERTIES FIXTURES_CLEANUP tav_pg_cluster TIMEOUT 120)
endif()

# tav_add_tests(NAME <exe> SOURCES <files...> LIBS <libs...> [POSTGRES] [POSTGRES_RUN <gtest filter>])
# One GoogleTest executable per component; every test case becomes a CTest test. POSTGRES: its tests may use
# the private PostgreSQL cluster (TAV_TEST_PG). POSTGRES_RUN: the tests the filter names run a second time,
# named "postgres/<test>", with TAV_TEST_BACKEND=postgres, which tells the store's test support to put the
# store on the cluster instead of in files.
function(tav_add_tests)
  cmake_parse_arguments(T "POSTGRES" "NAME;POSTGRES_RUN" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(_environment "TAV_BUILD_DIR=${CMAKE_BINARY_DIR}" "TAV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set(_fixtures "")
  if(T_POSTGRES)
    list(APPEND _environment "TAV_TEST_PG=${TAV_TEST_PG}")
    # For the tests that restart a cluster of their own under a running store (pg_own_cluster_test_support.h).
    if(TAV_TEST_PG)
      list(APPEND _environment "TAV_PG_CLUSTER_SCRIPT=${CMAKE_SOURCE_DIR}/scripts/pg_test_cluster.sh"
           "TAV_PG_BIN_DIR=${_tav_pg_bin}")
    endif()
    if(TAV_TEST_PG)
      set(_fixtures PROPERTIES FIXTURES_REQUIRED tav_pg_cluster)
    endif()
  endif()
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${_fixtures} DISCOVERY_TIMEOUT 60)
  # The discovery passes every item of a property's list on as a property of its own, so that an
  # environment of several variables would lose all but the first: it is set by a file ctest includes after
  # the discovered list instead, on every test of the list.
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake)
  file(WRITE ${_file} "if(DEFINED ${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT \"${_environment}\")\nendif()\n")
  if(T_POSTGRES AND T_POSTGRES_RUN AND TAV_TEST_PG)
    gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TEST_PREFIX "postgres/"
                         TEST_FILTER "${T_POSTGRES_RUN}" TEST_LIST ${T_NAME}_POSTGRES_TESTS ${_fixtures}
                         DISCOVERY_TIMEOUT 60)
    file(APPEND ${_file} "if(DEFINED ${T_NAME}_POSTGRES_TESTS)\n"
         "  set_tests_properties(\${${T_NAME}_POSTGRES_TESTS} PROPERTIES ENVIRONMENT "
         "\"${_environment};TAV_TEST_BACKEND=postgres\")\nendif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# Splits the .cpp files of the current folder (or of the folders given after the two outputs) into library
# sources and tests (*_test.cpp).
function(tav_glob_sources out_src out_tests)
  set(_dirs ${ARGN})
  if(NOT _dirs)
    set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(_all)
  foreach(d ${_dirs})
    file(GLOB _found CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND _all ${_found})
  endforeach()
  set(_src)
  set(_tests)
  foreach(f ${_all})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  set(${out_src} ${_src} PARENT_SCOPE)
  set(${out_tests} ${_tests} PARENT_SCOPE)
endfunction()

# tav_test_timeout(<seconds> <test names...>)
# A longer limit for discovered tests whose work is truly large. The discovered tests exist only when ctest
# reads the folder's test file, so the limit is set by a file ctest includes after the discovered list.
function(tav_test_timeout seconds)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/tav_test_timeouts.cmake)
  get_property(_included DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT _file IN_LIST _included)
    file(WRITE ${_file} "")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
  endif()
  foreach(t ${ARGN})
    file(APPEND ${_file} "set_tests_properties([=[${t}]=] PROPERTIES TIMEOUT ${seconds})\n")
  endforeach()
endfunction()
