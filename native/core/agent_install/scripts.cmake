# The router agent's scripts become constants of the installer at build time, beside the
# configuration: a change to a script regenerates them; a script holding the installer's
# here-document marker fails the build. Included from native/tools (berthlark_config_gen).
set(BERTHLARK_AGENT_SCRIPT_FILES zorv-hub-lite zorv-hub-lite.init mgmt feed-setup report hub-api
    setup-usb-gps.sh)
list(TRANSFORM BERTHLARK_AGENT_SCRIPT_FILES PREPEND ${BERTHLARK_REPO_DIR}/router-agent/
     OUTPUT_VARIABLE BERTHLARK_AGENT_SCRIPT_PATHS)
set(BERTHLARK_AGENT_SCRIPTS_CPP ${BERTHLARK_GENERATED_DIR}/agent_scripts.cpp)
add_custom_command(
  OUTPUT ${BERTHLARK_AGENT_SCRIPTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${BERTHLARK_REPO_DIR}/router-agent
          -DOUT=${BERTHLARK_AGENT_SCRIPTS_CPP}
          -P ${CMAKE_SOURCE_DIR}/core/agent_install/gen_scripts.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/core/agent_install/gen_scripts.cmake ${BERTHLARK_AGENT_SCRIPT_PATHS}
  COMMENT "Generating the router agent's scripts for the installer"
  VERBATIM)
target_sources(berthlark_config_gen PRIVATE ${BERTHLARK_AGENT_SCRIPTS_CPP})
