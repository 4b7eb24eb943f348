# leafcutter_library(NAME folder-target DEPS ...): one library per source folder,
# built from every .cpp in the folder (subfolders excluded). A folder without
# sources yet becomes an interface target so that others can already link it.
function(leafcutter_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# leafcutter_add_subdirs(): add every direct subfolder that has a CMakeLists.txt.
function(leafcutter_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# leafcutter_test(NAME [PREFIX p] SOURCES ... [PROJECT_SOURCES ...] LIBS ...): a
# GoogleTest program registered with CTest. PREFIX starts every CTest name
# ("render." makes "render.Suite.Case"); PROJECT_SOURCES are further sources
# named from the project's root (the fuzz entries a test replays).
function(leafcutter_test name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;PROJECT_SOURCES;LIBS" ${ARGN})
  set(extra "")
  foreach(source ${ARG_PROJECT_SOURCES})
    list(APPEND extra ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  add_executable(${name} ${ARG_SOURCES} ${extra})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    LEAFCUTTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LEAFCUTTER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_PREFIX)
    gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
