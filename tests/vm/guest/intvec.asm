; INT n to a guest handler: installs a handler on INT 60h that doubles AL
; and sets the carry in the flags IRET gives back, calls it, puts the
; vector back, and exits with AL (2 x 21 = 42), or FFh without the carry.
        org 100h
        mov ax, 3560h
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, handler
        mov ax, 2560h
        int 21h
        clc
        mov al, 21
        int 60h
        mov bl, al
        jc .carried
        mov bl, 0FFh
.carried:
        push ds
        lds dx, [old]
        mov ax, 2560h
        int 21h
        pop ds
        mov al, bl
        mov ah, 4Ch
        int 21h

handler:
        add al, al
        push bp
        mov bp, sp
        or word [bp + 6], 1             ; the carry of the caller's FLAGS
        pop bp
        iret

old     dd 0
