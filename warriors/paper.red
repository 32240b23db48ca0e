;redcode-94
;name Origami
;author Zelkor examples
;strategy A replicator: copies its whole body to a cell far ahead, starts a
;strategy process in the copy, and goes on copying to the next place while
;strategy every copy does the same. The core fills with running copies.
;assert CORESIZE == 8000 && MAXLENGTH >= 10

dist    equ     1237                    ; distance between parent and child
len     equ     (last + 1 - ptr)        ; cells in one copy

ptr     dat     #0,     #0              ; A: read offset, B: write offset
start   mov.ab  #dist,  ptr             ; first copy goes dist cells ahead
again   mov.a   #0,     ptr             ; read from our own first cell
        mov.ab  #len,   count
copy    mov.i   }ptr,   >ptr            ; one cell, both offsets move on
count   djn.b   copy,   #len
        sub.ab  #len-1, ptr             ; back to the child's start
        spl     @ptr,   0               ; run the child
        add.ab  #dist-1, ptr            ; next child, dist cells further
last    jmp     again

        end     start
