;redcode-94
;name Little Imp
;author Zelkor examples
;strategy The smallest survivor: one instruction that copies itself one
;strategy cell ahead, then runs the copy. It rarely kills anything, but it
;strategy is very hard to kill.
;assert CORESIZE >= 2

imp     mov.i   0, 1

        end     imp
