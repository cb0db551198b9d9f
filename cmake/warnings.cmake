# The warnings every target of the project is built with, and -Werror on
# them when LUMBRA_WERROR is on (the presets and CI; a developer trying a
# newer compiler can turn it off with -DLUMBRA_WERROR=OFF).
#
# -Wconversion means GCC's: conversions that may change a value, not those
# between signed and unsigned of one width.  Clang's -Wconversion also holds
# -Wsign-conversion; it is left out there so that both compilers check the
# same thing, and a build with one is clean with the other.
add_compile_options(-Wall -Wextra -Wshadow -Wconversion)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-Wno-sign-conversion)
endif()
if(LUMBRA_WERROR)
    add_compile_options(-Werror)
endif()
