; Breaks a rule at its end: gives memory back, allocates a block and exits
; without freeing it.
        org 100h
        mov sp, 200h
        mov bx, 20h
        mov ah, 4Ah
        int 21h
        mov bx, 10h
        mov ah, 48h
        int 21h
        mov ax, 4C00h
        int 21h
