; Hangs: HLT with interrupts disabled, which nothing can ever end.
        org 100h
        mov ah, 09h
        mov dx, msg
        int 21h
        cli
        hlt
        mov ax, 4C00h
        int 21h
msg     db 'about to hang$'
