; Handles a program can still open: opens NUL until DOS refuses and writes
; the count (two hex digits and a blank) to handle 2, which redirection
; leaves on the console. With 'N' as its tail's first word it first opens
; NUL once with the no-inherit bit (80h) and once without, then runs
; itself with an empty tail: the child counts what it inherited.
        org 100h
        mov sp, stack_top
        cmp byte [82h], 'N'
        jne count
        mov bx, (stack_top - $$ + 100h + 15) / 16
        mov ah, 4Ah                     ; ES = PSP: keep only this program
        int 21h
        jc fail
        mov dx, nul
        mov ax, 3D80h                   ; read, not inherited
        int 21h
        jc fail
        mov ax, 3D00h                   ; read, inherited
        int 21h
        jc fail
        mov [params + 4], cs
        mov [params + 8], cs
        mov [params + 12], cs
        mov dx, self
        mov bx, params
        mov ax, 4B00h
        int 21h
        jc fail
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4CFFh
        int 21h

count:  xor si, si
.open:  mov dx, nul
        mov ax, 3D00h
        int 21h
        jc .done
        inc si
        jmp .open
.done:  mov ax, si
        shr al, 4
        call digit
        mov ax, si
        and al, 0Fh
        call digit
        mov byte [text], ' '
        call write
        mov ax, 4C00h
        int 21h

digit:  add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '0' - 10
.put:   mov [text], al
write:  mov dx, text
        mov cx, 1
        mov bx, 2
        mov ah, 40h
        int 21h
        ret

nul     db 'NUL', 0
self    db 'A:\INHERIT.COM', 0
tail    db 0, 13
params  dw 0
        dw tail, 0
        dw fcb, 0
        dw fcb, 0
fcb     times 16 db 0
text    db 0
        align 2
        times 256 db 0
stack_top:
