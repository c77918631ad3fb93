# Turns sim/default_machine.json into a C++ source holding its text.
file(READ ${INPUT} content)
string(LENGTH "${content}" length)
set(out "// Generated from sim/default_machine.json.\nextern const char* const kVelaDefaultMachineJson;\nconst char* const kVelaDefaultMachineJson =\n")
string(REGEX REPLACE "\\\\" "\\\\\\\\" content "${content}")
string(REGEX REPLACE "\"" "\\\\\"" content "${content}")
string(REGEX REPLACE "\n" "\\\\n\"\n\"" content "${content}")
string(APPEND out "\"${content}\";\n")
file(WRITE ${OUTPUT} "${out}")
