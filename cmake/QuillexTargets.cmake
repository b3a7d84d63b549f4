# Where each layer's include root lives in the build tree (see quillex_include_root).
set(QUILLEX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# An include root holding one link, named after the folder, to that source folder: a target
# that adds the root can write "folder/File.h" and reaches nothing else through it. The link
# is made at configure time, so a fresh clone needs nothing checked in.
function(quillex_include_root name source_dir out_var)
  set(root ${QUILLEX_INCLUDE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  get_filename_component(folder ${source_dir} NAME)
  file(CREATE_LINK ${source_dir} ${root}/${folder} SYMBOLIC)
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# One library per folder under src/: every .cpp in the folder and its sub-folders is part of
# it, so adding a file needs no CMake edit. A folder without sources yet is an INTERFACE library. DEFINES
# are compile definitions its users see too.
#
# Layers are enforced by the build: a library sees only its own folder's headers and those of
# the libraries it links, through include roots that propagate to users, and it may link only
# libraries declared before it (the lower layers).
# The moc step of an existing build reruns only when a file it scanned before changes, so a new
# QObject header (found when the folder is globbed again) would get no moc output and its
# signals would fail to link. Dropping the step's stamp when the header set changes reruns it.
function(quillex_rerun_moc_on_new_headers target headers)
  string(SHA1 header_set "${headers}")
  set(record ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_headers.sha1)
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL header_set)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${record} ${header_set})
  endif()
endfunction()

function(quillex_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;DEFINES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  set(target quillex_${folder})
  foreach(dep ${ARG_DEPS})
    if(dep MATCHES "^quillex_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${target} links ${dep}, which is not a lower layer")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUILLEX_LAYERS ${folder})
  quillex_include_root(${folder} ${CMAKE_CURRENT_SOURCE_DIR}/${folder} root)
  if(sources)
    add_library(${target} ${sources} ${headers})
    quillex_rerun_moc_on_new_headers(${target} "${headers}")
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC ${ARG_DEFINES})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${target} INTERFACE ${ARG_DEFINES})
  endif()
endfunction()

# One test program per tests/<folder>/*_test.cpp (sub-folders included), linked to the folder's library and the
# shared test main. Each program is one CTest test, labelled with its folder.
function(quillex_tests folder)
  cmake_parse_arguments(ARG "WIDGETS" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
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
