# One smoke run of a fuzz target (cmake -P): a fixed count of inputs from a
# fixed random seed, starting from the target's corpus. New inputs go into a
# fresh folder, so that every run starts from the same corpus; a finding is
# saved in WORK/findings and fails the run.
#   cmake -DFUZZER=PROGRAM -DCORPUS=DIR -DWORK=DIR -DRUNS=N -DMAX_LEN=N -P run_smoke.cmake
foreach(required FUZZER CORPUS WORK RUNS MAX_LEN)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_smoke.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${WORK}/findings)
# -close_fd_mask=3: what the modules print on standard output and standard
# error is dropped; libFuzzer's own lines and every sanitizer or check report
# still show.
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -timeout=10 -close_fd_mask=3
          -print_final_stats=1 -artifact_prefix=${WORK}/findings/ ${WORK}/new ${CORPUS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the input is in ${WORK}/findings")
endif()
