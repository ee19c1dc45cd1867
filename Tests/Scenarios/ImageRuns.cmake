# SPDX-License-Identifier: BSD-2-Clause-Patent
# The scenario suite on the firmware image, for the firmware build: the
# hosted programs (usbsmm-sim, the C API's polling driver, the fuzz tests and
# the legacy guests' tests)
# is built with the host's compiler in ${CMAKE_BINARY_DIR}/hosted, and CTest
# plays every Tests/Scenarios/*.sim on the release image (usbsmm-sim
# --image), the port-trap ones again without I/O records, the demo, and the polling driver and the relocation sweep with
# USBSMM_VP_IMAGE. The same scenarios run hosted in the default build; a
# difference between the two is a defect, and each scenario's traced run is
# compared between the modes line by line.
include(ExternalProject)

set(UsbSmmHostedDir ${CMAKE_BINARY_DIR}/hosted)
ExternalProject_Add(UsbSmmHostedPrograms
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${UsbSmmHostedDir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${UsbSmmHostedDir} --target usbsmm-sim UsbSmmVpApiTest UsbSmmFuzzTests UsbSmmImageTests
                UsbSmmGuestTests
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

set(Sim ${UsbSmmHostedDir}/Tools/usbsmm-sim/usbsmm-sim)
set(ApiTest ${UsbSmmHostedDir}/Tests/VirtualPlatform/UsbSmmVpApiTest)
set(FuzzTests ${UsbSmmHostedDir}/Tests/Fuzz/UsbSmmFuzzTests)
set(ImageUnitTests ${UsbSmmHostedDir}/Tests/VirtualPlatform/Image/UsbSmmImageTests)
set(GuestTests ${UsbSmmHostedDir}/Tests/Guest/UsbSmmGuestTests)
if(NOT USBSMM_RELEASE_DIR)
  message(FATAL_ERROR "the image runs need the release image's directory (USBSMM_RELEASE_DIR)")
endif()
set(Image ${USBSMM_RELEASE_DIR}/UsbSmmCore.efi)

file(GLOB Scenarios CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/Scenarios/*.sim)
set(ImageTests)
foreach(Scenario IN LISTS Scenarios)
  get_filename_component(Name ${Scenario} NAME_WE)
  add_test(NAME ImageScenario.${Name}
           COMMAND ${CMAKE_COMMAND} -DSIM=${Sim} -DIMAGE=${Image} -DSCENARIO=${Scenario}
                   -P ${CMAKE_SOURCE_DIR}/Tests/Scenarios/RunScenario.cmake)
  add_test(NAME ImageSameAsHosted.${Name}
           COMMAND ${CMAKE_COMMAND} -DSIM=${Sim} -DIMAGE=${Image} -DSCENARIO=${Scenario}
                   -P ${CMAKE_SOURCE_DIR}/Tests/Scenarios/CompareModes.cmake)
  list(APPEND ImageTests ImageScenario.${Name} ImageSameAsHosted.${Name})
endforeach()
include(${CMAKE_SOURCE_DIR}/Tests/Scenarios/PortTrapScenarios.cmake)
usbsmm_port_trap_scenarios(PortTrapScenarios ${Scenarios})
foreach(Scenario IN LISTS PortTrapScenarios)
  get_filename_component(Name ${Scenario} NAME_WE)
  add_test(NAME ImageScenario.NoIoRecords.${Name}
           COMMAND ${CMAKE_COMMAND} -DSIM=${Sim} -DIMAGE=${Image} -DSCENARIO=${Scenario} -DNO_IO_RECORDS=1
                   -P ${CMAKE_SOURCE_DIR}/Tests/Scenarios/RunScenario.cmake)
  list(APPEND ImageTests ImageScenario.NoIoRecords.${Name})
endforeach()
add_test(NAME ImageDemo COMMAND ${Sim} --image ${Image})
set_tests_properties(ImageDemo PROPERTIES FAIL_REGULAR_EXPRESSION "a stage failed")
add_test(NAME UsbSmmVpApiTest.PollingDriverOnImage COMMAND ${ApiTest})
set_tests_properties(UsbSmmVpApiTest.PollingDriverOnImage PROPERTIES ENVIRONMENT USBSMM_VP_IMAGE=${Image})
# The relocation sweep (Tests/Fuzz/RelocationSweepTest.cpp) on the image too.
add_test(NAME ImageRelocationSweep COMMAND ${FuzzTests} --gtest_filter=RelocationSweepTest.*)
set_tests_properties(ImageRelocationSweep PROPERTIES ENVIRONMENT USBSMM_VP_IMAGE=${Image})
# Legacy guests under KVM on the image: the test programs and SeaBIOS with
# a line typed (skipped, saying why, without KVM or what they boot).
add_test(NAME ImageGuests COMMAND ${GuestTests}
         --gtest_filter=LegacyGuestTest.*:SeaBiosBootTest.LinesTypedOnTheUsbKeyboardComeBackThroughInt16:SeaBiosBootTest.MouseMovesComeThroughTheBiosPointingDeviceService)
set_tests_properties(ImageGuests PROPERTIES ENVIRONMENT USBSMM_VP_IMAGE=${Image} LABELS image
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
# Every variable of each image is a record of the probe's table or a named
# exception (Tests/VirtualPlatform/Image/ModuleRecordsTest.cpp).
foreach(Variant Release Debug)
  if(Variant STREQUAL "Release")
    set(VariantImage ${Image})
  else()
    set(VariantImage ${USBSMM_DEBUG_DIR}/UsbSmmCore.efi)
  endif()
  add_test(NAME ImageModuleRecords.${Variant}
           COMMAND ${ImageUnitTests} --gtest_filter=ModuleRecordsTest.EveryVariableOfTheImageIsARecordOrANamedException)
  set_tests_properties(ImageModuleRecords.${Variant} PROPERTIES ENVIRONMENT USBSMM_VP_IMAGE=${VariantImage}
                       FAIL_REGULAR_EXPRESSION "SKIPPED" LABELS image)
endforeach()
# The release image with the debug image's map is refused.
add_test(NAME ImageWithAnotherBuildsMapRefused
         COMMAND ${CMAKE_COMMAND} -DSIM=${Sim} -DIMAGE=${Image} -DMAP=${USBSMM_DEBUG_DIR}/UsbSmmCore.map
                 -DDIR=${CMAKE_BINARY_DIR}/other-builds-map
                 -P ${CMAKE_SOURCE_DIR}/Tests/VirtualPlatform/Image/OtherBuildsMap.cmake)
set_tests_properties(${ImageTests} ImageDemo UsbSmmVpApiTest.PollingDriverOnImage ImageRelocationSweep
                     ImageWithAnotherBuildsMapRefused PROPERTIES LABELS image)
include(${CMAKE_SOURCE_DIR}/Tests/Tools/ImageRecordings.cmake)
