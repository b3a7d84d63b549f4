# One library per folder under src/: every .cpp in the folder is part of it, so adding a
# file needs no CMake edit. A folder without sources yet is an INTERFACE library. DEFINES
# are compile definitions its users see too.
function(quillex_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;DEFINES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  set(target quillex_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC ${ARG_DEFINES})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${target} INTERFACE ${ARG_DEFINES})
  endif()
endfunction()

# One test program per tests/<folder>/*_test.cpp, linked to the folder's library and the
# shared test main. Each program is one CTest test, labelled with its folder.
function(quillex_tests folder)
  cmake_parse_arguments(ARG "WIDGETS" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(ARG_WIDGETS)
    set(main quillex_widget_test_main)
  else()
    set(main quillex_test_main)
  endif()
  foreach(file ${tests})
    get_filename_component(name ${file} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE quillex_${folder} ${ARG_LIBS} ${main})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${folder} TIMEOUT 300
      ENVIRONMENT "TZ=America/Los_Angeles;LC_ALL=C.UTF-8")
  endforeach()
endfunction()

# One benchmark program per bench/*_bench.cpp.
function(quillex_benchmark file)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
