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

%include "hex.inc"

dta:    times 2Bh db 0
