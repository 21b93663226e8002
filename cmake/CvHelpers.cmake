include(${CMAKE_CURRENT_LIST_DIR}/CvBuildSpeed.cmake)

# cv_library(NAME [QT] [DEPS ...])
# One library per folder: every .cpp directly in the calling folder belongs to it, so adding a
# source file needs no edit here. A folder without sources gives an INTERFACE library.
function(cv_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_QT)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND sources ${headers})
  endif()
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${name} PUBLIC CV_VERSION="${PROJECT_VERSION}")
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
      cv_precompile(${name} QT)
    else()
      cv_precompile(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# cv_test(FOLDER [LIBS ...] [LABELS ...]), called from tests/.
# One test program per test folder from every .cpp in it (tests/engine/ui builds test_engine_ui); each GoogleTest case is its own ctest
# test, labelled with the folder name and any extra labels.
function(cv_test folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target "test_${folder}")
  string(REPLACE "/" "_" label "${folder}")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} cv_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  if("Qt6::Test" IN_LIST ARG_LIBS)
    cv_precompile(${target} TEST QT)
  else()
    cv_precompile(${target} TEST)
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/startup/MidiPortsWithoutJack.cpp)
  if(CV_SANITIZE MATCHES "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sanitizer/KeepLibrariesLoaded.cpp)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endif()
  include(GoogleTest)
  set_property(GLOBAL APPEND PROPERTY CV_TEST_LISTS ${target}_TESTS)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label};${ARG_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # Test folders go under the build folder's test-tmp (tests/support; CV_TEST_TMP moves them).
endfunction()
