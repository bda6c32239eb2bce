; The demo game: counts once every half second into system memory cell 0
; (kept in system.dat) and user memory cell 0, while the script thread counts
; frames into system memory cell 1. It ends after 20 counts, or at the first
; click or key (the skippable wait then ends early). Each count ticks: a short
; tone on the first free sound-effect channel, panned from left to right.
.stamp 0x0DE30001
.file DEMO_TICK
  set_master_volume 80
  se_set_volume 70, 0
  voice_autopan_initialize 60
  mov r0, #0
  mov r1, #0
  mov r6, #1
  set_window_caption "demo: counting (click to end)"
  create_thread @frames
loop:
  add r1, #1
  mov s[r0], r1
  mov u[r0], r1
  se_set_pan r1
  se_play_ex -1, file:DEMO_TICK, 32, 0, 0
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
  end

frames:                   ; the script thread: one pass per frame
  add s[r6], #1
  ret
