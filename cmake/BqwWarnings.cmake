# One set of warnings for every target of ours: link bqw_warnings (PRIVATE).
# BQW_WERROR turns them into errors, as CI builds. Every build but Release
# (what is shipped) also checks the standard library's preconditions: an index
# out of range or an empty optional dereferenced aborts instead of going on.
option(BQW_WERROR "Treat compiler warnings as errors" OFF)
add_library(bqw_warnings INTERFACE)
target_compile_options(bqw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual
  # GCC 12 at -O3 reports -Wrestrict inside libstdc++'s own string code for
  # any `"literal" + std::string` (GCC bug 105651); it says nothing of ours.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${BQW_WERROR}>:-Werror>)
target_compile_definitions(bqw_warnings INTERFACE $<$<NOT:$<CONFIG:Release>>:_GLIBCXX_ASSERTIONS>)
