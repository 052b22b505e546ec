; What DOS tells of the drive named by the first argument (its FCB's drive
; byte), in hex with nothing between for the test to take apart, each part
; after a small letter and '=':
;   a= al cx dx media      1Ch: sectors a cluster, bytes a sector, clusters, DS:BX's byte
;   b= al cx dx media al bx  1Bh as 1Ch, then 1Fh's AL and BX (both of the current drive)
;   d= 32 bytes            32h: the drive parameter block at DS:BX
;   p= 38 bytes            440Dh/60h: the medium's device parameters
;   s= 38 bytes            440Dh/60h of the default parameters after 440Dh/40h set them
;   q= al al               1Ch and 32h for drive Q:, which is not there
;   i= ax ax ax            440Bh, 440Fh of the drive, 440Fh of Q:
; A call's carry shows before its values (p, s, i): 'c' set, '.' clear.
        org 100h
        mov al, 'a'
        call label
        mov ah, 1Ch
        mov dl, [5Ch]
        push ds
        int 21h
        mov bl, [bx]
        pop ds
        call hexb
        mov ax, cx
        call hexw
        mov ax, dx
        call hexw
        mov al, bl
        call hexb

        mov al, 'b'
        call label
        mov ah, 1Bh
        push ds
        int 21h
        mov bl, [bx]
        pop ds
        call hexb
        mov ax, cx
        call hexw
        mov ax, dx
        call hexw
        mov al, bl
        call hexb
        mov ah, 1Fh
        push ds
        int 21h
        pop ds
        call hexb
        mov ax, bx
        call hexw

        mov al, 'd'
        call label
        mov ah, 32h
        mov dl, [5Ch]
        push ds
        int 21h
        mov si, bx
        mov cx, 32
        call dump
        pop ds

        mov al, 'p'
        call label
        mov byte [params], 1            ; the medium's
        call get_params
        mov si, params
        mov cx, 38
        call dump

        mov al, 's'
        call label
        mov byte [params], 0
        mov word [params + 7 + 8], 1234 ; a BPB of 1234 sectors to format with
        mov ax, 440Dh
        mov bl, [5Ch]
        mov cx, 0840h
        mov dx, params
        int 21h
        call carry_mark
        push ds
        pop es
        mov di, params
        mov cx, 38
        xor al, al
        cld
        rep stosb
        call get_params                 ; the defaults: what set gave
        mov si, params
        mov cx, 38
        call dump

        mov al, 'q'
        call label
        mov ah, 1Ch
        mov dl, 17
        push ds
        int 21h
        pop ds
        call hexb
        mov ah, 32h
        mov dl, 17
        push ds
        int 21h
        pop ds
        call hexb

        mov al, 'i'
        call label
        mov ax, 440Bh
        mov dx, 3
        mov cx, 1
        int 21h
        call carry_mark
        call hexw
        mov ax, 440Fh
        mov bl, [5Ch]
        int 21h
        call carry_mark
        call hexw
        mov ax, 440Fh
        mov bl, 17
        int 21h
        call carry_mark
        call hexw
        mov ax, 4C00h
        int 21h

get_params:
        mov ax, 440Dh
        mov bl, [5Ch]
        mov cx, 0860h
        mov dx, params
        int 21h
        call carry_mark
        ret

; Every routine below keeps every register but SI and CX (dump).
; "x=" for the letter in AL.
label:  push ax
        push dx
        mov dl, al
        call put
        mov dl, '='
        call put
        pop dx
        pop ax
        ret

; 'c' when the carry is set, else '.'.
carry_mark:
        push dx
        mov dl, '.'
        jnc .show
        mov dl, 'c'
.show:  call put
        pop dx
        ret

; CX bytes at DS:SI, each as hexb.
dump:   push ax
.next:  lodsb
        call hexb
        loop .next
        pop ax
        ret

; "hhhh" for AX, "hh" for AL.
hexw:   push ax
        push dx
        push ax
        mov al, ah
        call digits
        pop ax
        call digits
        pop dx
        pop ax
        ret
hexb:   push ax
        push dx
        call digits
        pop dx
        pop ax
        ret
; AL as two hex digits (DX lost).
digits: push ax
        shr al, 4
        call digit
        pop ax
        and al, 0Fh
digit:  add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:   mov dl, al
; DL to standard output, every register kept.
put:    push ax
        mov ah, 02h
        int 21h
        pop ax
        ret

params  times 40 db 0
