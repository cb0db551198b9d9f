# The module's layers, each a library whose include path holds only its own
# headers and those of the layers its link line names:
#
#   api  resources  platform  core         (no project includes beyond these;
#                                           core is the runtime: worker team,
#                                           memory and progress interfaces,
#                                           zero fill, floating-point state,
#                                           CPU dispatch, indexed rows;
#                                           of the platform it sees the
#                                           threads' lock and condition)
#   options record  reduce  bmp            (the row above; reduce uses the
#                                           options record, bmp takes indexed
#                                           rows and knows no reduction)
#   dialogs                                (the rows above)
#   entry                                  (everything)
#
# A layer's headers are reached through a tree of links of its own under
# the build directory, so an include of a layer that is not on the link line
# names a file the compiler cannot find, and the build fails.

# Makes `headers` (paths in the source tree) reachable as "<folder>/<name>"
# for `target` and, with `scope` PUBLIC or INTERFACE, for whatever links it.
function(lumbra_layer_headers target scope)
    set(root ${CMAKE_BINARY_DIR}/layers/${target})
    file(REMOVE_RECURSE ${root})
    foreach(header ${ARGN})
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
        get_filename_component(folder ${root}/${relative} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${header} ${root}/${relative} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
endfunction()

# A layer built from `SOURCES`, exposing `HEADERS`, using the layers `USES`.
# The objects go into the module code library; the link line carries the
# include paths.
function(lumbra_layer name)
    cmake_parse_arguments(LAYER "" "" "SOURCES;HEADERS;USES" ${ARGN})
    add_library(${name} OBJECT ${LAYER_SOURCES})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                             CXX_VISIBILITY_PRESET hidden)
    lumbra_layer_headers(${name} PUBLIC ${LAYER_HEADERS})
    target_link_libraries(${name} PUBLIC ${LAYER_USES})
endfunction()

# A test that `layer` cannot include `header` (expect FAILS) or can
# (expect BUILDS): a one-line source compiled with the layer's include path
# alone, built on demand by the test.
function(lumbra_layer_probe layer header expect)
    string(MAKE_C_IDENTIFIER "${layer}_${header}" probe)
    set(probe layer_probe_${probe})
    set(source ${CMAKE_BINARY_DIR}/layer_probes/${probe}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${probe} PRIVATE ${layer})
    add_test(NAME ${probe}
             COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${probe})
    # Serial: each test runs the build system of this tree.
    set_tests_properties(${probe} PROPERTIES RUN_SERIAL TRUE LABELS layers)
    if(expect STREQUAL "FAILS")
        # Failing for its missing header, not for any other reason.
        string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${header}")
        set_tests_properties(${probe} PROPERTIES
            PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory")
    endif()
endfunction()
