; Exec and exit codes: gives back the memory it does not need, runs
; CHILD.EXE with a tail, reads the child's status with 4Dh and prints it,
; then runs COMMAND.COM /C ECHO (a host program), and exits with the
; child's status plus one.
        org 100h
        mov sp, stack_top
        mov bx, (stack_top - $$ + 100h + 15) / 16
        mov ah, 4Ah                     ; ES = PSP: keep only this program
        int 21h
        jc fail

        mov dx, child
        mov bx, params
        mov [params + 4], cs            ; segments of the tail and the FCBs
        mov [params + 8], cs
        mov [params + 12], cs
        mov ax, 4B00h
        int 21h
        jc fail
        mov ah, 4Dh
        int 21h
        mov [status], al
        aam                             ; AH = tens, AL = units
        add ax, '00'
        mov [digits], ah
        mov [digits + 1], al
        mov dx, report
        mov ah, 09h
        int 21h

        mov dx, shell
        mov bx, params
        mov word [params + 2], shell_tail
        mov ax, 4B00h
        int 21h
        jc fail
        mov ah, 4Dh
        int 21h

        add al, [status]
        mov ah, 4Ch
        int 21h
fail:   mov ax, 4CFFh
        int 21h

child   db 'CHILD.EXE', 0
shell   db 'A:\HOSTKID.EXE', 0
tail    db 4, ' xyz', 13
shell_tail db 8, ' by host', 13
params  dw 0                            ; the parent's environment
        dw tail, 0
        dw fcb, 0
        dw fcb, 0
fcb     times 16 db 0
status  db 0
report  db 'child status '
digits  db '??', 13, 10, '$'
        align 2
        times 256 db 0
stack_top:
