# SPDX-License-Identifier: BSD-2-Clause-Patent
# The virtual platform must not reach into the module linked beside it: with
# an image loaded, that copy of the module is not the one running, so any
# function of it the platform called, or record it read, would answer for a
# module that does nothing. Only the probe (ModuleImage.cpp, not among these
# objects) may, and it switches to the image. The GUID constants are shared
# by value and allowed. -DNM=nm -DPLATFORM="a.o|b.o" -DMODULE="c.o|d.o".
string(REPLACE "|" ";" PlatformObjects "${PLATFORM}")
string(REPLACE "|" ";" ModuleObjects "${MODULE}")
execute_process(COMMAND ${NM} --defined-only --format=just-symbols ${ModuleObjects}
                OUTPUT_VARIABLE Defined RESULT_VARIABLE DefinedStatus)
execute_process(COMMAND ${NM} --undefined-only --format=just-symbols ${PlatformObjects}
                OUTPUT_VARIABLE Used RESULT_VARIABLE UsedStatus)
if(NOT DefinedStatus EQUAL 0 OR NOT UsedStatus EQUAL 0)
  message(FATAL_ERROR "${NM} could not read the objects")
endif()
string(REPLACE "\n" ";" Defined "${Defined}")
string(REPLACE "\n" ";" Used "${Used}")
list(REMOVE_DUPLICATES Used)
set(Reached)
foreach(Symbol IN LISTS Used)
  string(REGEX MATCH "Guid$" IsGuid "${Symbol}")
  list(FIND Defined "${Symbol}" At)
  if(NOT "${Symbol}" STREQUAL "" AND "${IsGuid}" STREQUAL "" AND At GREATER -1)
    list(APPEND Reached "${Symbol}")
  endif()
endforeach()
if(Reached)
  string(REPLACE ";" "\n  " Reached "${Reached}")
  message(FATAL_ERROR "the virtual platform uses the linked module's own code or records (go through the probe, VirtualPlatform/ModuleImage.h):\n  ${Reached}")
endif()
message("the virtual platform reaches the module only through the probe and the GUID constants")
