# Checks shared by the qxdat test scripts (run with cmake -P): a failure is
# reported and the script goes on, so one run shows every failure.

function(fail message)
  message(SEND_ERROR "FAIL: ${message}")
endfunction()

function(expect_contains text needle what)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    fail("${what}: \"${needle}\" not found in:\n${text}")
  endif()
endfunction()
