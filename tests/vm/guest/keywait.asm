; A guest handler reached from host code: hooks the vertical sync with a
; handler that counts retraces, then waits for a key through DOS (INT 21h
; AH=08h), during which the retraces come while DOS's own code runs.
; Exits with the count, or FFh when the key was not "k".
%include "vsync.inc"
        org 100h
        vsync_hook handler
        sti
        mov ah, 08h
        int 21h
        mov bl, al
        vsync_unhook
        mov al, [ticks]
        cmp bl, 'k'
        je .done
        mov al, 0FFh
.done:  mov ah, 4Ch
        int 21h

handler:
        push ax
        inc word [cs:ticks]
        out 64h, al
        mov al, 20h                     ; EOI to the master
        out 00h, al
        pop ax
        iret

ticks   dw 0
        vsync_data
