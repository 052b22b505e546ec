; Console output three ways (AH=09h, AH=02h, a handle write), then exit
; with status 3.
        org 100h
        mov dx, greeting
        mov ah, 09h
        int 21h
        mov dl, '!'
        mov ah, 02h
        int 21h
        mov ah, 40h
        mov bx, 1
        mov cx, line_end - line
        mov dx, line
        int 21h
        mov ax, 4C03h
        int 21h

greeting db 'Hello from guest code$'
line    db 13, 10, 'written through handle 1', 13, 10
line_end:
