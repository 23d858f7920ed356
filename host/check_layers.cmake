# Fails the build when a host source includes a layer above its own, or when a
# source outside framework/ includes the toolkit or the web engine (GTK, GDK,
# WebKit, JavaScriptCore): the framework offers them in plain types. The
# layers, lowest first: platform, framework, plugins, app; the entry points in
# src/ itself stand above them all.
#   cmake -DSOURCE_DIR=<host/src> -DSTAMP=<file> -P check_layers.cmake
set(layers platform framework plugins app)
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp")
set(failures "")
foreach(source ${sources})
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  string(REGEX MATCH "^[^/]+" own "${relative}")
  list(FIND layers "${own}" own_rank)
  if(own_rank EQUAL -1)
    continue() # an entry point
  endif()
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    string(REGEX MATCH "^[^/]+" layer "${included}")
    list(FIND layers "${layer}" rank)
    if(rank GREATER own_rank)
      string(APPEND failures "\n  ${relative} includes ${included} (${layer} stands above ${own})")
    endif()
  endforeach()
  if(NOT own STREQUAL "framework")
    file(STRINGS "${source}" toolkit REGEX "^[ \t]*#[ \t]*include[ \t]*<(gtk|gdk|webkit2|webkit|jsc|JavaScriptCore)/")
    foreach(line ${toolkit})
      string(REGEX REPLACE "^[^<]*<([^>]+)>.*$" "\\1" included "${line}")
      string(APPEND failures "\n  ${relative} includes <${included}> (the toolkit and the web engine stay in framework/)")
    endforeach()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "host layers depend one way (app -> plugins -> framework -> platform):${failures}")
endif()
file(WRITE "${STAMP}" "")
