# One place for the build settings every target shares.
add_library(gd_common INTERFACE)
target_compile_features(gd_common INTERFACE cxx_std_20)
target_compile_options(gd_common INTERFACE -Wall -Wextra -Wpedantic -fcoroutines)
if(GD_WERROR)
  target_compile_options(gd_common INTERFACE -Werror)
endif()
# Optimised builds are optimised for size. The program's own code is glue
# around Qt, which does the drawing and the layout: at -O2 it is 2.6 MB of
# machine code, nearly all of it kept in memory all day; at -Os 1.4 MB, with
# update-to-paint and start-up as fast within the benchmarks' noise.
target_compile_options(gd_common INTERFACE $<$<CONFIG:Release,RelWithDebInfo>:-Os>)
target_compile_definitions(gd_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS
  GD_VERSION="${PROJECT_VERSION}")
target_include_directories(gd_common INTERFACE ${PROJECT_SOURCE_DIR}/src)

# Build speed: ccache, whose cache lives outside the clone, and a precompiled
# header per library for the Qt and standard headers nearly every source
# includes. GCC writes a different precompiled header on every build, and
# ccache keys every object on it, so with it on a second clone never hits the
# cache: it is off by default and pays only for one-off cold builds.
option(GD_PCH "Precompile the shared Qt and standard headers" OFF)
# Paths are made relative to the clone and the working directory is left out
# of the hash, so a second clone on the same machine (CI beside a developer)
# reuses the first one's objects; the precompiled headers need the sloppiness.
find_program(GD_CCACHE ccache)
if(GD_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${GD_CCACHE})
endif()

# The developer and test build (scripts/lib.sh turns it on) makes gd_core
# and gd_gui shared libraries: a change to one source then relinks one
# library instead of every test executable, and the executables are not
# relinked at all while the libraries' symbols stay what they were. The
# package and the Windows build keep one self-contained program.
option(GD_SHARED_LIBS "Build gd_core and gd_gui as shared libraries (faster rebuilds)" OFF)
if(GD_SHARED_LIBS AND NOT WIN32)
  set(GD_LIBRARY_KIND SHARED)
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
else()
  set(GD_LIBRARY_KIND STATIC)
endif()

# lld links a test executable in a third of the CPU time of the default
# linker, and every test relinks after any change to the libraries.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld GD_HAS_LLD)
if(GD_HAS_LLD)
  target_link_options(gd_common INTERFACE -fuse-ld=lld)
endif()

# gd_use_pch(target header) precompiles header for target;
# gd_use_pch(target REUSE other) reuses other's (same flags and defines).
function(gd_use_pch target mode what)
  if(NOT GD_PCH)
    return()
  endif()
  if(mode STREQUAL "REUSE")
    target_precompile_headers(${target} REUSE_FROM ${what})
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${what})
  endif()
endfunction()

# Sanitizer builds (scripts/test makes one with address,undefined and one with
# thread): every target that links gd_common is instrumented.
set(GD_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(GD_SANITIZE)
  target_compile_options(gd_common INTERFACE -fsanitize=${GD_SANITIZE} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(gd_common INTERFACE -fsanitize=${GD_SANITIZE})
endif()
