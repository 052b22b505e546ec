; Where a program's end returns to: run with no tail, it prints the
; address after its own exec (its CS and the label back) and runs itself
; with the tail "c"; the child prints the address its PSP holds at 0Ah
; (INT 22h's at its start) and the vector 22h now. Each line is
; "<what> SSSS:OOOO".
        org 100h
        mov sp, stack_top
        cmp byte [80h], 0
        jne child

        mov bx, (stack_top - $$ + 100h + 15) / 16
        mov ah, 4Ah                     ; ES = PSP: keep only this program
        int 21h
        jc fail
        mov dx, said_back
        mov ax, cs
        mov bx, back
        call line
        mov dx, self
        mov bx, params
        mov [params + 4], cs
        mov [params + 8], cs
        mov [params + 12], cs
        mov ax, 4B00h
        int 21h
back:   jc fail
        mov ax, 4C00h
        int 21h

child:  mov dx, said_psp
        mov ax, [0Ch]
        mov bx, [0Ah]
        call line
        mov ax, 3522h                   ; ES:BX = INT 22h's vector
        int 21h
        mov dx, said_vector
        mov ax, es
        call line
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4CFFh
        int 21h

; Prints the $-string at DS:DX, then AX:BX in hex and a line end.
line:   push ax
        mov ah, 09h
        int 21h
        pop ax
        push ax
        mov al, ah
        call hex_out
        pop ax
        call hex_out
        mov al, ':'
        call put
        mov al, bh
        call hex_out
        mov al, bl
        call hex_out
        mov al, 13
        call put
        mov al, 10
        call put
        ret

%include "hex.inc"

self    db 'A:\TERMADDR.COM', 0
tail    db 2, ' c', 13
params  dw 0
        dw tail, 0
        dw fcb, 0
        dw fcb, 0
fcb     times 16 db 0
said_back   db 'back $'
said_psp    db 'psp $'
said_vector db 'vector $'
        align 2
        times 256 db 0
stack_top:
