; Sets the current PSP (50h) to FFFFh, whose handle table would lie past
; the first megabyte, and creates a file, which takes a handle there.
        org 100h
        mov ah, 50h
        mov bx, 0FFFFh
        int 21h
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        mov ah, 50h                     ; its own PSP back, to end
        mov bx, cs
        int 21h
        mov ax, 4C00h
        int 21h
name    db 'X.TXT', 0
