# SPDX-License-Identifier: BSD-2-Clause-Patent
#
# The SeaBIOS guest's text display ROM and boot sectors (the keyboard's
# echo, the mouse's packets), assembled by nasm into USBSMM_GUEST_ROMS (the
# RomDirectory of SeaBiosGuestSetup) by the target UsbSmmGuestRoms. Without
# nasm the target does not exist and SeaBiosGuestMissing() names the
# package. Any folder may include this file: the variable is set in each,
# the rules are made once. usbsmm_assemble_guests is the one rule for flat
# binaries assembled by nasm (the test guests use it too).
set(USBSMM_GUEST_ROMS ${CMAKE_BINARY_DIR}/guest-roms)
find_program(USBSMM_NASM nasm)
include_guard(GLOBAL)

# usbsmm_assemble_guests(TARGET OUT_DIR SOURCE_DIR NAME... [DEPENDS FILE...]):
# SOURCE_DIR/NAME.asm into OUT_DIR/NAME.bin (includes found in SOURCE_DIR),
# built by the custom target TARGET; nothing without nasm.
function(usbsmm_assemble_guests Target OutDir SourceDir)
  cmake_parse_arguments(PARSE_ARGV 3 Arg "" "" "DEPENDS")
  if(NOT USBSMM_NASM)
    return()
  endif()
  set(Outputs)
  foreach(Name IN LISTS Arg_UNPARSED_ARGUMENTS)
    add_custom_command(OUTPUT ${OutDir}/${Name}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OutDir}
      COMMAND ${USBSMM_NASM} -f bin -Werror -I ${SourceDir}/ -o ${OutDir}/${Name}.bin ${SourceDir}/${Name}.asm
      DEPENDS ${SourceDir}/${Name}.asm ${Arg_DEPENDS}
      COMMENT "Assembling ${Name}")
    list(APPEND Outputs ${OutDir}/${Name}.bin)
  endforeach()
  add_custom_target(${Target} DEPENDS ${Outputs})
endfunction()

usbsmm_assemble_guests(UsbSmmGuestRoms ${USBSMM_GUEST_ROMS} ${CMAKE_CURRENT_LIST_DIR}
                       TextDisplayRom EchoBootSector MouseBootSector)
