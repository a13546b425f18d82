# One set of warnings for every target of ours: link bqw_warnings (PRIVATE).
# BQW_WERROR turns them into errors, as CI builds.
option(BQW_WERROR "Treat compiler warnings as errors" OFF)
add_library(bqw_warnings INTERFACE)
target_compile_options(bqw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  $<$<BOOL:${BQW_WERROR}>:-Werror>)
