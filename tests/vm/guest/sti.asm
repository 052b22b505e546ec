; A request that waits for IF comes in right after STI: with interrupts
; disabled, arms the vertical sync and counts down long enough for a retrace
; to come (about 40 ms), then enables interrupts for one instruction, and
; puts the vector back. Exits with the number of retraces its handler saw
; by then (1).
%include "vsync.inc"
        org 100h
        vsync_hook handler
        mov ecx, 100000
.count: dec ecx
        jnz .count
        sti
        nop                             ; the request comes in here
        cli
        mov bl, [ticks]
        vsync_unhook
        mov al, bl
        mov ah, 4Ch
        int 21h

handler:
        inc byte [cs:ticks]
        push ax
        mov al, 20h
        out 00h, al
        pop ax
        iret

ticks   db 0
        vsync_data
