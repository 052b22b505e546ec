; Find first and next over the pattern of its command tail, " AA PATTERN"
; (AA the search attributes in hex): each entry found as its name, '/' and
; its attributes in hex, then a blank; at the end '#' and the error that
; ended the search, in hex.
        org 100h
        mov si, 82h             ; past the tail's leading blank
        call hex_in
        mov cl, al
        xor ch, ch
        inc si                  ; the blank before the pattern
        mov dx, si
.eol:   lodsb                   ; the pattern ends at the tail's 0Dh
        cmp al, 0Dh
        jne .eol
        mov byte [si - 1], 0
        push dx
        mov dx, dta
        mov ah, 1Ah
        int 21h
        pop dx
        mov ah, 4Eh             ; find first
        int 21h
.next:  jc .done
        mov si, dta + 1Eh        ; the name, 0-terminated
.name:  lodsb
        test al, al
        jz .attr
        call put
        jmp .name
.attr:  mov al, '/'
        call put
        mov al, [dta + 15h]
        call hex_out
        mov al, ' '
        call put
        mov ah, 4Fh
        int 21h
        jmp .next
.done:  push ax
        mov al, '#'
        call put
        pop ax
        call hex_out
        mov ax, 4C00h
        int 21h

; AL: two hex digits at SI (upper case), SI past them.
hex_in: call .digit
        shl al, 4
        mov ah, al
        call .digit
        or al, ah
        ret
.digit: lodsb
        sub al, '0'
        cmp al, 9
        jbe .ok
        sub al, 'A' - '0' - 10
.ok:    ret

; AL as two hex digits.
hex_out:
        push ax
        shr al, 4
        call .digit
        pop ax
        and al, 0Fh
.digit: add al, '0'
        cmp al, '9'
        jbe put
        add al, 'A' - '0' - 10
put:    push ax
        push dx
        mov dl, al
        mov ah, 02h
        int 21h
        pop dx
        pop ax
        ret

dta:    times 2Bh db 0
