; The memory arena: a .COM owns all free memory, so an exec before giving
; some back fails with error 8 (not enough memory); exits with the error.
        org 100h
        mov dx, child
        mov bx, params
        mov [params + 4], cs
        mov ax, 4B00h
        int 21h
        jnc .ran
        mov ah, 4Ch                     ; AL = the error
        int 21h
.ran:   mov ax, 4C00h
        int 21h
child   db 'CHILD.EXE', 0
tail    db 0, 13
params  dw 0, tail, 0, 0, 0, 0, 0
