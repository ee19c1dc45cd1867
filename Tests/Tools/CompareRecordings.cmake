# SPDX-License-Identifier: BSD-2-Clause-Patent
# Records one scenario's waveform and timeline hosted and on the firmware
# image; the two runs must give the same files, byte for byte (the hosted
# ones are read back by GTKWave, sigrok, xmllint and Chromium in the default
# build). -DSIM= -DIMAGE= -DSCENARIO= -DOUT=
foreach(Mode hosted image)
  set(Args --vcd ${OUT}/${Mode}.vcd --timeline ${OUT}/${Mode}.svg)
  if(Mode STREQUAL "image")
    list(PREPEND Args --image ${IMAGE})
  endif()
  execute_process(COMMAND "${SIM}" ${Args} "${SCENARIO}" RESULT_VARIABLE Exit OUTPUT_QUIET ERROR_VARIABLE Err
                  TIMEOUT 60)
  if(NOT Exit EQUAL 0)
    message(FATAL_ERROR "${Mode} run: exit status ${Exit}\n${Err}")
  endif()
endforeach()
foreach(Kind vcd svg)
  file(READ ${OUT}/hosted.${Kind} Hosted)
  file(READ ${OUT}/image.${Kind} OnImage)
  if(NOT Hosted STREQUAL OnImage)
    message(FATAL_ERROR "the ${Kind} recorded on the image differs from the hosted one (${OUT}/hosted.${Kind}, ${OUT}/image.${Kind})")
  endif()
endforeach()
