; Code read from a file runs as read: calls a routine in a buffer (which
; gives AL = 1), writes OVERLAY.BIN with another routine (AL = 2), reads it
; into the same buffer and calls it again; exits with the second AL.
        org 100h
        call buffer
        mov dx, name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc fail
        mov bx, ax
        mov dx, new_code
        mov cx, new_code_end - new_code
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov dx, name
        mov ax, 3D00h
        int 21h
        jc fail
        mov bx, ax
        mov dx, buffer
        mov cx, new_code_end - new_code
        mov ah, 3Fh
        int 21h
        mov ah, 3Eh
        int 21h
        call buffer
        mov ah, 4Ch
        int 21h
fail:   mov ax, 4CFFh
        int 21h

name    db 'OVERLAY.BIN', 0
new_code:
        mov al, 2
        ret
new_code_end:
buffer: mov al, 1
        ret
