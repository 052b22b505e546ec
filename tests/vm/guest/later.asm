; The services later DOS versions add, a letter for each that answers, '-'
; for each that does not (AL=FFh or carry): 3305h the boot drive A: ('B'),
; 3306h the true version 5.00 ('T'), 5802h the upper-memory link off
; ('U'), 5803h it set off ('L'), 4B05h the execution state taken ('X').
        org 100h
        mov ax, 3305h
        mov dl, 0
        int 21h
        cmp al, 0FFh
        je .no_boot
        cmp dl, 1
        jne .no_boot
        mov al, 'B'
        call show
        jmp .true
.no_boot:
        call none
.true:  mov ax, 3306h
        xor bx, bx
        int 21h
        cmp al, 0FFh
        je .no_true
        cmp bx, 0005h           ; BL major, BH minor
        jne .no_true
        mov al, 'T'
        call show
        jmp .umb
.no_true:
        call none
.umb:   mov ax, 5802h
        int 21h
        jc .no_umb
        test al, al
        jnz .no_umb
        mov al, 'U'
        call show
        jmp .link
.no_umb:
        call none
.link:  mov ax, 5803h
        xor bx, bx
        int 21h
        jc .no_link
        mov al, 'L'
        call show
        jmp .state
.no_link:
        call none
.state: mov ax, 4B05h
        mov dx, state
        int 21h
        jc .no_state
        mov al, 'X'
        call show
        jmp .done
.no_state:
        call none
.done:  mov ax, 4C00h
        int 21h

none:   mov al, '-'
show:   mov dl, al
        mov ah, 02h
        int 21h
        ret

state   dw 0, 0                 ; flags, reserved
        dd 0, 0, 0, 0           ; the program's name, PSP, start, size
