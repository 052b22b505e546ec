; Console input from a redirected standard input: 0Bh, 01h, 07h, 08h,
; 06h, 0Ah and again 06h and 0Bh at the end, each read through handle 0.
; What each gave goes to standard output:
;   0Bh  'Y' when a byte is waiting, 'N' when none
;   01h  the byte (echoed by DOS itself)
;   07h, 08h, 06h  the byte
;   0Ah  a line feed, the count as a digit, the bytes
;   06h  'Z' when it found nothing (ZF set), else the byte
;   0Bh  'E' at the end (AL=00h), 'M' while more waits
        org 100h
        mov ah, 0Bh
        int 21h
        mov dl, 'Y'
        cmp al, 0FFh
        je .status
        mov dl, 'N'
.status:
        mov ah, 02h
        int 21h

        mov ah, 01h                     ; echoed by DOS
        int 21h
        mov ah, 07h
        int 21h
        call show
        mov ah, 08h
        int 21h
        call show
        mov ah, 06h
        mov dl, 0FFh
        int 21h
        call show

        mov dx, line
        mov ah, 0Ah
        int 21h
        mov dl, 10
        mov ah, 02h
        int 21h
        mov dl, [line + 1]
        add dl, '0'
        mov ah, 02h
        int 21h
        xor cx, cx
        mov cl, [line + 1]
        mov si, line + 2
.bytes:
        jcxz .after_line
        mov dl, [si]
        mov ah, 02h
        int 21h
        inc si
        dec cx
        jmp .bytes
.after_line:

        mov ah, 06h
        mov dl, 0FFh
        int 21h
        jnz .got
        mov al, 'Z'
.got:
        call show
        mov ah, 0Bh
        int 21h
        mov dl, 'E'
        test al, al
        jz .end_status
        mov dl, 'M'
.end_status:
        mov ah, 02h
        int 21h
        mov ax, 4C00h
        int 21h

; AL to standard output.
show:
        mov dl, al
        mov ah, 02h
        int 21h
        ret

line    db 10, 0
        times 12 db 0
