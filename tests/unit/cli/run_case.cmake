# One quorprint run on a fresh copy of a fixture:
#   -DQUORPRINT=<program> -DWORK=<scratch dir> -DFIXTURE=<file in tests/fixtures/config>
#   -DARGS=<arguments separated by |; @CONFIG@ is the copy's path, %WORK% the
#    scratch dir>
#   -DEXIT=<expected status> [-DOUT=<regex on stdout>] [-DERR=<regex on stderr>]
#   [-DFILE=<regex the copy must match afterwards>]
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(config ${WORK}/${FIXTURE})
if(FIXTURE)
  file(COPY_FILE ${FIXTURES}/${FIXTURE} ${config})
endif()
string(REPLACE "@CONFIG@" "${config}" args "${ARGS}")
string(REPLACE "%WORK%" "${WORK}" args "${args}")
string(REPLACE "|" ";" args "${args}")
# Without a window system, as on a server: no dialog can wait for a user.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM --unset=DISPLAY
                        --unset=WAYLAND_DISPLAY ${QUORPRINT} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL EXIT)
  message(FATAL_ERROR "exit status ${status}, want ${EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED OUT AND NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "stdout does not match '${OUT}':\n${out}")
endif()
if(DEFINED ERR AND NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "stderr does not match '${ERR}':\n${err}")
endif()
if(DEFINED FILE)
  file(READ ${config} text)
  if(NOT text MATCHES "${FILE}")
    message(FATAL_ERROR "the configuration does not match '${FILE}':\n${text}")
  endif()
endif()
