; 4B01h and 4B03h: a letter for each step that answers as DOS 3.3 does, in
; order; a dot for one that does not.
;   C  4B01h of CHILD.EXE: the current PSP is the child's
;   I  the block's CS:IP: the module's start (IP 0, CS the child's PSP + 10h)
;   S  the block's SS:SP: the header's stack less the word pushed, which is
;      the child's AX (0000h: both FCB drives valid)
;   P  the child's PSP: this program its parent, the tail, the DTA at its 80h
;   B  50h back to this program's PSP; the child's memory freed
;   O  4B03h of OVLMOD.EXE at a block of its own, factor the block: the
;      words read, the second relocated
;   M  4B03h of a .COM: its bytes as they are
;   N  4B03h of a file that is not there: 2; 4B02h: 1
        org 100h
        mov sp, stack_top
        mov bx, (stack_top - $$ + 100h + 15) / 16
        mov ah, 4Ah
        int 21h

        mov [params + 4], cs
        mov [params + 8], cs
        mov [params + 12], cs
        mov dx, child
        mov bx, params
        mov ax, 4B01h
        int 21h
        jc .child_bad
        mov ah, 62h
        int 21h
        mov [child_psp], bx
        mov ax, cs
        cmp bx, ax
        je .child_bad
        cmp ax, ax
        jmp .child_mark
.child_bad:
        or sp, sp
.child_mark:
        call mark
        db 'C'

        cmp word [params + 12h], 0
        jne .ip_bad
        mov ax, [child_psp]
        add ax, 10h
        cmp [params + 14h], ax
.ip_bad:
        call mark
        db 'I'

        cmp word [params + 0Eh], 256 - 2
        jne .sp_bad
        mov es, [params + 10h]
        mov bx, [params + 0Eh]
        cmp word [es:bx], 0
.sp_bad:
        call mark
        db 'S'

        mov es, [child_psp]
        mov ax, cs
        cmp [es:16h], ax
        jne .psp_bad
        cmp byte [es:80h], 4
        jne .psp_bad
        cmp byte [es:82h], 'x'
        jne .psp_bad
        mov ah, 2Fh
        int 21h
        cmp bx, 80h
        jne .psp_bad
        mov ax, es
        cmp ax, [child_psp]
.psp_bad:
        call mark
        db 'P'

        mov ah, 50h
        mov bx, cs
        int 21h
        mov ah, 62h
        int 21h
        mov ax, cs
        cmp bx, ax
        jne .back_bad
        mov es, [child_psp]
        mov es, [es:2Ch]
        mov ah, 49h
        int 21h
        jc .back_bad
        mov es, [child_psp]
        mov ah, 49h
        int 21h
        jc .back_bad
        cmp ax, ax
        jmp .back_mark
.back_bad:
        or sp, sp
.back_mark:
        call mark
        db 'B'

        mov ah, 48h
        mov bx, 100h
        int 21h
        jc .ovl_bad
        mov [block], ax
        mov [overlay], ax
        mov [overlay + 2], ax
        push ds
        pop es
        mov dx, ovlmod
        mov bx, overlay
        mov ax, 4B03h
        int 21h
        jc .ovl_bad
        mov es, [block]
        cmp word [es:0], 1234h
        jne .ovl_bad
        mov ax, [block]
        add ax, 5
        cmp [es:2], ax
.ovl_bad:
        call mark
        db 'O'

        mov ax, [block]
        mov [overlay], ax
        mov word [overlay + 2], 0
        push ds
        pop es
        mov dx, com
        mov bx, overlay
        mov ax, 4B03h
        int 21h
        jc .com_bad
        mov es, [block]
        mov ax, [es:0]
        cmp ax, 61CDh
        jne .com_bad
        cmp word [es:2], 61CDh
.com_bad:
        call mark
        db 'M'

        push ds
        pop es
        mov dx, nofile
        mov bx, overlay
        mov ax, 4B03h
        int 21h
        jnc .none_bad
        cmp ax, 2
        jne .none_bad
        mov ax, 4B02h
        mov dx, com
        int 21h
        jnc .none_bad
        cmp ax, 1
.none_bad:
        call mark
        db 'N'

        mov es, [block]
        mov ah, 49h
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

child   db 'CHILD.EXE', 0
ovlmod  db 'OVLMOD.EXE', 0
com     db 'TSRCALL.COM', 0
nofile  db 'NOFILE.EXE', 0
tail    db 4, ' xyz', 13
params  dw 0
        dw tail, 0
        dw fcb, 0
        dw fcb, 0
        dd 0, 0                         ; SS:SP, CS:IP of the child
fcb     times 16 db 0
child_psp dw 0
block   dw 0
overlay dw 0, 0
        align 2
        times 256 db 0
stack_top:
