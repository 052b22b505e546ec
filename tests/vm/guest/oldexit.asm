; The oldest way out: INT 21h function 00h ends the program (status 0).
        org 100h
        mov dl, 'x'
        mov ah, 02h
        int 21h
        xor ah, ah
        int 21h
        mov ax, 4C01h                   ; not reached
        int 21h
