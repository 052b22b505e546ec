; Legal: with interrupts disabled, counts three retraces by polling the
; GDC's status (bit 5, the vertical sync), as a character-generator copy
; does, then counts down from 65536 and exits with status 0.
        org 100h
        cli
        mov cx, 3
.frame: in al, 0A0h                     ; wait for the retrace
        test al, 20h
        jz .frame
.blank: in al, 0A0h                     ; and for its end
        test al, 20h
        jnz .blank
        loop .frame
        xor cx, cx
.count: loop .count
        sti
        mov ax, 4C00h
        int 21h
