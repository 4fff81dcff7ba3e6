# qrp_module(<name> DEPS <targets...> [OUTSIDE_LIBRARY]): a static library
# qrp_<name> from every .cpp below the calling directory. Modules are linked
# whole into the shared library, except those OUTSIDE_LIBRARY (the windows,
# which become a plugin the library opens when a window is needed); tests
# link the modules they exercise directly.
#
# The library's modules keep default visibility: the linker's version script
# decides what the library exports (the C interface, and its C++ layers for
# the plugin and quorprint under a private version). Modules outside the
# library build hidden.
set_property(GLOBAL PROPERTY QRP_MODULES "")

function(qrp_module name)
  cmake_parse_arguments(ARG "OUTSIDE_LIBRARY" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT sources)
    # Headers only so far.
    add_library(qrp_${name} INTERFACE)
    target_include_directories(qrp_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(qrp_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(qrp_${name} STATIC ${sources})
  target_include_directories(qrp_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(qrp_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_OUTSIDE_LIBRARY)
    set_target_properties(qrp_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden)
  else()
    # Exported, yet never interposed: the compiler may inline and call
    # directly as for hidden functions (the library links -Bsymbolic-functions).
    target_compile_options(qrp_${name} PRIVATE -fno-semantic-interposition)
    set_property(GLOBAL APPEND PROPERTY QRP_MODULES qrp_${name})
  endif()
endfunction()

# qrp_test(<name> SOURCES <files...> LIBS <targets...> [WITH_DISPLAY]): one
# GoogleTest program, its cases registered with CTest. It runs without a
# window system (tests/support/without_window_system.cpp), so no modal window
# can wait for a user; WITH_DISPLAY keeps the environment's display.
function(qrp_test name)
  cmake_parse_arguments(ARG "WITH_DISPLAY" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_WITH_DISPLAY)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/without_window_system.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE QRP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QRP_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${ARG_PROPERTIES})
endfunction()

# qrp_gui_test(<name> SOURCES <files...> LIBS <targets...>): a GoogleTest
# program whose main creates the application object on the offscreen
# platform (unless the environment names another), so tests drive real
# widgets with QtTest's key and mouse events. A modal window nobody closes
# would wait for ever: such a test fails after its timeout instead.
function(qrp_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/gui/support/gui_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qrp_gui Qt6::Widgets Qt6::Test
                                        GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/gui/support)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${name} PRIVATE QRP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QRP_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  ${ARG_PROPERTIES})
endfunction()
