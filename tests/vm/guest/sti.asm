; A request that waits for IF comes in right after STI: with interrupts
; disabled, arms the vertical sync and counts down long enough for a retrace
; to come (about 40 ms), then enables interrupts for one instruction, and
; puts the vector back. Exits with the number of retraces its handler saw
; by then (1).
        org 100h
        mov ax, 350Ah
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, handler
        mov ax, 250Ah
        int 21h
        cli
        in al, 02h
        and al, ~04h
        out 02h, al
        out 64h, al
        mov ecx, 100000
.count: dec ecx
        jnz .count
        sti
        nop                             ; the request comes in here
        cli
        mov bl, [ticks]
        in al, 02h
        or al, 04h
        out 02h, al
        sti
        push ds
        lds dx, [old]
        mov ax, 250Ah
        int 21h
        pop ds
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
old     dd 0
