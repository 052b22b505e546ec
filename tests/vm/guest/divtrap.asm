; Divides by zero with a handler of its own for INT 00h: the handler steps
; the return address over the 2-byte DIV and counts; the program puts the
; vector back and exits with the count plus 4.
        org 100h
        mov ax, 3500h                   ; the old INT 00h vector in ES:BX
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, handler
        mov ax, 2500h
        int 21h
        mov ax, 1234h
        xor bl, bl
        div bl
        push ds
        lds dx, [old]
        mov ax, 2500h
        int 21h
        pop ds
        mov al, [count]
        add al, 4
        mov ah, 4Ch
        int 21h
handler:
        push bp
        mov bp, sp
        add word [bp + 2], 2            ; past DIV BL
        inc byte [cs:count]
        pop bp
        iret
old     dd 0
count   db 0
