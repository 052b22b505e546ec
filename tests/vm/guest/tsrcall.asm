; Calls the resident INT 61h handler twice; its last answer is the status.
        org 100h
        int 61h
        int 61h
        mov ah, 4Ch
        int 21h
