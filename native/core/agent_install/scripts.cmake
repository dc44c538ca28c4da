# The router agent's scripts become constants of the installer at build time, beside the
# configuration: a change to a script regenerates them; a script holding the installer's
# here-document marker fails the build. Included from native/tools (berthlark_config_gen).
set(BERTHLARK_AGENT_SCRIPT_FILES zorv-hub-lite zorv-hub-lite.init mgmt feed-setup report hub-api
    setup-usb-gps.sh)
list(TRANSFORM BERTHLARK_AGENT_SCRIPT_FILES PREPEND ${BERTHLARK_REPO_DIR}/router-agent/
     OUTPUT_VARIABLE BERTHLARK_AGENT_SCRIPT_PATHS)
# The agent, the door and the receiver are put together from router-agent/src by its assemble
# script (the one the agent suites run), next to the other scripts, before they are embedded.
file(GLOB BERTHLARK_AGENT_PARTS CONFIGURE_DEPENDS ${BERTHLARK_REPO_DIR}/router-agent/src/*.sh)
set(BERTHLARK_AGENT_ASSEMBLED zorv-hub-lite mgmt report)
list(TRANSFORM BERTHLARK_AGENT_ASSEMBLED PREPEND ${BERTHLARK_REPO_DIR}/router-agent/)
add_custom_command(
  OUTPUT ${BERTHLARK_AGENT_ASSEMBLED}
  COMMAND sh ${BERTHLARK_REPO_DIR}/router-agent/assemble
  DEPENDS ${BERTHLARK_REPO_DIR}/router-agent/assemble ${BERTHLARK_AGENT_PARTS}
  COMMENT "Assembling the router agent's programs"
  VERBATIM)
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
