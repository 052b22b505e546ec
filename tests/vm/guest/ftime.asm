; Sets a file's time and date (5701h) from its tail, " TTTT DDDD NAME" in
; hex, through a handle of the file it creates, closes it, opens it again
; and shows what 5700h gives: time and date in hex, or '#' and an error.
        org 100h
        mov si, 82h
        call hex_in
        mov [time + 1], al
        call hex_in
        mov [time], al
        inc si
        call hex_in
        mov [date + 1], al
        call hex_in
        mov [date], al
        inc si
        mov dx, si
.eol:   lodsb                   ; the name ends at the tail's 0Dh
        cmp al, 0Dh
        jne .eol
        mov byte [si - 1], 0
        mov [name], dx
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc error
        mov bx, ax
        mov cx, [time]
        mov dx, [date]
        mov ax, 5701h
        int 21h
        jc error
        mov ah, 3Eh
        int 21h
        jc error
        mov dx, [name]
        mov ax, 3D00h
        int 21h
        jc error
        mov bx, ax
        mov ax, 5700h
        int 21h
        jc error
        mov [time], cx
        mov [date], dx
        mov ah, 3Eh
        int 21h
        mov al, [time + 1]
        call hex_out
        mov al, [time]
        call hex_out
        mov al, ' '
        call put
        mov al, [date + 1]
        call hex_out
        mov al, [date]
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

name    dw 0
time    dw 0
date    dw 0
