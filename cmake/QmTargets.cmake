# Build helpers shared by every folder of the tree.
#
# Each source folder is one static library: qm_area_library(NAME [GROUP g] [DEPS ...] [PUBLIC_DEPS ...])
# takes every .cpp/.c file of the folder that calls it. Test folders use qm_test(NAME DEPS ...).

function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(qm_area_library name)
  cmake_parse_arguments(ARG "" "GROUP" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_GROUP STREQUAL "platform")
    qm_platform_area(${name} "${sources}" "${ARG_DEPS}" "${ARG_PUBLIC_DEPS}")
    return()
  endif()
  if(NOT sources)
    # A folder of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  else()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
    qm_warnings(${name})
  endif()
  if(ARG_GROUP)
    qm_join_group(${ARG_GROUP} ${name})
  endif()
endfunction()

# An area of the Windows stand-in. Its code goes into the one shared stand-in library
# (qm_platform_library, target "platform"), so every module of a process shares one handle
# table, last error, COM runtime and registry connection, as with the system libraries on
# Windows. The area's name stays a target of its own that links the shared library, and its
# objects are an OBJECT library "<name>_objects".
function(qm_platform_area name sources deps publicDeps)
  set(external "")
  foreach(dep ${deps} ${publicDeps})
    if(NOT dep MATCHES "^platform(_|$)")
      list(APPEND external ${dep})
    endif()
  endforeach()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE platform)
  if(sources)
    add_library(${name}_objects OBJECT ${sources})
    target_include_directories(${name}_objects PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_objects PRIVATE ${external})
    target_compile_options(${name}_objects PRIVATE -fno-semantic-interposition)
    qm_warnings(${name}_objects)
    set_property(GLOBAL APPEND PROPERTY QM_PLATFORM_OBJECTS ${name}_objects)
  endif()
  set_property(GLOBAL APPEND PROPERTY QM_PLATFORM_PRIVATE_DEPS ${external})
  foreach(dep ${publicDeps})
    if(NOT dep MATCHES "^platform(_|$)")
      set_property(GLOBAL APPEND PROPERTY QM_PLATFORM_PUBLIC_DEPS ${dep})
    endif()
  endforeach()
endfunction()

# The shared stand-in library from every area's objects: libqmstandin.so in the bin folder,
# which programs find beside themselves and tests through a relative run path.
function(qm_platform_library)
  get_property(objects GLOBAL PROPERTY QM_PLATFORM_OBJECTS)
  get_property(privateDeps GLOBAL PROPERTY QM_PLATFORM_PRIVATE_DEPS)
  get_property(publicDeps GLOBAL PROPERTY QM_PLATFORM_PUBLIC_DEPS)
  list(REMOVE_DUPLICATES privateDeps)
  if(publicDeps)
    list(REMOVE_DUPLICATES publicDeps)
  endif()
  set(objectFiles "")
  foreach(object ${objects})
    list(APPEND objectFiles $<TARGET_OBJECTS:${object}>)
  endforeach()
  add_library(platform SHARED ${objectFiles})
  set_target_properties(platform PROPERTIES OUTPUT_NAME qmstandin)
  target_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(platform PUBLIC ${publicDeps} PRIVATE ${privateDeps})
  # Calls inside the library bind to its own definitions (no interposition, no PLT hop).
  target_link_options(platform PRIVATE -Wl,-Bsymbolic-functions -Wl,--no-undefined)
endfunction()

# Adds every sub-folder that has a CMakeLists.txt, in name order.
function(qm_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# The objects of a source file that several test programs take (a fixture of another folder,
# given as SOURCES): compiled once, with the usage requirements of the first program's DEPS.
function(qm_shared_test_objects out source deps)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" objects "qm_shared_${relative}")
  if(NOT TARGET ${objects})
    add_library(${objects} OBJECT ${source})
    target_link_libraries(${objects} PRIVATE ${deps} qm_test_support GTest::gtest GTest::gmock)
    qm_warnings(${objects})
  endif()
  set(${out} $<TARGET_OBJECTS:${objects}> PARENT_SCOPE)
endfunction()

# A GoogleTest program from every .cpp of the calling folder, run by CTest as one test; the
# files of SOURCES (fixtures that other programs share) come as objects compiled once.
function(qm_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources AND NOT ARG_SOURCES)
    return() # a folder whose tests are still being written
  endif()
  set(shared "")
  foreach(source ${ARG_SOURCES})
    qm_shared_test_objects(objects ${source} "${ARG_DEPS}")
    list(APPEND shared ${objects})
  endforeach()
  add_executable(${name} ${sources} ${shared})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qm_test_support GTest::gtest GTest::gmock)
  qm_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QM_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()

