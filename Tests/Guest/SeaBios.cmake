# SPDX-License-Identifier: BSD-2-Clause-Patent
#
# The SeaBIOS guest's tests (SeaBios*, FwCfg*, CmosRtc*, in UsbSmmGuestTests
# with the rest of the folder): where its ROMs are assembled, and the BIOS
# image they boot (Debian's seabios package; without it the boot tests are
# skipped and say so).
# (Roms.cmake, included by the folder, assembles the ROMs.)
set(USBSMM_SEABIOS_IMAGE /usr/share/seabios/bios.bin CACHE FILEPATH "The SeaBIOS image the guest tests boot")
find_program(USBSMM_IASL iasl)
target_compile_definitions(UsbSmmGuestTests PRIVATE
  USBSMM_GUEST_ROMS="${USBSMM_GUEST_ROMS}"
  USBSMM_SEABIOS_IMAGE="${USBSMM_SEABIOS_IMAGE}"
  USBSMM_IASL="${USBSMM_IASL}")
if(TARGET UsbSmmGuestRoms)
  add_dependencies(UsbSmmGuestTests UsbSmmGuestRoms)
endif()

# A real boot loader: GRUB's PC image (Debian package grub-pc-bin) as a
# floppy, its boot sector and core image (with its own 8042 keyboard
# driver, at_keyboard) and a configuration built in that says so and leaves
# GRUB at its command line (it finds no configuration file on the floppy);
# without grub-mkimage its test is skipped. The early
# configuration is read before GRUB knows comments: it is written here.
find_program(USBSMM_GRUB_MKIMAGE grub-mkimage)
set(USBSMM_GRUB_PC /usr/lib/grub/i386-pc)
set(UsbSmmGrubFloppy ${CMAKE_CURRENT_BINARY_DIR}/grub-floppy.img)
set(UsbSmmGrubConfig ${CMAKE_CURRENT_BINARY_DIR}/grub-early.cfg)
file(CONFIGURE OUTPUT ${UsbSmmGrubConfig} CONTENT "echo \"usbsmm grub\"\n")
if(USBSMM_GRUB_MKIMAGE AND EXISTS ${USBSMM_GRUB_PC}/boot.img)
  add_custom_command(OUTPUT ${UsbSmmGrubFloppy}
    COMMAND ${USBSMM_GRUB_MKIMAGE} -O i386-pc -d ${USBSMM_GRUB_PC} -o ${CMAKE_CURRENT_BINARY_DIR}/grub-core.img
            -c ${UsbSmmGrubConfig} -p "(fd0)/boot/grub" biosdisk normal echo at_keyboard
    COMMAND sh -c "cat '${USBSMM_GRUB_PC}/boot.img' '${CMAKE_CURRENT_BINARY_DIR}/grub-core.img' > '${UsbSmmGrubFloppy}'"
    DEPENDS ${UsbSmmGrubConfig}
    COMMENT "Making the GRUB floppy image of the guest tests"
    VERBATIM)
  add_custom_target(UsbSmmGrubFloppy DEPENDS ${UsbSmmGrubFloppy})
  add_dependencies(UsbSmmGuestTests UsbSmmGrubFloppy)
endif()
target_compile_definitions(UsbSmmGuestTests PRIVATE USBSMM_GRUB_FLOPPY="${UsbSmmGrubFloppy}")
