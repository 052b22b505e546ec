; An .EXE that a parent runs: prints its command tail from the PSP and the
; message in its data segment (reached through a relocated segment), then
; exits with status 42.
%include "mz.inc"
        mz_header 1, 256
        dw fixup + 1, 0         ; the segment word of "mov ax, data_seg"
        mz_body
start:
        mov bx, 80h             ; DS = ES = PSP at the start of an .EXE
        mov cl, [bx]
        xor ch, ch
        mov si, 81h
.tail:  jcxz .done
        lodsb
        mov dl, al
        mov ah, 02h
        int 21h
        dec cx
        jmp .tail
.done:
fixup:  mov ax, data_seg
        mov ds, ax
        mov dx, message
        mov ah, 09h
        int 21h
        mov ax, 4C2Ah
        int 21h

        align 16, db 0
data_seg equ ($ - $$) / 16     ; the data's segment, from the module's start
data_start:
message equ $ - data_start
        db ' <child>', 13, 10, '$'
        mz_end
