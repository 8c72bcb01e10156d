# Helpers shared by every folder's CMakeLists.txt.
set_property(GLOBAL PROPERTY ZELVO_MODULES "")

# zelvo_module(NAME [USES ...] [PRIVATE_USES ...]): the folder's sources as one static library. USES names the
# modules below it and the outside libraries that its headers need; PRIVATE_USES the outside libraries that
# only its sources need. A module's include path holds its own folder and those of what it uses, so an
# include of a module it does not use does not compile.
function(zelvo_module name)
  cmake_parse_arguments(ARG "" "" "USES;PRIVATE_USES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_USES} PRIVATE ${ARG_PRIVATE_USES})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS
    ZELVO_REPOSITORY_URL="${ZELVO_REPOSITORY_URL}" ZELVO_VERSION="${PROJECT_VERSION}")
  # The graph as the build holds it, for tests/app_main/LayoutTest.cpp: "FOLDER: MODULE..." per line.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(modules "")
  foreach(use IN LISTS ARG_USES)
    if(use MATCHES "^zelvo_")
      list(APPEND modules ${use})
    endif()
  endforeach()
  string(REPLACE ";" " " modules "${modules}")
  set_property(GLOBAL APPEND PROPERTY ZELVO_MODULES "${name} ${folder}: ${modules}")
endfunction()

# zelvo_module_graph(): writes the modules' graph to the build folder's modules.txt.
function(zelvo_module_graph)
  get_property(lines GLOBAL PROPERTY ZELVO_MODULES)
  string(REPLACE ";" "\n" text "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/modules.txt CONTENT "${text}\n")
endfunction()

# zelvo_test(NAME [LIBS ...] [LABELS ...] [GUI]): one GoogleTest program of the folder's *.cpp files.
function(zelvo_test name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources} ${ZELVO_TEST_MAIN})
  target_link_libraries(${name} PRIVATE zelvo_testsupport GTest::gtest GTest::gmock Qt6::Test ${ARG_LIBS})
  set(env "QT_QPA_PLATFORM=offscreen;ZELVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};ZELVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_GUI)
    target_compile_definitions(${name} PRIVATE ZELVO_GUI_TEST)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 LABELS "${ARG_LABELS}")
endfunction()

# zelvo_test_translation(TEST): the invented translation translations/zelvo_eo.ts of the folder, built as the
# package's are into the build folder's translations/, before TEST runs.
function(zelvo_test_translation test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS LinguistTools)
  set(qm ${CMAKE_CURRENT_BINARY_DIR}/translations/zelvo_eo.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/translations
    COMMAND $<TARGET_FILE:Qt6::lrelease> -silent ${CMAKE_CURRENT_SOURCE_DIR}/translations/zelvo_eo.ts -qm ${qm}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/translations/zelvo_eo.ts VERBATIM)
  add_custom_target(${test}_translations DEPENDS ${qm})
  add_dependencies(${test} ${test}_translations)
endfunction()
