# SPDX-License-Identifier: BSD-2-Clause-Patent
#
# The SeaBIOS guest's text display ROM and boot sectors (the keyboard's
# echo, the mouse's packets), assembled by nasm into USBSMM_GUEST_ROMS (the
# RomDirectory of SeaBiosGuestSetup) by the target UsbSmmGuestRoms. Without
# nasm the target does not exist and SeaBiosGuestMissing() names the
# package. Any folder may include this file: the variable is set in each,
# the rules are made once.
set(USBSMM_GUEST_ROMS ${CMAKE_BINARY_DIR}/guest-roms)
find_program(USBSMM_NASM nasm)
include_guard(GLOBAL)
if(USBSMM_NASM)
  set(UsbSmmGuestRomFiles)
  foreach(Rom TextDisplayRom EchoBootSector MouseBootSector)
    add_custom_command(OUTPUT ${USBSMM_GUEST_ROMS}/${Rom}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${USBSMM_GUEST_ROMS}
      COMMAND ${USBSMM_NASM} -f bin -Werror -o ${USBSMM_GUEST_ROMS}/${Rom}.bin ${CMAKE_CURRENT_LIST_DIR}/${Rom}.asm
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${Rom}.asm
      COMMENT "Assembling the guest's ${Rom}")
    list(APPEND UsbSmmGuestRomFiles ${USBSMM_GUEST_ROMS}/${Rom}.bin)
  endforeach()
  add_custom_target(UsbSmmGuestRoms DEPENDS ${UsbSmmGuestRomFiles})
endif()
