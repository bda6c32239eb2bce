; The counting game (the start-and-stop soak and the determinism runs play it):
; counts once every half second into system memory cell 0
; (kept in system.dat) and user memory cell 0, while the script thread counts
; frames into system memory cell 1. It ends after 20 counts, or at the first
; click or key (the skippable wait then ends early). A square steps right on a
; coloured background at every count (a smaller one glides to and fro above it,
; an endless action), and each count ticks: a short tone on the first free
; sound-effect channel, panned from left to right.
;
; Every count is saved in slot 0 (a game ended by a click leaves its last count
; there); a game that reached 20 removes its save and plays a closing movie
; (three seconds of colour steps and a tone, made at build time; a click or
; Escape skips it with a fade).
.stamp 0x0DE30001
.file #FF203048
.file #FFE0A020
.file DEMO_TICK
.file CLOSING.MPG
  set_master_volume 80
  se_set_volume 70, 0
  voice_autopan_initialize 60
  create_thread @frames
  get_date_number -> r4
  sp_create 0, file:#FF203048, 0, 0, 1280, 720
  sp_create 1, file:#FFE0A020, 40, 328, 64, 64
  sp_create 2, file:#FFE0A020, 40, 160, 32, 32
  run_no_wait
  action_set_straight 0, 2, 1168, 0, 0, 2000    ; a small square glides across and back
  action_set_straight 0, 2, -1168, 0, 0, 2000
  action_loop_run -1, -1
loop:
  mov r0, #0
  mov r1, u[r0]
  add r1, #1
  mov s[r0], r1
  mov u[r0], r1
  sp_set_pos_move 1, 56, 0, 0
  se_set_pan r1
  se_play_ex -1, file:DEMO_TICK, 32, 0, 0
  save_point 0
  save 0, 1
  mov r0, #0
  mov r1, u[r0]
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
  delete_file 0 -> r5
  movie_play file:CLOSING.MPG, #1
  set_window_caption "demo: done"   ; the caption command ends the frame's slice
  wsprint sv:0, "demo: counted to %d on %d%n", r1, r4, 0, 0, 0, 0, 0, 0
  debug_print sv:0        ; shown in the debug output (KIV_DEBUG=1)
  end

frames:                   ; the script thread: one pass per frame
  mov r6, #1
  add s[r6], #1
  ret
