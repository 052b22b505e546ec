; Stays resident (31h, status 5) with an INT 61h handler that counts its
; calls and answers the count in AX; shows the paragraphs it keeps in hex.
        org 100h
        jmp install
handler:
        inc word [cs:count]
        mov ax, [cs:count]
        iret
count   dw 0
resident_end:

install:
        mov ax, 2561h
        mov dx, handler
        int 21h
        mov ax, (resident_end - $$ + 100h + 15) / 16
        mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .d
        add al, 7
.d:     mov dl, al
        mov ah, 02h
        int 21h
        pop ax
        loop .digit
        mov dx, ax
        mov ax, 3105h
        int 21h
