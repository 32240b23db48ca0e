;redcode-94
;name same keys
;assert 1
; Dispatch benchmark (sim/SPEED.md): processes in a loop of instructions that change nothing, to time the jumps between keys apart from the work.
        spl 1
        spl 1
        spl 1
        spl 1
        spl 1
        spl 1
loop
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        spl.b loop+3, 0
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        mov.i $0, $0
        jmp loop
        end
