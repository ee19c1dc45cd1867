; SPDX-License-Identifier: BSD-2-Clause-Patent
;
; A boot sector that types back what it is given, through the BIOS alone:
; it prints the prompt "usbsmm> " with int 10h, reads keys with int 16h
; AH=00 (the BIOS's keyboard buffer, filled by its int 09h handler) and
; echoes each; backspace takes the last character back; Enter prints
; "typed: " and the line, then the prompt again. Printable ASCII only goes
; into the line (at most 64 characters); other keys are ignored.

bits 16
cpu 186
org 0x7c00

LINE      equ 0x7e00            ; the line being typed, after this sector
LINE_MAX  equ 64

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7c00
        sti
        cld
        jmp 0:prompt            ; CS = 0 whatever the BIOS jumped with

prompt:
        mov si, prompt_text
        call print
        xor bx, bx              ; characters in the line
read_key:
        xor ah, ah
        int 0x16
        cmp al, 0x0d
        je enter
        cmp al, 0x08
        je backspace
        cmp al, 0x20
        jb read_key
        cmp al, 0x7e
        ja read_key
        cmp bx, LINE_MAX
        jae read_key
        mov [LINE + bx], al
        inc bx
        call put
        jmp read_key

backspace:
        test bx, bx
        jz read_key
        dec bx
        mov si, rubout_text
        call print
        jmp read_key

enter:
        mov byte [LINE + bx], 0
        mov si, newline_text
        call print
        mov si, typed_text
        call print
        mov si, LINE
        call print
        mov si, newline_text
        call print
        jmp prompt

; The zero-terminated string at SI.
print:
        lodsb
        test al, al
        jz .done
        call put
        jmp print
.done:
        ret

put:
        pusha
        mov ah, 0x0e
        mov bx, 0x0007
        int 0x10
        popa
        ret

prompt_text   db "usbsmm> ", 0
typed_text    db "typed: ", 0
newline_text  db 13, 10, 0
rubout_text   db 8, " ", 8, 0

        times 510 - ($ - $$) db 0
        dw 0xaa55
