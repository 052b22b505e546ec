; Divides by zero with no handler of its own for INT 00h.
        org 100h
        mov ax, 1234h
        xor bl, bl
        div bl
        mov ax, 4C00h
        int 21h
