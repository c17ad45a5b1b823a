file(READ ${IN} text)
string(FIND "${text}" ")zelk\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )zelk\"")
endif()
# `cmd` finds the default socket by the agent's name without reading the
# scenario: the name is taken from it here.
string(JSON agentName ERROR_VARIABLE noName GET "${text}" agent name)
if(noName)
  message(FATAL_ERROR "${IN} must name its agent (agent/name): ${noName}")
endif()
file(WRITE ${OUT} "namespace Runner {\nextern const char* const defaultScenarioText;\nconst char* const defaultScenarioText = R\"zelk(${text})zelk\";\nextern const char* const defaultScenarioAgentName;\nconst char* const defaultScenarioAgentName = R\"zelk(${agentName})zelk\";\n}\n")
