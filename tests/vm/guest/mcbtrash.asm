; Gives memory back, then writes over the signature of the free block's
; MCB that follows its own block, and exits.
        org 100h
        mov sp, 200h
        mov bx, 20h
        mov ah, 4Ah
        int 21h
        mov ax, cs
        add ax, 20h             ; the MCB after the block of 20h paragraphs
        mov es, ax
        mov byte [es:0], 'X'
        mov word [es:3], 0FFFFh
        mov ax, 4C00h
        int 21h
