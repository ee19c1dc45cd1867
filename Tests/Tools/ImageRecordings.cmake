# SPDX-License-Identifier: BSD-2-Clause-Patent
# usbsmm-sim's recordings on the firmware image, for the firmware build
# (included by Tests/Scenarios/ImageRuns.cmake, which sets Sim and Image).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/recordings)
add_test(NAME ImageRecordings.SameAsHosted
         COMMAND ${CMAKE_COMMAND} -DSIM=${Sim} -DIMAGE=${Image} -DSCENARIO=${CMAKE_SOURCE_DIR}/Tests/Scenarios/waveform.sim
                 -DOUT=${CMAKE_BINARY_DIR}/recordings -P ${CMAKE_SOURCE_DIR}/Tests/Tools/CompareRecordings.cmake)
set_tests_properties(ImageRecordings.SameAsHosted PROPERTIES LABELS image)
