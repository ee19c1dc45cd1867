# SPDX-License-Identifier: BSD-2-Clause-Patent
# The release image with the debug build's map beside it, as a copy of the
# wrong file leaves them: usbsmm-sim must refuse the pair (exit status 2)
# and say that the map is another image's, before anything runs.
#   -DSIM=usbsmm-sim -DIMAGE=release .efi -DMAP=debug .map -DDIR=scratch directory
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
file(COPY_FILE "${IMAGE}" "${DIR}/UsbSmmCore.efi")
file(COPY_FILE "${MAP}" "${DIR}/UsbSmmCore.map")
execute_process(COMMAND "${SIM}" --image "${DIR}/UsbSmmCore.efi" -
                INPUT_FILE /dev/null RESULT_VARIABLE Status OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
file(REMOVE_RECURSE "${DIR}")
if(NOT Status EQUAL 2)
  message(FATAL_ERROR "exit status ${Status}, not 2:\n${Err}")
endif()
if(NOT Err MATCHES "UsbSmmCore\\.map belongs to another image than [^ ]*UsbSmmCore\\.efi \\(its entry point is at RVA 0x[0-9a-f]+, the image's at RVA 0x[0-9a-f]+\\)")
  message(FATAL_ERROR "standard error does not say the map is another image's:\n${Err}")
endif()
if(NOT Out STREQUAL "")
  message(FATAL_ERROR "something ran before the refusal:\n${Out}")
endif()
