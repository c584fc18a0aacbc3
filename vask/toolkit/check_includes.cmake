# Include rules, checked over the source tree (-DSOURCE_DIR=…):
#   RULE gui (default)  no file outside vask/toolkit, and no public header of it, includes
#                       ImGui, GLFW, GL or X11 headers: the rest of the code speaks the facade, and
#                       builds stay fast
#   RULE theme          no file of vask/theme outside vask/theme/toolkit includes a toolkit
#                       header: the theme's pure part builds and tests without the toolkit
if(NOT RULE)
  set(RULE gui)
endif()
if(RULE STREQUAL "gui")
  set(scope "")
  set(allowed "^vask/toolkit/(.*\\.cpp|internal/.*)$")
  set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](imgui|imgui_[a-z_]*|imconfig|imstb_[a-z_]*|backends/imgui_[a-z0-9_]*)\\.h[>\"]|^[ \t]*#[ \t]*include[ \t]*[<\"](GLFW|GL|KHR|EGL|X11)/")
  set(what "GUI headers included outside the toolkit's sources")
elseif(RULE STREQUAL "theme")
  set(scope "vask/theme/")
  set(allowed "^vask/theme/toolkit/")
  set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"]vask/toolkit/")
  set(what "toolkit headers included by the theme's pure part")
else()
  message(FATAL_ERROR "unknown include rule ${RULE}")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/${scope}*.cpp ${SOURCE_DIR}/${scope}*.hpp ${SOURCE_DIR}/${scope}*.h
     ${SOURCE_DIR}/${scope}*.cc ${SOURCE_DIR}/${scope}*.c)
set(bad "")
foreach(f ${files})
  if(f MATCHES "^(build[^/]*|\\.git|out)/" OR f MATCHES "${allowed}")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${f} hits REGEX "${forbidden}")
  if(hits)
    list(APPEND bad "${f}: ${hits}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "${what}:\n  ${text}")
endif()
