; SPDX-License-Identifier: BSD-2-Clause-Patent
; An interrupt-driven legacy program: it programs the 8259s itself (IRQ0-7
; at vectors 0x50-0x57, so the vector base must come from its ICW2), the
; timer's channel 0 at 100 Hz (mode 2), and after the power-on checks takes
; each key with IRQ1 while it halts; its handler reads port 0x60, prints
; the key and ends the interrupt. IRQ0's handler counts ticks, which "ticks"
; prints as the word at TICKS.
        bits    16
        org     0x7C00

CMD_BYTE    equ 0x65                    ; translated, system flag, mouse off, IRQ1 on
MASTER_BASE equ 0x50
SLAVE_BASE  equ 0x58
PIT_COUNT   equ 11932                   ; 1193182 Hz / 100
TICKS       equ 0x0500

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0x7C00
        cld
        mov     word [TICKS], 0
        mov     word [(MASTER_BASE + 0) * 4], irq0
        mov     word [(MASTER_BASE + 0) * 4 + 2], 0
        mov     word [(MASTER_BASE + 1) * 4], irq1
        mov     word [(MASTER_BASE + 1) * 4 + 2], 0
        ; ICW1 (edge, cascade, ICW4), ICW2 (base), ICW3 (wiring), ICW4 (8086)
        mov     al, 0x11
        out     0x20, al
        out     0xA0, al
        mov     al, MASTER_BASE
        out     0x21, al
        mov     al, SLAVE_BASE
        out     0xA1, al
        mov     al, 0x04
        out     0x21, al
        mov     al, 0x02
        out     0xA1, al
        mov     al, 0x01
        out     0x21, al
        out     0xA1, al
        mov     al, 0xFC                ; IRQ0 and IRQ1 only
        out     0x21, al
        mov     al, 0xFF
        out     0xA1, al
        ; channel 0, low then high byte, mode 2
        mov     al, 0x34
        out     0x43, al
        mov     al, PIT_COUNT & 0xFF
        out     0x40, al
        mov     al, PIT_COUNT >> 8
        out     0x40, al
        call    check_controller
        mov     al, 0x60
        call    kbc_command
        mov     al, CMD_BYTE
        call    kbc_data
        sti
.idle:  hlt
        jmp     .idle

irq0:
        inc     word [cs:TICKS]
        push    ax
        mov     al, 0x20
        out     0x20, al
        pop     ax
        iret

irq1:
        push    ax
        push    bx
        in      al, KBC_DATA
        call    print_key
        mov     al, 0x20
        out     0x20, al
        pop     bx
        pop     ax
        iret

%include "GuestLib.inc"
