# SPDX-License-Identifier: GPL-3.0-or-later
# Which versions of the engine's inner loops a built program holds, read from its symbol table:
# on x86-64 a load-time choice (an indirect function) between the wider vector version and the
# portable one; on every other processor (aarch64) no choice and no second version, only the
# portable loops, so the code that runs there is the code the engine's tests ran.
#   cmake -DNM=nm -DPROGRAM=path -DDISPATCH=ON|OFF -P cmake/VectorDispatchTest.cmake
execute_process(COMMAND "${NM}" "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed OR NOT symbols)
  message(FATAL_ERROR "${NM} could not read the symbols of ${PROGRAM}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ i [^\n]*" choosers "${symbols}")
string(REGEX MATCHALL "[^\n ]+\\.(arch_x86_64_v3|default|resolver)\n" versions "${symbols}")
if(DISPATCH AND NOT choosers)
  message(FATAL_ERROR "${PROGRAM} chooses no inner loop at load time")
elseif(NOT DISPATCH AND (choosers OR versions))
  message(FATAL_ERROR "${PROGRAM} still holds several versions of a loop: ${choosers} ${versions}")
endif()
