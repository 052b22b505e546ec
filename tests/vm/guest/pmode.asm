; Switches the processor to protected mode at offset 0106h.
        org 100h
        cli
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp $
