; SPDX-License-Identifier: BSD-2-Clause-Patent
;
; A text display for the legacy guest: an option ROM that takes int 10h
; and keeps an 80x25 colour text screen at 0xB8000, with the cursor in the
; BIOS data area as a display BIOS keeps it. Every character written goes
; to the debug console (port 0x402) too, carriage returns left out, so a
; run's console reads as the lines the screen showed.
;
; Functions: 00 set mode (text only; clears unless bit 7), 01 cursor shape,
; 02/03 set/get cursor, 05 page (remembered only), 06/07 scroll up/down,
; 08 read character and attribute, 09/0A write character (and attribute)
; CX times, 0E teletype, 0F get mode, 12 BL=10 display information, 13
; write string, 1A display combination. Others return with nothing
; changed. The last byte is the checksum: the loader of the ROM makes the
; image sum to zero.

bits 16
cpu 186
org 0

ROM_BLOCKS       equ 2          ; 512-byte blocks
DEBUG_PORT       equ 0x402
TEXT_SEG         equ 0xb800
COLUMNS          equ 80
ROWS             equ 25
BLANK            equ 0x0720     ; a space, light grey on black
BDA_SEG          equ 0x40
BDA_EQUIPMENT    equ 0x10
BDA_MODE         equ 0x49
BDA_COLUMNS      equ 0x4a
BDA_PAGE_BYTES   equ 0x4c
BDA_PAGE_START   equ 0x4e
BDA_CURSOR       equ 0x50       ; page 0: column, row; pages 1-7 follow
BDA_CURSOR_SHAPE equ 0x60
BDA_PAGE         equ 0x62
BDA_CRTC         equ 0x63
BDA_ROWS         equ 0x84       ; rows - 1
BDA_CHAR_HEIGHT  equ 0x85

header:
        db 0x55, 0xaa
        db ROM_BLOCKS
        jmp init                ; the initialisation entry at offset 3
        times 0x18 - ($ - $$) db 0
        dw 0                    ; no PCI data structure
        dw 0                    ; no PnP header
        db "usbsmm text display", 0

; Far-called once by the BIOS: take int 10h, set mode 3.
init:
        pusha
        push ds
        pushf
        cli
        xor ax, ax
        mov ds, ax
        mov word [0x10 * 4], int10
        mov [0x10 * 4 + 2], cs
        popf
        mov ax, BDA_SEG
        mov ds, ax
        and byte [BDA_EQUIPMENT], 0xcf
        or byte [BDA_EQUIPMENT], 0x20   ; initial video mode: 80x25 colour
        mov ax, 0x0003
        int 0x10
        pop ds
        popa
        retf

int10:
        cmp ah, 0x0e
        je teletype
        cmp ah, 0x00
        je set_mode
        cmp ah, 0x01
        je set_cursor_shape
        cmp ah, 0x02
        je set_cursor
        cmp ah, 0x03
        je get_cursor
        cmp ah, 0x05
        je set_page
        cmp ah, 0x06
        je scroll
        cmp ah, 0x07
        je scroll
        cmp ah, 0x08
        je read_char
        cmp ah, 0x09
        je write_chars
        cmp ah, 0x0a
        je write_chars
        cmp ah, 0x0f
        je get_mode
        cmp ah, 0x12
        je display_info
        cmp ah, 0x13
        je write_string
        cmp ah, 0x1a
        je display_combination
        iret

teletype:
        push bx
        xor bh, bh              ; keep the attribute on the screen
        call put_char
        pop bx
        iret

set_mode:
        pusha
        push ds
        push es
        mov bx, BDA_SEG
        mov ds, bx
        mov es, bx
        mov bl, al
        and bl, 0x7f
        mov [BDA_MODE], bl
        mov word [BDA_COLUMNS], COLUMNS
        mov word [BDA_PAGE_BYTES], 0x1000
        mov word [BDA_PAGE_START], 0
        mov byte [BDA_ROWS], ROWS - 1
        mov word [BDA_CHAR_HEIGHT], 16
        mov word [BDA_CRTC], 0x3d4
        mov byte [BDA_PAGE], 0
        mov word [BDA_CURSOR_SHAPE], 0x0607
        mov di, BDA_CURSOR
        xor ax, ax
        mov cx, 8
        cld
        rep stosw               ; every page's cursor at the top left
        pop es
        pop ds
        popa
        test al, 0x80           ; bit 7 keeps the screen
        jnz .keep
        call clear_screen
.keep:
        iret

set_cursor_shape:
        push ds
        push bx
        mov bx, BDA_SEG
        mov ds, bx
        mov [BDA_CURSOR_SHAPE], cx
        pop bx
        pop ds
        iret

set_cursor:
        cmp bh, 8
        jae .done
        push ds
        push bx
        push si
        call page_cursor_address
        mov [si], dx
        pop si
        pop bx
        pop ds
.done:
        iret

get_cursor:
        push ds
        push bx
        push si
        and bh, 7
        call page_cursor_address
        mov dx, [si]
        mov cx, [BDA_CURSOR_SHAPE]
        pop si
        pop bx
        pop ds
        iret

set_page:
        push ds
        push bx
        mov bx, BDA_SEG
        mov ds, bx
        mov [BDA_PAGE], al
        pop bx
        pop ds
        iret

; AH 06 up / 07 down; AL lines (0: clear the window), BH the attribute
; of the lines brought in, CH/CL top row and left column, DH/DL bottom
; row and right column.
scroll:
        push bp
        mov bp, sp
        push ax                 ; [bp-2] lines, [bp-1] function
        push bx                 ; [bp-3] attribute
        push cx                 ; [bp-5] top, [bp-6] left
        push dx
        push si
        push di
        push ds
        push es
        mov si, TEXT_SEG
        mov ds, si
        mov es, si
        cld
        cmp dh, ROWS - 1
        jbe .rows_ok
        mov dh, ROWS - 1
.rows_ok:
        cmp dl, COLUMNS - 1
        jbe .columns_ok
        mov dl, COLUMNS - 1
.columns_ok:
        cmp ch, dh
        ja .done
        cmp cl, dl
        ja .done
        mov al, dh
        sub al, ch
        inc al                  ; the window's height
        mov bl, [bp-2]
        test bl, bl
        jz .clear
        cmp bl, al
        jae .clear
.again:
        call scroll_once
        dec bl
        jnz .again
        jmp .done
.clear:
        mov al, ch
.clear_row:
        push ax
        call fill_row
        pop ax
        inc al
        cmp al, dh
        jbe .clear_row
.done:
        pop es
        pop ds
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        pop bp
        iret

; One line of the window (CH..DH, CL..DL) in the direction [bp-1] says.
scroll_once:
        push bx
        cmp byte [bp-1], 0x06
        jne .down
        mov bl, ch
.up:
        cmp bl, dh
        jae .up_fill
        mov al, bl
        inc al
        call row_address
        mov si, di
        mov al, bl
        call row_address
        call copy_row
        inc bl
        jmp .up
.up_fill:
        mov al, dh
        call fill_row
        pop bx
        ret
.down:
        mov bl, dh
.down_step:
        cmp bl, ch
        jbe .down_fill
        mov al, bl
        dec al
        call row_address
        mov si, di
        mov al, bl
        call row_address
        call copy_row
        dec bl
        jmp .down_step
.down_fill:
        mov al, ch
        call fill_row
        pop bx
        ret

; DI = offset of row AL, column CL. AX changes.
row_address:
        mov ah, COLUMNS
        mul ah
        add al, cl
        adc ah, 0
        shl ax, 1
        mov di, ax
        ret

; Copies columns CL..DL from offset SI to offset DI (DS = ES = text).
copy_row:
        push cx
        push ax
        mov al, dl
        sub al, cl
        inc al
        xor ah, ah
        mov cx, ax
        rep movsw
        pop ax
        pop cx
        ret

; Blanks columns CL..DL of row AL with the attribute at [bp-3].
fill_row:
        push cx
        call row_address
        mov al, dl
        sub al, cl
        inc al
        xor ah, ah
        mov cx, ax
        mov ah, [bp-3]
        mov al, ' '
        rep stosw
        pop cx
        ret

read_char:
        push ds
        push dx
        push di
        mov ax, BDA_SEG
        mov ds, ax
        mov dx, [BDA_CURSOR]
        call char_address
        mov ax, TEXT_SEG
        mov ds, ax
        mov ax, [di]
        pop di
        pop dx
        pop ds
        iret

; AH 09: AL and attribute BL; AH 0A: AL alone; CX times from the cursor,
; which stays where it is.
write_chars:
        push cx
        push dx
        push di
        push ds
        push es
        call to_console
        mov dx, BDA_SEG
        mov ds, dx
        mov dx, [BDA_CURSOR]
        call char_address
        mov dx, TEXT_SEG
        mov es, dx
        jcxz .done
.next:
        cmp di, COLUMNS * ROWS * 2
        jae .done
        mov [es:di], al
        cmp ah, 0x09
        jne .attribute_kept
        mov [es:di+1], bl
.attribute_kept:
        add di, 2
        loop .next
.done:
        pop es
        pop ds
        pop di
        pop dx
        pop cx
        iret

get_mode:
        push ds
        mov ax, BDA_SEG
        mov ds, ax
        mov al, [BDA_MODE]
        mov ah, COLUMNS
        mov bh, [BDA_PAGE]
        pop ds
        iret

display_info:
        cmp bl, 0x10
        jne .done
        xor bh, bh              ; colour
        mov bl, 0x03            ; 256 KiB
        xor cx, cx
.done:
        iret

; AL bit 0 moves the cursor, bit 1: the string holds attributes; BL the
; attribute otherwise; CX characters at ES:BP, from row DH column DL.
write_string:
        pusha
        push ds
        mov si, bp
        mov di, BDA_SEG
        mov ds, di
        mov di, [BDA_CURSOR]    ; where the cursor goes back to
        mov [BDA_CURSOR], dx
        mov ah, al
        mov bh, 1               ; write the attribute
.next:
        jcxz .end
        mov al, [es:si]
        inc si
        test ah, 0x02
        jz .plain
        mov bl, [es:si]
        inc si
.plain:
        call put_char
        loop .next
.end:
        test ah, 0x01
        jnz .moved
        mov [BDA_CURSOR], di
.moved:
        pop ds
        popa
        iret

display_combination:
        cmp al, 0x00
        jne .done
        mov al, 0x1a
        mov bx, 0x0008          ; colour VGA, no second display
.done:
        iret

; The character AL at the cursor of page 0 as a teletype writes it
; (carriage return, line feed, backspace and bell act; the screen scrolls
; at the bottom); with BH not 0 the attribute BL too. Registers are kept.
put_char:
        push ax
        push dx
        push di
        push ds
        push es
        call to_console
        mov dx, BDA_SEG
        mov ds, dx
        mov dx, [BDA_CURSOR]
        cmp al, 0x0d
        je .carriage_return
        cmp al, 0x0a
        je .line_feed
        cmp al, 0x08
        je .backspace
        cmp al, 0x07
        je .store
        call char_address
        push word TEXT_SEG
        pop es
        mov [es:di], al
        test bh, bh
        jz .attribute_kept
        mov [es:di+1], bl
.attribute_kept:
        inc dl
        cmp dl, COLUMNS
        jb .store
        xor dl, dl
.line_feed:
        inc dh
        cmp dh, ROWS
        jb .store
        mov dh, ROWS - 1
        call scroll_screen
        jmp .store
.carriage_return:
        xor dl, dl
        jmp .store
.backspace:
        test dl, dl
        jz .store
        dec dl
.store:
        mov [BDA_CURSOR], dx
        pop es
        pop ds
        pop di
        pop dx
        pop ax
        ret

; DI = offset of row DH, column DL.
char_address:
        push ax
        mov al, dh
        mov ah, COLUMNS
        mul ah
        add al, dl
        adc ah, 0
        shl ax, 1
        mov di, ax
        pop ax
        ret

; The character AL to the debug console, but a carriage return.
to_console:
        cmp al, 0x0d
        je .done
        push dx
        mov dx, DEBUG_PORT
        out dx, al
        pop dx
.done:
        ret

; DS:SI = the cursor word of page BH (DS becomes the BIOS data area).
page_cursor_address:
        push bx
        mov si, BDA_SEG
        mov ds, si
        mov bl, bh
        xor bh, bh
        shl bx, 1
        lea si, [bx + BDA_CURSOR]
        pop bx
        ret

; The whole screen one line up, a blank line at the bottom.
scroll_screen:
        pusha
        push ds
        push es
        mov ax, TEXT_SEG
        mov ds, ax
        mov es, ax
        cld
        mov si, COLUMNS * 2
        xor di, di
        mov cx, COLUMNS * (ROWS - 1)
        rep movsw
        mov ax, BLANK
        mov cx, COLUMNS
        rep stosw
        pop es
        pop ds
        popa
        ret

clear_screen:
        pusha
        push es
        mov ax, TEXT_SEG
        mov es, ax
        xor di, di
        mov ax, BLANK
        mov cx, COLUMNS * ROWS
        cld
        rep stosw
        pop es
        popa
        ret

        times ROM_BLOCKS * 512 - 1 - ($ - $$) db 0
        db 0                    ; checksum
