; 5Ah: the tail is an attribute digit and a folder path ("1 A:\TMP\").
; Makes two unique files there, writes their names into them, and shows
; each name as DOS completed the path, a line each; then 5Ah in a folder
; that is not there, which shows its error. Status: the attribute 4300h
; reads back from the first file.
        org 100h
        mov al, [82h]
        sub al, '0'
        mov [attribute], al
        mov si, 84h
        mov di, path1
        call copy_tail
        mov si, 84h
        mov di, path2
        call copy_tail
        mov dx, path1
        call make
        mov dx, path2
        call make

        mov ah, 5Ah
        xor cx, cx
        mov dx, missing
        int 21h
        jnc .oops
        add al, '0'
        mov dl, al
        call put
        mov dl, 13
        call put
        mov dl, 10
        call put
.oops:  mov ax, 4300h
        mov dx, path1
        int 21h
        mov al, cl
        mov ah, 4Ch
        int 21h

; 5Ah on the path at DX, its name written into it and shown.
make:   mov si, dx
        mov ah, 5Ah
        xor ch, ch
        mov cl, [attribute]
        int 21h
        jc .fail
        mov bx, ax
        mov di, si                      ; the path's length
.len:   cmp byte [di], 0
        je .write
        inc di
        jmp .len
.write: mov cx, di
        sub cx, si
        mov dx, si
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov ah, 40h
        mov bx, 1
        int 21h
        mov dl, 13
        call put
        mov dl, 10
        call put
        ret
.fail:  mov ax, 4CFFh
        int 21h

; The tail from SI to its CR copied to DI, with a 0.
copy_tail:
        lodsb
        cmp al, 0Dh
        je .end
        mov [di], al
        inc di
        jmp copy_tail
.end:   mov byte [di], 0
        ret

put:    push ax
        mov ah, 02h
        int 21h
        pop ax
        ret

attribute db 0
missing db 'A:\NOWHERE\', 0, 13 dup (0)
path1   times 80 db 0
path2   times 80 db 0
