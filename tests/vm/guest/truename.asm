; 60h on the command tail (leading blanks skipped): shows [NAME] as DOS
; gives it, or [E] and the error in hex.
        org 100h
        mov si, 81h
.skip:  cmp byte [si], ' '
        jne .start
        inc si
        jmp .skip
.start: mov di, si                      ; the name ends at the tail's CR
.end:   cmp byte [di], 0Dh
        je .cut
        inc di
        jmp .end
.cut:   mov byte [di], 0
        push ds
        pop es
        mov di, answer
        mov ah, 60h
        int 21h
        mov dl, '['
        call put
        jc .error
        mov si, answer
.show:  lodsb
        or al, al
        jz .done
        mov dl, al
        call put
        jmp .show
.error: mov dl, 'E'
        call put
        mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .d
        add al, 7
.d:     mov dl, al
        call put
        pop ax
        loop .digit
.done:  mov dl, ']'
        call put
        mov ax, 4C00h
        int 21h

put:    push ax
        mov ah, 02h
        int 21h
        pop ax
        ret

answer  times 128 db 0
