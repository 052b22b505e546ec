; DOS calls a guest's critical-error handler: installs an INT 24h handler
; that counts its calls and answers "fail", opens a file on the empty
; drive B:, and exits with 40h when the handler ran, plus 1 when the open
; failed. (DOS puts the INT 24h vector back from the PSP at the exit.)
        org 100h
        mov dx, handler
        mov ax, 2524h
        int 21h
        mov dx, name
        mov ax, 3D00h
        int 21h
        mov al, 0
        adc al, 0                       ; 1 when the open failed
        cmp byte [calls], 0
        je .done
        or al, 40h
.done:  mov ah, 4Ch
        int 21h

handler:
        inc byte [cs:calls]
        mov al, 3                       ; fail the call
        iret

name    db 'B:\DATA.TXT', 0
calls   db 0
