; SPDX-License-Identifier: BSD-2-Clause-Patent
;
; A boot sector that shows what the BIOS's pointing-device service hands
; it: int 15h AX=C205 (three-byte packets, which resets the mouse), C203
; (resolution 3: 8 counts/mm), C207 (its packet handler) and C200 BH=1
; (enable). The BIOS's IRQ12 handler gathers each packet from the 8042 and
; far-calls the handler with status, X and Y on the stack; the handler
; queues them and the main loop prints "packet SS XX YY" (hex) for each.
; It prints the line "mouse> " once the mouse is on, or "mouse error C2xx
; AH=yy" and stops if a call fails.

bits 16
cpu 186
org 0x7c00

QUEUE      equ 0x7e00           ; 16 packets of 4 bytes: status, X, Y, unused
QUEUE_MASK equ 15
HEAD       equ 0x7f00           ; the handler's next slot
TAIL       equ 0x7f01           ; the main loop's next slot

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7c00
        mov [HEAD], ax          ; head and tail
        sti
        cld
        jmp 0:set_up

set_up:
        mov si, calls
.next:
        lodsw                   ; AX: the function
        test ax, ax
        jz .on
        mov bx, [si]            ; BX: its argument (BH), or the handler's offset
        add si, 2
        int 0x15
        jc failed
        jmp .next
.on:
        mov si, prompt_text
        call print

wait_packet:
        sti
        hlt
        cli
        mov bl, [TAIL]
        cmp bl, [HEAD]
        je wait_packet
        xor bh, bh
        shl bx, 2
        mov si, packet_text
        call print
        mov al, [QUEUE + bx]
        call print_hex
        mov al, ' '
        call put
        mov al, [QUEUE + bx + 1]
        call print_hex
        mov al, ' '
        call put
        mov al, [QUEUE + bx + 2]
        call print_hex
        mov si, newline_text
        call print
        mov al, [TAIL]
        inc al
        and al, QUEUE_MASK
        mov [TAIL], al
        jmp wait_packet

; The call before SI failed with AH: "mouse error C2xx AH=yy".
failed:
        mov dl, ah
        mov di, si
        mov si, error_text
        call print
        mov ax, [di - 4]
        push ax
        mov al, ah
        call print_hex
        pop ax
        call print_hex
        mov si, code_text
        call print
        mov al, dl
        call print_hex
        jmp stop

stop:
        cli
        hlt
        jmp stop

; Far-called by the BIOS with, above the return address, Z (0), Y, X and
; the status word.
packet_handler:
        push bp
        mov bp, sp
        pusha
        push ds
        xor ax, ax
        mov ds, ax
        mov bl, [HEAD]
        xor bh, bh
        shl bx, 2
        mov al, [bp + 12]       ; status
        mov [QUEUE + bx], al
        mov al, [bp + 10]       ; X
        mov [QUEUE + bx + 1], al
        mov al, [bp + 8]        ; Y
        mov [QUEUE + bx + 2], al
        mov al, [HEAD]
        inc al
        and al, QUEUE_MASK
        mov [HEAD], al
        pop ds
        popa
        pop bp
        retf

; The zero-terminated string at SI.
print:
        push ax
.next:
        lodsb
        test al, al
        jz .done
        call put
        jmp .next
.done:
        pop ax
        ret

print_hex:
        push ax
        shr al, 4
        call put_digit
        pop ax
        push ax
        and al, 0x0f
        call put_digit
        pop ax
        ret

put_digit:
        add al, '0'
        cmp al, '9'
        jbe put
        add al, 'a' - '9' - 1
put:
        pusha
        mov ah, 0x0e
        mov bx, 0x0007
        int 0x10
        popa
        ret

; Function, argument pairs, then 0.
calls:
        dw 0xc205, 0x0300       ; initialise: three-byte packets
        dw 0xc203, 0x0300       ; resolution 3
        dw 0xc207, packet_handler ; ES:BX, ES = 0
        dw 0xc200, 0x0100       ; enable
        dw 0

prompt_text   db "mouse> "
newline_text  db 13, 10, 0
packet_text   db "packet ", 0
error_text    db "mouse error ", 0
code_text     db " AH=", 0

        times 510 - ($ - $$) db 0
        dw 0xaa55
