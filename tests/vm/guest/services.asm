; The small services an ordinary program calls: a letter for each that
; answers as DOS 3.3 does, in order; a dot for one that does not.
;   B  33h: the break flag read, set and read back
;   S  37h: the switch character '/', set to '-' and read back
;   C  38h: Japan's country record (BX=81, Y M D dates, '\' currency, ':' in times)
;   M  38h's case map: a far call that leaves AL as it was
;   L  58h: last fit puts a new block above where first fit does
;   F  58h with AL=02h: invalid function
;   P  66h: code page 932
;   K  68h: commit of an open handle; 6 for one that is not
;   G  6501h: ID, size 26h, country 81, code page 932, then 38h's record
;   U  6502h: a pointer to the upper-case table (80h entries; 932 maps 81h to itself)
;   T  6505h: the file-name terminators ('\' among them)
;   O  6506h: the collating table ('a' weighs as 'A')
;   N  6507h (DOS 4's) is invalid function, country 1 is not there (2)
        org 100h
        mov bx, 100h                    ; keep 4 KB: the rest is free for 48h
        mov ah, 4Ah
        int 21h

        mov ax, 3301h
        mov dl, 1
        int 21h
        mov ax, 3300h
        mov dl, 0
        int 21h
        cmp dl, 1
        call mark
        db 'B'

        mov ax, 3700h
        int 21h
        cmp dl, '/'
        jne .switch_bad
        mov ax, 3701h
        mov dl, '-'
        int 21h
        mov ax, 3700h
        int 21h
        cmp dl, '-'
        pushf
        mov ax, 3701h
        mov dl, '/'
        int 21h
        popf
.switch_bad:
        call mark
        db 'S'

        mov ax, 3800h
        mov dx, country
        int 21h
        jc .country_bad
        cmp bx, 81
        jne .country_bad
        cmp byte [country], 2
        jne .country_bad
        cmp byte [country + 2], '\'
        jne .country_bad
        cmp byte [country + 0Dh], ':'
.country_bad:
        call mark
        db 'C'
        mov al, 85h
        call far [country + 12h]
        cmp al, 85h
        call mark
        db 'M'

        mov bx, 1                       ; first fit
        mov ah, 48h
        int 21h
        mov [first], ax
        mov es, ax
        mov ah, 49h
        int 21h
        mov ax, 5801h
        mov bx, 2                       ; last fit
        int 21h
        mov ax, 5800h
        int 21h
        cmp ax, 2
        jne .fit_bad
        mov bx, 1
        mov ah, 48h
        int 21h
        mov es, ax
        mov ah, 49h
        int 21h
        mov ax, es
        cmp ax, [first]
        jbe .fit_bad
        mov ax, 5801h
        mov bx, 0
        int 21h
        cmp ax, ax                      ; ZF: all went as it should
.fit_bad:
        call mark
        db 'L'
        mov ax, 5802h
        int 21h
        jnc .strategy_bad
        cmp ax, 1
.strategy_bad:
        call mark
        db 'F'

        mov ax, 6601h
        int 21h
        jc .page_bad
        cmp bx, 932
.page_bad:
        call mark
        db 'P'

        mov ah, 68h
        mov bx, 1
        int 21h
        jc .commit_bad
        mov ah, 68h
        mov bx, 99
        int 21h
        jnc .commit_bad
        cmp ax, 6
.commit_bad:
        call mark
        db 'K'

        mov ax, 6501h
        call extended
        jc .general_bad
        cmp cx, 41
        jne .general_bad
        cmp byte [info], 1
        jne .general_bad
        cmp word [info + 1], 26h
        jne .general_bad
        cmp word [info + 3], 81
        jne .general_bad
        cmp word [info + 5], 932
        jne .general_bad
        cmp byte [info + 7], 2          ; the record's date format
.general_bad:
        call mark
        db 'G'

        mov ax, 6502h
        call extended
        jc .upper_bad
        cmp cx, 5
        jne .upper_bad
        les bx, [info + 1]
        cmp word [es:bx], 80h
        jne .upper_bad
        cmp byte [es:bx + 2 + 1], 81h
.upper_bad:
        call mark
        db 'U'

        mov ax, 6505h
        call extended
        jc .ends_bad
        les di, [info + 1]
        mov cl, [es:di + 9]             ; the terminators' count
        mov ch, 0
        add di, 10
        mov al, '\'
        cld
        repne scasb
.ends_bad:
        call mark
        db 'T'

        mov ax, 6506h
        call extended
        jc .order_bad
        les bx, [info + 1]
        cmp word [es:bx], 100h
        jne .order_bad
        cmp byte [es:bx + 2 + 'a'], 'A'
.order_bad:
        call mark
        db 'O'

        mov ax, 6507h
        call extended
        jnc .refused_bad
        cmp ax, 1
        jne .refused_bad
        mov ax, 6501h
        mov bx, -1
        mov dx, 1
        mov cx, 41
        push ds
        pop es
        mov di, info
        int 21h
        jnc .refused_bad
        cmp ax, 2
.refused_bad:
        call mark
        db 'N'

        mov ax, 4C00h
        int 21h

; 65h with AL as given for the current country and code page into `info`.
extended:
        mov bx, -1
        mov dx, -1
        mov cx, 41
        push ds
        pop es
        mov di, info
        int 21h
        ret

; Shows the letter after the call when ZF is set, else a dot; returns past it.
mark:
        pop si
        mov dl, [si]
        je .show
        mov dl, '.'
.show:
        inc si
        push si
        mov ah, 02h
        int 21h
        ret

first   dw 0
country times 34 db 0
info    times 41 db 0
