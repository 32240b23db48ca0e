;redcode-94
;name Dies
;author Zelkor benchmark
;strategy Dies on its first instruction, so that a round ends at once and a
;strategy battle costs only what it takes to set it up.
;assert 1
        dat     0, 0
