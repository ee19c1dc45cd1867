# SPDX-License-Identifier: BSD-2-Clause-Patent
# Plays one scenario twice with --trace, on the module built into usbsmm-sim
# and on the firmware image, and requires the same exit status, standard
# output and standard error: every trapped access, SMI, USB transfer and
# IRQ change alike. -DSIM=usbsmm-sim -DIMAGE=UsbSmmCore.efi -DSCENARIO=FILE.
# A difference names the first line that differs (lines split at ';' too).
cmake_policy(SET CMP0007 NEW)
foreach(Mode hosted image)
  if(Mode STREQUAL "image")
    set(Flags --image "${IMAGE}")
  else()
    set(Flags "")
  endif()
  execute_process(COMMAND "${SIM}" --trace ${Flags} "${SCENARIO}"
                  RESULT_VARIABLE Exit_${Mode} OUTPUT_VARIABLE Out_${Mode} ERROR_VARIABLE Err_${Mode} TIMEOUT 30)
endforeach()
if(NOT "${Exit_hosted}" STREQUAL "${Exit_image}")
  message(FATAL_ERROR "exit status ${Exit_hosted} hosted, ${Exit_image} on the image\n${Err_image}")
endif()
foreach(Stream Out Err)
  if(NOT "${${Stream}_hosted}" STREQUAL "${${Stream}_image}")
    string(REPLACE "\n" ";" Hosted "${${Stream}_hosted}")
    string(REPLACE "\n" ";" Image "${${Stream}_image}")
    list(LENGTH Hosted Count)
    set(Line 0)
    foreach(Each IN LISTS Hosted)
      list(LENGTH Image ImageCount)
      if(Line GREATER_EQUAL ImageCount)
        message(FATAL_ERROR "${Stream} line ${Line}: '${Each}' hosted, nothing on the image")
      endif()
      list(GET Image ${Line} Other)
      if(NOT Each STREQUAL Other)
        message(FATAL_ERROR "${Stream} line ${Line}: '${Each}' hosted, '${Other}' on the image")
      endif()
      math(EXPR Line "${Line} + 1")
    endforeach()
    message(FATAL_ERROR "${Stream}: the image's run goes on after line ${Count}")
  endif()
endforeach()
