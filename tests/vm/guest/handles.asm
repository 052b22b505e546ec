; 67h grows the handle table past the PSP's 20: a letter for each step
; that answers as DOS 3.3 does, in order; a dot for one that does not.
;   G  67h with BX=30
;   T  PSP:32h says 30, PSP:34h points out of the PSP
;   W  handle 1 still writes (the table's first 20 copied)
;   O  the program's own file opened 24 times: handles past 19
;   C  67h with BX=10 while handles past 9 are open: error 4
;   B  all closed, 67h with BX=20: the PSP's own table again
; It ends with a table of 25 again, which DOS gives back at its end.
        org 100h
        mov bx, 100h                    ; keep 4 KB: the new table needs memory
        mov ah, 4Ah
        int 21h

        mov ah, 67h
        mov bx, 30
        int 21h
        jc .grow_bad
        cmp ax, ax
.grow_bad:
        call mark
        db 'G'

        cmp word [32h], 30
        jne .table_bad
        mov ax, cs
        cmp [36h], ax
        je .table_bad
        cmp ax, ax
        jne .table_bad
.table_bad:
        call mark
        db 'T'

        mov ah, 40h
        mov bx, 1
        mov cx, 1
        mov dx, w_letter
        int 21h                         ; the letter shows itself

        ; the program's own path: after the environment's strings and a word
        push ds
        mov es, [2Ch]
        xor di, di
        xor al, al
        mov cx, 8000h
        cld
.strings:
        repne scasb
        cmp byte [es:di], 0
        jne .strings
        add di, 3
        mov si, di
        mov cx, 24
.open:  push cx
        push es
        pop ds
        mov dx, si
        mov ax, 3D00h
        int 21h
        pop cx
        jc .open_bad
        loop .open
        pop ds
        mov [last], ax
        cmp ax, 19
        jbe .open_fail
        cmp ax, ax
        jmp .opened
.open_bad:
        pop ds
.open_fail:
        or sp, sp                       ; ZF clear
.opened:
        call mark
        db 'O'

        mov ah, 67h
        mov bx, 10
        int 21h
        jnc .cut_bad
        cmp ax, 4
.cut_bad:
        call mark
        db 'C'

        mov bx, [last]
.close: mov ah, 3Eh
        int 21h
        dec bx
        cmp bx, 4
        ja .close
        mov ah, 67h
        mov bx, 20
        int 21h
        jc .back_bad
        cmp word [32h], 20
        jne .back_bad
        cmp word [34h], 18h
        jne .back_bad
        mov ax, cs
        cmp [36h], ax
.back_bad:
        call mark
        db 'B'

        mov ah, 67h
        mov bx, 25
        int 21h
        mov ax, 4C00h
        int 21h

; Shows the letter after the call when ZF is set, else a dot; returns past it.
mark:
        pop si
        mov dl, [si]
        je .show
        mov dl, '.'
.show:  inc si
        push si
        mov ah, 02h
        int 21h
        ret

w_letter db 'W'
last    dw 0
