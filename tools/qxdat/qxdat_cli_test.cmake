# End-to-end test of the qxdat command line, run by ctest as
#   cmake -DQXDAT=<qxdat> -DSAMPLES=<samples folder> -DWORK=<scratch folder>
#         [-DPYTHON=<python3>] -P qxdat_cli_test.cmake
# It builds the sample database, verifies and dumps it (the JSON checked by
# python3 -m json.tool when python3 is there), and checks that bad input is
# reported with file and line and a non-zero exit, leaving no output behind.

set(failures 0)

include(${CMAKE_CURRENT_LIST_DIR}/script_test_helpers.cmake)

# run(<expected exit> <args...>): runs qxdat; sets OUT, ERR and RC in the caller.
function(run expected)
  execute_process(COMMAND ${QXDAT} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
  set(RC "${rc}" PARENT_SCOPE)
  if(NOT "${rc}" STREQUAL "${expected}")
    fail("qxdat ${ARGN}: exit ${rc}, expected ${expected}\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Usage, help and version.
run(2)
run(0 --help)
expect_contains("${OUT}" "build-signatures" "general help")
run(0 --version)
expect_contains("${OUT}" "qxdat " "version")
run(0 help build-signatures)
expect_contains("${OUT}" "opaque_hex" "command help")
run(0 dump --help)
run(2 frobnicate)
expect_contains("${ERR}" "no command named \"frobnicate\"" "unknown command")
run(2 build-signatures)
expect_contains("${ERR}" "expected one CSV file" "missing argument")
run(2 build-signatures x.csv --level 12)
expect_contains("${ERR}" "--level must be 1 to 9" "bad level")

# The sample database.
run(0 gen-samples ${WORK}/pests)
expect_contains("${OUT}" "2047  ${WORK}/pests/tapkey.bin" "gen-samples listing")
run(0 build-signatures ${SAMPLES}/signatures.csv -o ${WORK}/QXFILE.DAT)
expect_contains("${OUT}" "11 records" "build-signatures summary")
run(0 build-info ${SAMPLES}/pestinfo.csv -o ${WORK}/QXINFO.DAT --level 1)
run(0 build-twexc ${SAMPLES}/twexc.csv -o ${WORK}/twexc.dat --no-checksum)
run(0 verify ${WORK}/QXFILE.DAT ${WORK}/QXINFO.DAT ${WORK}/twexc.dat)
expect_contains("${OUT}" "QXINFO.DAT: 0 (ok)" "verify")

foreach(name QXFILE.DAT QXINFO.DAT twexc.dat)
  run(0 dump ${WORK}/${name} --json)
  file(WRITE ${WORK}/${name}.json "${OUT}")
  expect_contains("${OUT}" "\"code\": 0" "dump --json ${name}")
  if(PYTHON)
    execute_process(COMMAND ${PYTHON} -m json.tool ${WORK}/${name}.json RESULT_VARIABLE rc OUTPUT_QUIET
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      fail("dump --json ${name} is not valid JSON: ${err}")
    endif()
  endif()
  run(0 dump ${WORK}/${name})
  expect_contains("${OUT}" "result:          0 (ok)" "dump ${name}")
endforeach()
run(0 dump ${WORK}/QXFILE.DAT)
expect_contains("${OUT}" "name \"Adware.PopShow, variant B\"" "quoted name")
expect_contains("${OUT}" "opaque (9 bytes)" "opaque bytes")
run(0 dump ${WORK}/twexc.dat)
expect_contains("${OUT}" "checksum 0x00000000 (none)" "--no-checksum")
run(3 dump ${WORK}/twexc.dat --kind signatures)

# A file whose header names no kind (other writers leave the field 0) is
# read by its file name, and the report says so; under another name its
# records are not guessed.
if(PYTHON)
  file(MAKE_DIRECTORY ${WORK}/nokind)
  foreach(name QXFILE.DAT QXINFO.DAT twexc.dat)
    string(TOLOWER ${name} lower)
    execute_process(COMMAND ${PYTHON} -c
      "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[28:32] = bytes(4); open(sys.argv[2], 'wb').write(d); open(sys.argv[3], 'wb').write(d)"
      ${WORK}/${name} ${WORK}/nokind/${lower} ${WORK}/nokind/${name}.other RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      fail("could not write the kindless copy of ${name}")
    endif()
  endforeach()
  run(0 dump ${WORK}/nokind/qxfile.dat)
  expect_contains("${OUT}" "kind:            0 (read as signatures, by its file name: the header names no kind)"
                  "kindless QXFILE.DAT")
  expect_contains("${OUT}" "name \"Adware.PopShow, variant B\"" "kindless QXFILE.DAT records")
  run(0 dump ${WORK}/nokind/qxinfo.dat --json)
  expect_contains("${OUT}" "\"from_file_name\": true" "kindless QXINFO.DAT in JSON")
  expect_contains("${OUT}" "\"read_as\": \"info\"" "kindless QXINFO.DAT read as info")
  # The detector's reader refuses it (kind byte not 2): exit 3, records shown.
  run(3 dump ${WORK}/nokind/twexc.dat)
  expect_contains("${OUT}" "(read as twexc, by its file name" "kindless twexc.dat")
  expect_contains("${OUT}" "[0] head_crc" "kindless twexc.dat records")
  run(0 dump ${WORK}/nokind/QXFILE.DAT.other)
  expect_contains("${OUT}" "kind:            0 (read as unknown)" "kindless file under another name")
  string(FIND "${OUT}" "[0] pest_id" at)
  if(NOT at EQUAL -1)
    fail("a kindless file under another name had its records guessed:\n${OUT}")
  endif()
endif()

# checksum agrees with the signature computed from the same content.
run(0 checksum ${WORK}/pests/tapkey.bin)
string(REGEX MATCH "^0x[0-9A-F]+" tapkey_crc "${OUT}")
run(0 dump ${WORK}/QXFILE.DAT --json)
expect_contains("${OUT}" "\"pvt\": \"${tapkey_crc}\"" "checksum vs sample:tapkey")
run(2 checksum ${WORK}/missing.bin)
expect_contains("${ERR}" "cannot read ${WORK}/missing.bin: no such file" "checksum of a missing file")

# file: paths are relative to the CSV's folder; an explicit size wins.
file(WRITE ${WORK}/files.csv "pest_id,name,pvt,file_size\n1,From file,file:pests/keyspy.bin,\n2,Sized,~file:pests/keyspy.bin,5\n")
run(0 build-signatures ${WORK}/files.csv -o ${WORK}/FILES.DAT)
run(0 dump ${WORK}/FILES.DAT --json)
expect_contains("${OUT}" "\"file_size\": 20480" "size from file")
expect_contains("${OUT}" "\"file_size\": 5" "explicit size")

# Bad input: file and line named, exit 2, nothing written.
file(WRITE ${WORK}/broken.csv "pest_id,name,pvt,file_size\n1,Good,0x1,10\n7,Bad,0xZZ,10\n")
run(2 build-signatures ${WORK}/broken.csv -o ${WORK}/BROKEN.DAT)
expect_contains("${ERR}" "${WORK}/broken.csv:3: pvt: not a number: \"0xZZ\"" "broken CSV")
file(WRITE ${WORK}/unclosed.csv "pest_id,category\n1,\"never closed\n")
run(2 build-info ${WORK}/unclosed.csv -o ${WORK}/BROKEN.DAT)
expect_contains("${ERR}" "unclosed.csv:2: quoted field is not closed" "unclosed quote")
file(WRITE ${WORK}/empty.csv "head_crc,name\n")
run(2 build-twexc ${WORK}/empty.csv -o ${WORK}/BROKEN.DAT)
expect_contains("${ERR}" "no records" "empty table")
run(2 build-signatures ${WORK}/nothere.csv -o ${WORK}/BROKEN.DAT)
expect_contains("${ERR}" "cannot read ${WORK}/nothere.csv" "missing source")
if(EXISTS ${WORK}/BROKEN.DAT)
  fail("a failed build left BROKEN.DAT behind")
endif()

# An existing output is replaced whole, and no temporary file is left.
file(WRITE ${WORK}/REPLACED.DAT "old content")
run(0 build-signatures ${SAMPLES}/signatures.csv -o ${WORK}/REPLACED.DAT)
run(0 verify ${WORK}/REPLACED.DAT)
file(GLOB leftovers ${WORK}/*.tmp-*)
if(leftovers)
  fail("temporary files left behind: ${leftovers}")
endif()

# Damaged files give the verifier's codes and exit with them.
file(WRITE ${WORK}/short.dat "PEST and far too short")
run(3 verify ${WORK}/short.dat)
expect_contains("${OUT}" "short.dat: 3 (corrupt)" "short file")
file(WRITE ${WORK}/magic.dat "NOPE")
run(6 verify ${WORK}/magic.dat)
run(2 verify ${WORK}/absent.dat)
expect_contains("${OUT}" "absent.dat: 2 (file cannot be opened)" "missing file")
run(6 verify ${WORK}/QXFILE.DAT ${WORK}/magic.dat ${WORK}/short.dat)

# The cookie cleaner's spyware.dat: built from the sample lists with the
# built-in password, dumped as the cleaner reads it; another password cannot
# read it, and bad sources are refused with file and line.
run(0 help build-cookies)
expect_contains("${OUT}" "qxCrumb2003" "build-cookies help names the default password")
run(0 build-cookies ${SAMPLES}/cookies.csv ${SAMPLES}/cookie_keep.csv -o ${WORK}/spyware.dat)
expect_contains("${OUT}" "4 cookie rules, 2 keep rules" "build-cookies summary")
run(0 dump ${WORK}/spyware.dat)
expect_contains("${OUT}" "member \"c\": 163 bytes, 4 rules" "spyware.dat cookie member")
expect_contains("${OUT}" "[3] pattern=\"@bannerfarm.example\"" "patterns are lower-cased")
expect_contains("${OUT}" "marker=\"adtrack_optout=1\"" "keep markers")
run(3 dump ${WORK}/spyware.dat --password other)
expect_contains("${ERR}" "member \"c\" is missing or cannot be unpacked" "wrong password")
run(0 build-cookies ${SAMPLES}/cookies.csv ${SAMPLES}/cookie_keep.csv -o ${WORK}/other.dat --password S3cret.pass)
run(3 dump ${WORK}/other.dat)
run(0 dump ${WORK}/other.dat --password S3cret.pass)
expect_contains("${OUT}" "2 keep rules" "own password")
# A file that is no archive, read as one.
file(WRITE ${WORK}/damaged.dat "PK and nothing else")
run(3 dump ${WORK}/damaged.dat --kind cookies)
expect_contains("${ERR}" "is no readable archive" "damaged spyware.dat")
file(WRITE ${WORK}/comma.csv "pattern,note\n\"a,b\",x\n")
run(2 build-cookies ${WORK}/comma.csv ${SAMPLES}/cookie_keep.csv -o ${WORK}/BAD.dat)
expect_contains("${ERR}" "comma.csv:2: a pattern cannot hold a comma" "comma in a pattern")
file(WRITE ${WORK}/nomarker.csv "site,name,marker\na,b,\n")
run(2 build-cookies ${SAMPLES}/cookies.csv ${WORK}/nomarker.csv -o ${WORK}/BAD.dat)
expect_contains("${ERR}" "nomarker.csv:2: empty marker" "empty marker")
run(2 build-cookies ${SAMPLES}/cookies.csv -o ${WORK}/BAD.dat)
if(EXISTS ${WORK}/BAD.dat OR EXISTS ${WORK}/BAD.dat.tmp)
  fail("a failed build-cookies left a file behind")
endif()
