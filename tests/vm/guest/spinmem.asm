; Hangs: with interrupts disabled, polls a byte of its own memory that
; nothing can change.
        org 100h
        cli
.poll:  cmp byte [flag], 0
        je .poll
        mov ax, 4C00h
        int 21h
flag    db 0
