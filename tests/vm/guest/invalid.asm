; Executes an invalid instruction (UD2) at offset 0105h.
        org 100h
        nop
        nop
        nop
        nop
        nop
        ud2
        mov ax, 4C00h
        int 21h
