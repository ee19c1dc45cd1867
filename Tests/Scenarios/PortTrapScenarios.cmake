# SPDX-License-Identifier: BSD-2-Clause-Patent
# The scenarios that pass and reach the trapped ports 0x60/0x64 (an `in` or
# `out` there, or a legacy host's `host-init`, `os-init` or `drain`): they
# run again on processors whose save state keeps no I/O record
# (usbsmm-sim --no-io-records), where every trapped access must still be
# answered, through the processor the SMM core says is executing.
function(usbsmm_port_trap_scenarios Result)
  set(Found)
  foreach(Scenario IN LISTS ARGN)
    file(STRINGS ${Scenario} Fails REGEX "^# expect-exit:")
    file(STRINGS ${Scenario} Traps REGEX "^((in|out) 0x6[04]|host-init|os-init|drain)")
    if(NOT Fails AND Traps)
      list(APPEND Found ${Scenario})
    endif()
  endforeach()
  set(${Result} ${Found} PARENT_SCOPE)
endfunction()
