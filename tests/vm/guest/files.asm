; File I/O: creates DATA.TXT, writes a line, closes it, opens it again,
; reads it back and shows what it read; exit status 0 when the bytes read
; are the bytes written, 1 when they differ, FFh when a call fails.
        org 100h
        mov dx, name
        xor cx, cx
        mov ah, 3Ch                     ; create
        int 21h
        jc fail
        mov bx, ax
        mov dx, text
        mov cx, text_end - text
        mov ah, 40h
        int 21h
        jc fail
        cmp ax, text_end - text
        jne fail
        mov ah, 3Eh
        int 21h
        jc fail

        mov dx, name
        mov ax, 3D00h                   ; open for reading
        int 21h
        jc fail
        mov bx, ax
        mov dx, buffer
        mov cx, 100
        mov ah, 3Fh
        int 21h
        jc fail
        mov [got], ax
        mov ah, 3Eh
        int 21h

        mov bx, 1                       ; show it
        mov cx, [got]
        mov dx, buffer
        mov ah, 40h
        int 21h

        mov si, text
        mov di, buffer
        mov cx, text_end - text
        cmp cx, [got]
        jne differ
        repe cmpsb
        jne differ
        mov ax, 4C00h
        int 21h
differ: mov ax, 4C01h
        int 21h
fail:   mov ax, 4CFFh
        int 21h

name    db 'DATA.TXT', 0
text    db 'read back from DATA.TXT', 13, 10
text_end:
got     dw 0
buffer  times 100 db 0
