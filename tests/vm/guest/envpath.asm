; The environment: finds the program's own path after the environment's
; strings (past the empty string and the count word) and prints it.
        org 100h
        mov es, [2Ch]                   ; the environment's segment
        xor di, di
.skip:  cmp byte [es:di], 0             ; past each "NAME=value"
        je .strings_end
.str:   inc di
        cmp byte [es:di], 0
        jne .str
        inc di
        jmp .skip
.strings_end:
        add di, 3                       ; the empty string, the word 0001h
.path:  mov dl, [es:di]
        or dl, dl
        jz .done
        mov ah, 02h
        int 21h
        inc di
        jmp .path
.done:  mov ax, 4C00h
        int 21h
