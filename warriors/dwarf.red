;redcode-94
;name Pebble
;author Zelkor examples
;strategy A bomber: drops a DAT on every fourth cell of the core while it
;strategy loops. The step divides the core size, so the bombs land on the
;strategy bomb cell itself and never on the three instructions of the loop.
;assert CORESIZE % 4 == 0

step    equ     4

bomb    dat     #0,     #0              ; B-field: where the next bomb goes
start   add.ab  #step,  bomb            ; move the target on
        mov.i   bomb,   @bomb           ; drop a copy of the bomb there
        jmp     start

        end     start
