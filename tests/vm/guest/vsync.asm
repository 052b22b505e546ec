; A handler hooked on the vertical sync (INT 0Ah, IRQ 2): it counts
; retraces, re-arms the interrupt (port 64h) and chains to the handler it
; replaced (the BIOS's, which sends the EOI) with PUSHF and CALL FAR. The
; main program halts until five have come, puts everything back and
; exits with the count as its status.
        org 100h
        mov ax, 350Ah
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, handler
        mov ax, 250Ah
        int 21h
        cli
        in al, 02h                      ; unmask IR2 at the master 8259
        and al, ~04h
        out 02h, al
        out 64h, al                     ; arm the next retrace
        sti
idle:   hlt
        cmp word [ticks], 5
        jb idle
        cli
        in al, 02h
        or al, 04h
        out 02h, al
        sti
        push ds
        lds dx, [old]
        mov ax, 250Ah
        int 21h
        pop ds
        mov al, [ticks]
        mov ah, 4Ch
        int 21h

handler:
        inc word [cs:ticks]
        out 64h, al
        pushf
        call far [cs:old]
        iret

ticks   dw 0
old     dd 0
