; Breaks a rule at its end: exits with INT 60h still pointing into its code.
        org 100h
        mov dx, handler
        mov ax, 2560h
        int 21h
        mov ax, 4C00h
        int 21h
handler:
        iret
