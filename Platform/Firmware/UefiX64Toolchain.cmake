# SPDX-License-Identifier: BSD-2-Clause-Patent
# The bare x86-64 UEFI target: clang++ compiles COFF objects with no C or C++
# library in reach, lld-link links them into a PE32+ image. No C runtime, no
# import library: the image gets everything through the tables the SMM core
# hands it. What is built with it (the image, optimised for size) is the
# firmware preset's choice: CMakePresets.json.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
# Nothing can be linked before the image's own sources exist.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(USBSMM_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_LINKER ${USBSMM_LLD_LINK} CACHE FILEPATH "The PE/COFF linker" FORCE)

# Freestanding code generation: no exceptions or RTTI, no SSE registers
# (SMM entry code does not save them for us), no stack probes or stack
# protector (both call runtime helpers that the image does not have).
set(USBSMM_FIRMWARE_FLAGS
    "--target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -nostdinc -mno-implicit-float -mgeneral-regs-only -mno-stack-arg-probe -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${USBSMM_FIRMWARE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${USBSMM_FIRMWARE_FLAGS}")

# The image is linked by lld-link itself, with the flags the image targets give.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> /out:<TARGET>")
set(CMAKE_C_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> /out:<TARGET>")
