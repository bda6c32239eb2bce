; The demo game: counts once every half second into system memory cell 0
; (kept in system.dat) and user memory cell 0, while the script thread counts
; frames into system memory cell 1. It ends after 20 counts, or at the first
; click or key (the skippable wait then ends early). After the 20 counts it
; plays a closing movie (three seconds of colour steps and a tone, made at
; build time; a click or Escape skips it with a fade).
.stamp 0x0DE30001
.file CLOSING.MPG
  mov r0, #0
  mov r1, #0
  mov r6, #1
  set_window_caption "demo: counting (click to end)"
  create_thread @frames
loop:
  add r1, #1
  mov s[r0], r1
  mov u[r0], r1
  wait_sync_begin
  wait 500, 1
  wait_sync_get_time -> r2
  lt r2, #450             ; a click ended the wait early
  jz @next, r2
  end
next:
  mov r3, r1
  lt r3, #20
  jz @done, r3
  jmp @loop
done:
  movie_play file:CLOSING.MPG, #1
  end

frames:                   ; the script thread: one pass per frame
  add s[r6], #1
  ret
