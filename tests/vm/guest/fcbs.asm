; The two FCBs a program finds in its PSP, and the drive flags it starts
; with: for each FCB its drive as a digit ('0' default, '1' A:...) and its
; 11 bytes of name and extension; then for AL and AH 'V' (00h, a valid
; drive) or 'I' (FFh, none such).
        org 100h
        push ax
        mov si, 5Ch
        call show_fcb
        mov si, 6Ch
        call show_fcb
        pop ax
        push ax
        call show_flag
        pop ax
        mov al, ah
        call show_flag
        mov ax, 4C00h
        int 21h

show_fcb:
        mov dl, [si]
        add dl, '0'
        mov ah, 02h
        int 21h
        lea dx, [si + 1]
        mov cx, 11
        mov bx, 1
        mov ah, 40h
        int 21h
        ret

show_flag:
        mov dl, 'V'
        test al, al
        jz .show
        mov dl, 'I'
        cmp al, 0FFh
        je .show
        mov dl, '?'
.show:
        mov ah, 02h
        int 21h
        ret
