# How a GoogleTest program becomes CTest tests.
#
# Natively each case is a test of its own, named PROGRAM.Suite.Case, so that
# `ctest -R` runs one case and a failure names it; the cases are listed by
# the program itself when ctest runs (gtest_discover_tests, PRE_TEST), so a
# case added to a source needs no configure.  Under Wine, where every process
# costs about a second to start, a program stays one test that runs all of its
# cases.
#
# The cases are registered at the end of the folder that declares the
# program, so that lumbra_test_properties calls after the program still
# reach every one of its cases.
include(GoogleTest)

function(lumbra_gtest_program program)
    # A deferred call's arguments are read when it runs: the name goes in
    # as text now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _lumbra_register_gtest_program [[${program}]])")
endfunction()

# Test properties (set_tests_properties pairs) for every case of `program`.
function(lumbra_test_properties program)
    set_property(TARGET ${program} APPEND PROPERTY LUMBRA_TEST_PROPERTIES ${ARGN})
endfunction()

function(_lumbra_register_gtest_program program)
    get_target_property(properties ${program} LUMBRA_TEST_PROPERTIES)
    if(NOT properties)
        set(properties)
    endif()
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${program} COMMAND ${program})
        if(properties)
            set_tests_properties(${program} PROPERTIES ${properties})
        endif()
    else()
        # A sanitizer build starts a program more slowly than the default
        # five seconds allow for listing its cases.  A parameterised case
        # keeps the name the program gives it, without its value printed.
        gtest_discover_tests(${program} TEST_PREFIX ${program}. DISCOVERY_MODE PRE_TEST
                             DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES
                             PROPERTIES ${properties})
    endif()
endfunction()
