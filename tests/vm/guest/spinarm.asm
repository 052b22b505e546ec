; Hangs: with interrupts enabled, arms the vertical sync each turn and
; waits for a tick counter, but IR2 stays masked, so no tick ever comes.
        org 100h
        sti
.poll:  out 64h, al
        cmp word [ticks], 0
        je .poll
        mov ax, 4C00h
        int 21h
ticks   dw 0
