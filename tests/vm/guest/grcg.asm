; Guest writes reach a device that claims memory: turns the GRCG on in tile
; mode with tiles FFh, 00h, FFh, 0Fh, writes one byte to the blue plane's
; segment (the GRCG puts each plane's tile there) and a word at offset 2,
; reads back through the compare (the tiles: 0FFh), turns the GRCG off and
; exits with the byte it read back.
        org 100h
        mov al, 80h
        out 7Ch, al
        mov al, 0FFh
        out 7Eh, al
        mov al, 00h
        out 7Eh, al
        mov al, 0FFh
        out 7Eh, al
        mov al, 0Fh
        out 7Eh, al
        mov ax, 0A800h
        mov es, ax
        mov byte [es:0], 0
        mov word [es:2], 0
        mov bl, [es:0]
        xor al, al
        out 7Ch, al
        mov al, bl
        mov ah, 4Ch
        int 21h
