# One place for the build settings every target shares.
add_library(gd_common INTERFACE)
target_compile_features(gd_common INTERFACE cxx_std_20)
target_compile_options(gd_common INTERFACE -Wall -Wextra -Wpedantic -fcoroutines)
if(GD_WERROR)
  target_compile_options(gd_common INTERFACE -Werror)
endif()
target_compile_definitions(gd_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS
  GD_VERSION="${PROJECT_VERSION}")
target_include_directories(gd_common INTERFACE ${PROJECT_SOURCE_DIR}/src)
