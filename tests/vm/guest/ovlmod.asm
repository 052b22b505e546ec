; An overlay for 4B03h: a word 1234h, then a relocated word 0005h.
%include "mz.inc"
        mz_header 1, 16
        dw relocated, 0
        mz_body
start:  dw 1234h
relocated:
        dw 5
        mz_end
