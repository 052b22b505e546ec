; Hangs: with interrupts disabled, polls the master 8259's mask register
; until IR2 is open, which only the program itself could do.
        org 100h
        cli
.poll:  in al, 02h
        test al, 04h
        jnz .poll
        mov ax, 4C00h
        int 21h
