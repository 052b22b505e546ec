; An .EXE loaded high: its header asks for no extra memory, minimum and
; maximum 0, so DOS gives it all the memory there is and puts its load
; module at the top of the block. Shows 'H' when the module ends where the
; block does with memory between it and the PSP, 'L' otherwise. Its stack
; lies inside the module (the header's is past its end).
%include "mz.inc"
        mz_header 0, 0, 0
        mz_body
start:  mov ax, cs
        mov ss, ax
        mov sp, stack_top
        mov ax, es              ; ES = PSP at the start of an .EXE
        dec ax
        mov ds, ax
        mov bx, [3]             ; the block's paragraphs, from its MCB
        mov ax, cs
        mov dx, es
        sub ax, dx              ; the module's start, from the PSP
        mov dl, 'L'
        cmp ax, 10h             ; right after the PSP: loaded low
        je .show
        add ax, mz_module_paragraphs
        cmp ax, bx
        jne .show
        mov dl, 'H'
.show:  mov ah, 02h
        int 21h
        mov ax, 4C00h
        int 21h
        times 64 db 0
stack_top:
        mz_end
