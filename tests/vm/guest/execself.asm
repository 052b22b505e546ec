; Execs itself for ever: keeps only its own few paragraphs and runs
; EXECSELF.COM again. The innermost exec fails; that program exits with
; 200 + the error code, and each parent passes its child's status on.
        org 100h
        mov sp, stack_top
        mov bx, (stack_top - $$ + 100h + 15) / 16
        mov ah, 4Ah                     ; ES = PSP: keep only this program
        int 21h
        jc fail
        mov dx, self
        mov bx, params
        mov [params + 4], cs
        mov [params + 8], cs
        mov [params + 12], cs
        mov ax, 4B00h
        int 21h
        jc fail
        mov ah, 4Dh                     ; the child's status, passed on
        int 21h
        mov ah, 4Ch
        int 21h
fail:   add al, 200
        mov ah, 4Ch
        int 21h

self    db 'A:\EXECSELF.COM', 0
tail    db 0, 13
params  dw 0
        dw tail, 0
        dw fcb, 0
        dw fcb, 0
fcb     times 16 db 0
        align 2
        times 128 db 0
stack_top:
