; The size of the program's own memory block, from its MCB (the paragraph
; before the PSP, size at offset 3): four hex digits and a blank.
        org 100h
        mov ax, cs
        dec ax
        mov es, ax
        mov bx, [es:3]
        mov cx, 4
.digit: rol bx, 4
        mov dl, bl
        and dl, 0Fh
        add dl, '0'
        cmp dl, '9'
        jbe .show
        add dl, 'A' - '0' - 10
.show:  mov ah, 02h
        int 21h
        loop .digit
        mov dl, ' '
        int 21h
        mov ax, 4C00h
        int 21h
