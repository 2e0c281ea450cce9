# Runs PROGRAM once in a fresh directory RUNDIR holding the initial guess GUESS,
# with the options ARGS (a list, none when not given) and standard input from
# /dev/null.  A diagnostic would make the program
# pause and wait for a signal, so the run has a time limit that kills it; a
# pause that was reached fails the run even if it ended in time.
#
#   cmake -DPROGRAM=... -DRUNDIR=... -DGUESS=... [-DARGS=...] -P RunProgram.cmake

foreach(var PROGRAM RUNDIR GUESS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunProgram.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${RUNDIR}")
file(MAKE_DIRECTORY "${RUNDIR}")
file(COPY_FILE "${GUESS}" "${RUNDIR}/initguess2.csv")

# A complete run takes about 6 s of CPU time; 120 s leaves room for a slow or
# loaded machine and still ends a run that hangs at a pause.
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                WORKING_DIRECTORY "${RUNDIR}"
                INPUT_FILE /dev/null
                OUTPUT_FILE "${RUNDIR}/console.txt"
                ERROR_FILE "${RUNDIR}/console.txt"
                TIMEOUT 120
                RESULT_VARIABLE status)

file(STRINGS "${RUNDIR}/console.txt" paused REGEX "To continue from background")
if(paused)
  message(FATAL_ERROR "${PROGRAM} paused on a diagnostic (see ${RUNDIR}/console.txt)")
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with '${status}' (see ${RUNDIR}/console.txt)")
endif()
foreach(file out1.csv coeff2.csv)
  if(NOT EXISTS "${RUNDIR}/${file}")
    message(FATAL_ERROR "${PROGRAM} left no ${file} in ${RUNDIR}")
  endif()
endforeach()
