# The cookie cleaner's spyware.dat between tools, run by ctest as
#   cmake -DQXDAT=<qxdat> -DUNZIP=<Info-ZIP unzip> -DZIP=<Info-ZIP zip>
#         -DSAMPLES=<samples folder> -DWORK=<scratch folder> -P cookie_interop_test.cmake
# An archive qxdat build-cookies writes is read by Info-ZIP unzip with the
# password (and refused with another), and one Info-ZIP zip encrypts is read
# by qxdat dump: the traditional encryption is the same on every build.
#
# The files it leaves in WORK serve a Windows reader too: spyware.dat (from
# qxdat) and fromzip.dat (from Info-ZIP zip), both under the default
# password, with members "c" and "co" as WORK/c.txt and WORK/co.txt hold
# them; unzip32.dll under wine can be pointed at the same files.

include(${CMAKE_CURRENT_LIST_DIR}/script_test_helpers.cmake)

# run(<expected exit> <program> <args...>): sets OUT, ERR and RC in the caller.
function(run expected program)
  execute_process(COMMAND ${program} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
  if(NOT "${rc}" STREQUAL "${expected}")
    fail("${program} ${ARGN}: exit ${rc}, expected ${expected}\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

set(password qxCrumb2003)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# qxdat writes, Info-ZIP reads.
run(0 ${QXDAT} build-cookies ${SAMPLES}/cookies.csv ${SAMPLES}/cookie_keep.csv -o ${WORK}/spyware.dat)
run(0 ${UNZIP} -P ${password} -p ${WORK}/spyware.dat c)
set(cookies "${OUT}")
expect_contains("${cookies}" "@BannerFarm.Example,Upper case" "unzip reads qxdat's cookie member")
run(0 ${UNZIP} -P ${password} -p ${WORK}/spyware.dat co)
set(keep "${OUT}")
expect_contains("${keep}" "adtrack.example,opt-out,ADTRACK_OPTOUT=1" "unzip reads qxdat's keep member")
run(0 ${UNZIP} -P ${password} -t ${WORK}/spyware.dat)
expect_contains("${OUT}" "No errors detected" "unzip tests qxdat's archive")
run(82 ${UNZIP} -P wrong.pass -p ${WORK}/spyware.dat c)

# Info-ZIP writes, qxdat reads the same texts.
file(WRITE ${WORK}/c "${cookies}")
file(WRITE ${WORK}/co "${keep}")
file(COPY_FILE ${WORK}/c ${WORK}/c.txt)
file(COPY_FILE ${WORK}/co ${WORK}/co.txt)
run(0 ${ZIP} -q -X -P ${password} ${WORK}/fromzip.dat c co)
run(0 ${QXDAT} dump ${WORK}/fromzip.dat)
expect_contains("${OUT}" "4 rules" "qxdat reads Info-ZIP's cookie member")
expect_contains("${OUT}" "marker=\"adtrack_optout=1\"" "qxdat reads Info-ZIP's keep member")
run(0 ${QXDAT} dump ${WORK}/spyware.dat)
set(ours "${OUT}")
run(0 ${QXDAT} dump ${WORK}/fromzip.dat)
string(REPLACE "fromzip.dat" "spyware.dat" theirs "${OUT}")
if(NOT ours STREQUAL theirs)
  fail("the two archives read differently:\n${ours}\n---\n${theirs}")
endif()
run(3 ${QXDAT} dump ${WORK}/fromzip.dat --password wrong.pass)
# Stored members too (zip -0).
run(0 ${ZIP} -q -X -0 -P ${password} ${WORK}/stored.dat c co)
run(0 ${QXDAT} dump ${WORK}/stored.dat)
expect_contains("${OUT}" "2 keep rules" "qxdat reads stored encrypted members")
