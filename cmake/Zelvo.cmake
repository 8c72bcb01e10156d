# Helpers shared by every folder's CMakeLists.txt.
set_property(GLOBAL PROPERTY ZELVO_CORE_MODULES "")

# zelvo_module(NAME [LIBS ...] [DEPS ...]): an object library of the folder's sources, part of zelvo_core.
# LIBS names the outside libraries it uses (default: Qt Core and Network, pugixml, libcurl, libcrypto);
# DEPS adds libraries and the core's modules below it.
function(zelvo_module name)
  cmake_parse_arguments(ARG "" "" "LIBS;DEPS" ${ARGN})
  if(NOT ARG_LIBS)
    set(ARG_LIBS Qt6::Core Qt6::Network PkgConfig::PUGIXML PkgConfig::CURL OpenSSL::Crypto)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  # A folder whose sources have not arrived yet adds nothing.
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
  if(NOT compiled)
    return()
  endif()
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} ${ARG_DEPS})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS
    ZELVO_REPOSITORY_URL="${ZELVO_REPOSITORY_URL}" ZELVO_VERSION="${PROJECT_VERSION}")
  set_property(GLOBAL APPEND PROPERTY ZELVO_CORE_MODULES ${name})
endfunction()

# zelvo_core_library(): every module's objects in one static library; every module's headers visible to all.
function(zelvo_core_library)
  get_property(modules GLOBAL PROPERTY ZELVO_CORE_MODULES)
  foreach(m IN LISTS modules)
    foreach(other IN LISTS modules)
      get_target_property(dir ${other} SOURCE_DIR)
      target_include_directories(${m} PRIVATE ${dir})
    endforeach()
  endforeach()
  set(objects "")
  foreach(m IN LISTS modules)
    list(APPEND objects $<TARGET_OBJECTS:${m}>)
  endforeach()
  add_library(zelvo_core STATIC ${objects})
  foreach(m IN LISTS modules)
    get_target_property(dir ${m} SOURCE_DIR)
    target_include_directories(zelvo_core PUBLIC ${dir})
  endforeach()
  target_link_libraries(zelvo_core PUBLIC Qt6::Core Qt6::Network PkgConfig::PUGIXML PkgConfig::CURL OpenSSL::Crypto)
  target_compile_definitions(zelvo_core PUBLIC QT_NO_KEYWORDS
    ZELVO_REPOSITORY_URL="${ZELVO_REPOSITORY_URL}" ZELVO_VERSION="${PROJECT_VERSION}")
endfunction()

# zelvo_test(NAME [LIBS ...] [LABELS ...] [GUI]): one GoogleTest program of the folder's *.cpp files.
function(zelvo_test name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources} ${ZELVO_TEST_MAIN})
  target_link_libraries(${name} PRIVATE zelvo_testsupport zelvo_core GTest::gtest GTest::gmock Qt6::Test ${ARG_LIBS})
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
