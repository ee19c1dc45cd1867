; SPDX-License-Identifier: BSD-2-Clause-Patent
; A polling legacy program: after the power-on checks it reads every key by
; polling the status port, with interrupts off throughout, and prints what
; the keys type.
        bits    16
        org     0x7C00

CMD_BYTE equ 0x64                       ; translated, system flag, mouse off, no IRQ1

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0x7C00
        cld
        call    check_controller
.key:   in      al, KBC_STATUS
        test    al, OUTPUT_FULL
        jz      .key
        in      al, KBC_DATA
        call    print_key
        jmp     .key

%include "GuestLib.inc"
