;redcode-94
;name mixed keys
;assert 1
; Dispatch benchmark (sim/SPEED.md): processes in a loop of instructions that change nothing, to time the jumps between keys apart from the work.
        spl 1
        spl 1
        spl 1
        spl 1
        spl 1
        spl 1
loop
        mov.a $0, $0
        mov.b $0, $0
        mov.ab $0, $0
        mov.ba $0, $0
        mov.f $0, $0
        spl.b loop+3, 0
        mov.x $0, $0
        mov.i $0, $0
        add.a $0, $0
        add.b $0, $0
        add.f $0, $0
        nop $0, $0
        jmp loop
        end
