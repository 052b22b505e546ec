; A handler hooked on the vertical sync (INT 0Ah, IRQ 2): it counts
; retraces, re-arms the interrupt (port 64h) and chains to the handler it
; replaced (the BIOS's, which sends the EOI) with PUSHF and CALL FAR. The
; main program halts until five have come, puts everything back and
; exits with the count as its status.
%include "vsync.inc"
        org 100h
        vsync_hook handler
        sti
idle:   hlt
        cmp word [ticks], 5
        jb idle
        vsync_unhook
        mov al, [ticks]
        mov ah, 4Ch
        int 21h

handler:
        inc word [cs:ticks]
        out 64h, al
        pushf
        call far [cs:old_vsync]
        iret

ticks   dw 0
        vsync_data
