# Writes the router agent's scripts as constants of the installer (cmake -P).
#   -DSRC_DIR=<router-agent folder> -DOUT=<generated .cpp>
# Each text loses its trailing white space. A text holding the installer's here-document
# marker would end its here-document early on the router, so it fails the build.
set(marker "ZORV_EOF_7f3a")
# The raw literals' delimiter; a text holding it could not be quoted this way.
set(delim "zorv_script")
set(names agent service door feed_setup report hub_api usb_gps)
set(files zorv-hub-lite zorv-hub-lite.init mgmt feed-setup report hub-api setup-usb-gps.sh)
set(body "// Generated from router-agent/ by gen_scripts.cmake; do not edit.\n")
string(APPEND body "#include \"agent_install/scripts.hpp\"\n\nnamespace berthlark::agent_install::scripts {\n\n")
list(LENGTH names count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET names ${i} name)
  list(GET files ${i} file)
  file(READ "${SRC_DIR}/${file}" text)
  string(REGEX REPLACE "[ \t\r\n]+$" "" text "${text}")
  string(FIND "${text}" "${marker}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "router-agent/${file} holds the installer's reserved marker ${marker}")
  endif()
  string(FIND "${text}" ")${delim}\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "router-agent/${file} holds )${delim}\" and cannot be embedded")
  endif()
  string(APPEND body "const std::string_view ${name} = R\"${delim}(${text})${delim}\";\n\n")
endforeach()
string(APPEND body "}  // namespace berthlark::agent_install::scripts\n")
# Rewritten only when it changes, so an unchanged script recompiles nothing.
set(tmp "${OUT}.tmp")
file(WRITE "${tmp}" "${body}")
file(COPY_FILE "${tmp}" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${tmp}")
