; Names through FCBs, in a new folder made current: creates, searches (11h/12h)
; with '?' and '*', a rename of every match with '?' in the new name, a
; rename onto a name there and of nothing, a delete of every match; then
; extended FCBs: a create that makes a read-only file (which a normal FCB
; neither deletes nor empties, and opens for reading only), the delete
; that takes it, folders found only when asked for, the volume label.
; Each call shows its letter and AL (fcbshow.inc); a search shows the
; names it finds (an extended search the DTA's header byte, the search's
; attribute and the entry's too).
        org 100h
        jmp main
%include "fcbshow.inc"

main:
        mov dx, dta
        mov ah, 1Ah
        int 21h
        mov ah, 39h                     ; a folder of its own
        mov dx, work
        int 21h
        mov ah, 3Bh
        int 21h

        mov si, a1
        call made
        mov si, a2
        call made
        mov si, b1
        call made
        call newline
        mov si, any
        call search
        call newline
        mov si, a_txt
        call search
        call newline

        mov si, a_txt                   ; A?.TXT -> C?.DOC
        call normal
        mov si, c_doc
        call new_name
        DOS 17h, 'm'
        mov si, c_doc
        call search
        mov si, b1                      ; onto C1.DOC, which is there
        call normal
        mov si, c1
        call new_name
        DOS 17h, 'm'
        mov si, a_txt                   ; nothing matches
        call normal
        mov si, c_doc
        call new_name
        DOS 17h, 'm'
        mov si, c_doc                   ; both, then none left
        call normal
        DOS 13h, 'd'
        DOS 13h, 'd'
        mov si, c_doc
        call search
        call newline

        mov al, 01h                     ; a read-only file
        mov si, ro
        call extended
        DOS 16h, 'c'
        DOS 10h, 'x'
        mov si, ro
        call normal
        DOS 13h, 'd'                    ; kept
        DOS 16h, 'c'                    ; not emptied
        DOS 0Fh, 'o'                    ; opened for reading
        mov word [fcb + 0Eh], 1
        DOS 15h, 'w'                    ; so its writes fail
        DOS 10h, 'x'
        mov al, 01h
        mov si, ro
        call extended
        DOS 13h, 'd'                    ; gone
        mov si, ro
        call search
        call newline

        mov ah, 39h                     ; a folder: found when asked for
        mov dx, sub
        int 21h
        mov si, s_any
        call search
        mov al, 10h
        mov si, s_any
        call extended
        call list
        mov al, 08h                     ; a floppy made from a folder has no label
        mov si, any
        call extended
        call list
        call newline
        jmp exit

; A file made empty: create and close, through a normal FCB named at SI.
made:
        call normal
        DOS 16h, 'c'
        DOS 10h, 'x'
        ret

; The normal FCB at `fcb`, named by the 11 bytes at SI; DX points at it.
normal:
        mov di, fcb
        mov dx, di
        xor al, al
        jmp fill_fcb

; The extended FCB at `xfcb`, attribute AL, named by SI; DX points at it.
extended:
        mov di, xfcb
        mov dx, di
        mov byte [di], 0FFh
        mov dword [di + 1], 0
        mov byte [di + 5], 0
        mov [di + 6], al
        add di, 7
        xor al, al
fill_fcb:
        push cx
        push di
        stosb                           ; the default drive
        mov cx, 11
        rep movsb
        mov cx, 25
        rep stosb
        pop di
        pop cx
        ret

; 17h's new name, the 11 bytes at SI, into the normal FCB's second half.
new_name:
        push di
        push cx
        mov di, fcb + 11h
        mov cx, 11
        rep movsb
        pop cx
        pop di
        ret

; A search through a normal FCB named by SI.
search:
        call normal
; Every entry the FCB at DX finds: 'f' and AL, the names, 'n' and AL of
; the last 12h. An extended FCB's entries show the DTA's first byte and
; the attribute at DTA+6 after the name.
list:
        DOS 11h, 'f'
.found:
        test al, al
        jnz .done
        mov si, dta + 1
        cmp byte [dta], 0FFh
        jne .name
        mov si, dta + 8
.name:
        push cx
        mov cx, 11
        call showdata
        pop cx
        cmp byte [dta], 0FFh
        jne .next
        mov al, [dta]
        call hex8
        mov al, [dta + 6]
        call hex8
        mov al, [dta + 8 + 0Bh]         ; the entry's own attribute
        call hex8
        call space
.next:
        DOS 12h, 'n'
        jmp .found
.done:
        ret

a1:     db 'A1      TXT'
a2:     db 'A2      TXT'
b1:     db 'B1      DAT'
c1:     db 'C1      DOC'
any:    db '*       *  '
a_txt:  db 'A?      TXT'
c_doc:  db 'C?      DOC'
ro:     db 'RO      TXT'
s_any:  db 'S*         '
sub:    db 'SUB', 0
work:   db 'NAMES', 0
fcb:    times 37 db 0
xfcb:   times 44 db 0
dta:    times 128 db 0
