# tav_add_tests(NAME <exe> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per component; every test case becomes a CTest test.
function(tav_add_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TAV_BUILD_DIR=${CMAKE_BINARY_DIR};TAV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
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