# A second run of a test program on an Xvfb screen (default 1920x1080x24) for real sizes and
# pictures, which land in build/screenshots; SCREENSHOTS gives it the label "screenshots".
function(qm_xvfb_test name program filter)
  cmake_parse_arguments(ARG "SCREENSHOTS" "SCREEN" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1920x1080x24)
  endif()
  add_test(NAME ${name}
           COMMAND xvfb-run -a -s "-screen 0 ${ARG_SCREEN}" $<TARGET_FILE:${program}> --gtest_filter=${filter})
  set(environment QT_QPA_PLATFORM=xcb QM_XVFB_SCREEN=${ARG_SCREEN} QM_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
      QM_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/bin ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb ENVIRONMENT "${environment}")
  if(ARG_SCREENSHOTS)
    set_tests_properties(${name} PROPERTIES LABELS screenshots)
  endif()
endfunction()

# Gives a program or library its Windows file name (Corvane.exe, Lumbra.dll ...).
function(qm_windows_name target filename)
  get_filename_component(base ${filename} NAME_WE)
  get_filename_component(ext ${filename} EXT)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${base} PREFIX "" SUFFIX ${ext})
endfunction()

# Area libraries may join a group (GROUP platform); qm_group_target(platform) then
# makes one interface target that links every member of the group.
function(qm_join_group group name)
  set_property(GLOBAL APPEND PROPERTY QM_GROUP_${group} ${name})
endfunction()

function(qm_group_target group)
  get_property(members GLOBAL PROPERTY QM_GROUP_${group})
  add_library(${group} INTERFACE)
  target_link_libraries(${group} INTERFACE ${members})
endfunction()

# A deliverable program under its Windows file name:
#   qm_deliverable_program(target FILE Name.exe SOURCES ... DEPS ...)
# Like every deliverable of the system it exports the StringUtil functions.
function(qm_deliverable_program target)
  cmake_parse_arguments(ARG "" "FILE" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/sources/KeepStringUtil.cpp)
  qm_windows_name(${target} ${ARG_FILE})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} common_text)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/StringUtilExports.list")
  qm_warnings(${target})
endfunction()

# The compile options of code that goes into a module another program loads: hidden symbols, so
# the module's copy neither exports nor takes the host's; no unique statics, so a static of an
# inline function is the module's own too. CommonPart and the menu conversation are compiled once
# this way and serve the programs and every module alike.
function(qm_module_code target)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -fno-gnu-unique)
endfunction()

# A module that another program loads (Lumbra.dll, and the Explorer extensions), built as a
# Windows DLL behaves:
#   qm_module(target FILE Name.dll SOURCES ... EXPORTS exports.map [DEPS ...] [OBJECTS_OF lib ...])
# - the shared code of CommonPart (and the static libraries of OBJECTS_OF) goes into the module
#   whole, a copy of its own: their object files, compiled once for every program and module;
# - spdlog's compiled part is linked in statically with hidden symbols (qm_module_spdlog), so the
#   module has its own logger registry and default logger, apart from the host's; fmt is the
#   system's shared library, which holds no state of its own;
# - symbols are hidden; only the names of the export map (a linker version script) are
#   exported, and calls inside the module bind to its own definitions (-Bsymbolic);
# - the stand-in is the shared one of the host process.
function(qm_module target)
  cmake_parse_arguments(ARG "" "FILE;EXPORTS" "SOURCES;DEPS;OBJECTS_OF" ${ARGN})
  get_property(common GLOBAL PROPERTY QM_GROUP_CommonPart)
  set(objects "")
  foreach(library ${common})
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY") # a folder of headers only has no objects
      list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endif()
  endforeach()
  foreach(library ${ARG_OBJECTS_OF})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  add_library(${target} SHARED ${ARG_SOURCES} ${objects})
  qm_windows_name(${target} ${ARG_FILE})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  qm_module_code(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} qm_module_spdlog platform SQLite::SQLite3 OpenSSL::Crypto
                        Threads::Threads nlohmann_json::nlohmann_json)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined
                      "-Wl,--version-script=${ARG_EXPORTS}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
  qm_warnings(${target})
endfunction()

# Resources of a module or program, embedded at build time as a table the module registers
# under its own handle when it is loaded (platform/module/Resources.h):
#   qm_module_resources(target TYPE ID FILE [TYPE ID FILE ...])
function(qm_module_resources target)
  set(entries "")
  set(files "")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args type id file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND entries "${type}|${id}|${file}")
    list(APPEND files ${file})
  endwhile()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}Resources.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DENTRIES=${entries}" -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding the resources of ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
