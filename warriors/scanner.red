;redcode-94
;name Lookout
;author Zelkor examples
;strategy A scanner: compares two cells a few apart while stepping through
;strategy the core. Empty core reads alike, so a difference means code: both
;strategy cells get an SPL bomb that ties the enemy up. After one sweep it
;strategy clears the core with DAT, stopping short of itself.
;assert CORESIZE % 98 != 0 && MAXLENGTH >= 15

step    equ     98
gap     equ     4
scans   equ     (CORESIZE / step - 2)

incr    dat     #step,  #step
scan    add.f   incr,   probe           ; move both probe offsets on
probe   seq.i   gap+20, 20              ; alike: skip the jump to found
        jmp     found
count   djn.b   scan,   #scans
        jmp     clear
found   mov.i   bomb,   *probe          ; bomb both cells that differed
        mov.i   bomb,   @probe
        djn.b   scan,   count
clear   mov.i   wipe,   >wptr           ; the rest of the core, once
        djn.b   clear,  #(CORESIZE - (wipe + 1 - incr))
stay    jmp     stay
wptr    dat     #0,     #(wipe + 1 - wptr)
bomb    spl     #0,     #0
wipe    dat     #0,     #0

        end     scan
