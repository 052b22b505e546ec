; Makes the file its tail names, " FF AA NAME": FF the function (3Ch
; create, 5Bh create new) and AA the attributes in CX, both in hex; writes
; a byte through the handle and closes it. Shows the bytes written and the
; file's attributes then (4300h) in hex, or '#' and the error that refused
; the create.
        org 100h
        mov si, 82h
        call hex_in
        mov [function], al
        inc si
        call hex_in
        mov cl, al
        xor ch, ch
        inc si
        mov dx, si
.eol:   lodsb                   ; the name ends at the tail's 0Dh
        cmp al, 0Dh
        jne .eol
        mov byte [si - 1], 0
        mov [name], dx
        mov ah, [function]
        int 21h
        jc error
        mov bx, ax
        mov dx, byte_out
        mov cx, 1
        mov ah, 40h
        int 21h
        jc error
        call hex_out
        mov ah, 3Eh
        int 21h
        jc error
        mov al, ' '
        call put
        mov dx, [name]
        mov ax, 4300h
        int 21h
        jc error
        mov al, cl
        call hex_out
        mov ax, 4C00h
        int 21h
error:  push ax
        mov al, '#'
        call put
        pop ax
        call hex_out
        mov ax, 4C01h
        int 21h

%include "hex.inc"

function db 0
name    dw 0
byte_out db 'x'
