; The demo game: a title screen with three buttons, then a short scene in a park:
; one character, her voice with each line, a choice that branches, and a save
; button that keeps the scene in slot 1 for the title's "continue" button, and
; a log button that opens the back-log of the lines read so far.
; Pictures, voices and the tick are made at build time (demopics, tone).
.stamp 0x0DE30002
.file #00000000                   ; File.dat is sorted: this keeps entry 0, which a saved
                                  ; button cannot name, away from the button picture
.file #C0000000
.file TITLE_BG
.file PARK_BG
.file MINA
.file MINA_SIT
.file BUTTON
.file CHOICE
.file PANEL
.file DEMO_TICK
.file DEMO_BGM
.file VO_MINA_01
.file VO_MINA_02
.file VO_MINA_03
.file VO_MINA_04
  create_message @on_message       ; Alt+Enter and the maximise button come as message 0
  set_master_volume 80
  voice_autopan_initialize 60
  set_voice_info -1, -1, 100, 1   ; her voice at its full volume (the default voice entry)
  history_init 0, 0, 0, 34, 0, 0, 16, 0xFFFFFF, 0xFFE080
  history_set_rect 140, 100, 1140, 470

title:
  mov r20, #0
  sp_create 0, file:TITLE_BG, 0, 0, 1280, 720
  set_font_size 72 -> r9
  set_font_color 0x00FFFFFF, 0x00302050  ; alpha 0: the glyphs keep their smooth edges
  sp_text 1, "Ostrel デモ", 420, 170, 0
  set_font_size 30 -> r9
  btn_init 0, none, none
  btn_set_ex 0, 0, file:BUTTON, @b_start, 0, 0, 1, 500, 360, 0, 0, 280, 56
  btn_set_ex 0, 1, file:BUTTON, @b_continue, 0, 0, 1, 500, 440, 0, 0, 280, 56
  btn_set_ex 0, 2, file:BUTTON, @b_quit, 0, 0, 1, 500, 520, 0, 0, 280, 56
  mov r23, #0x02000000             ; the labels are drawn into the buttons' cells
  gosub @label_start
  add r23, #1
  gosub @label_continue
  add r23, #1
  gosub @label_quit
  is_save 1 -> r21                ; no save yet: the continue button stays dark
  eq r21, #0
  jz @title_run, r21
  btn_enable 0, 1, 0
  btn_set_alpha 0, 1, 96
title_run:
  run 1, 600, 1
title_wait:
  wait_frame
  jz @title_wait, r20
  mov r22, r20
  ne r22, #3
  jz @quit, r22
  btn_release 0, -1
  sp_cls -1
  mov r22, r20
  ne r22, #2
  jz @continue, r22

scene:
  sp_create 0, file:PARK_BG, 0, 0, 1280, 720
  sp_create 10, file:MINA, 440, 120, 400, 600
  sp_create 20, file:PANEL, 60, 500, 1160, 200
  btn_init 1, none, none
  btn_set_ex 1, 0, file:BUTTON, @b_save, 0, 0, 1, 980, 20, 0, 0, 280, 56
  btn_set_ex 1, 1, file:BUTTON, @b_log, 0, 0, 1, 980, 84, 0, 0, 280, 56
  gosub @relabel
  set_load_after_process @relabel ; a loaded scene labels its save button again
  run 1, 600, 1
  bgm_play 0, file:DEMO_BGM, 5, 2000, 0, 0, 0  ; a quiet tune, looped, fading in
  text_init 28, 110, 560, 1060, 130, 110, 514, 0
  text file:VO_MINA_01, "ミナ", "こんにちは。ここはオストレルのデモです。", 0
  text file:VO_MINA_02, "ミナ", "公園を少し歩きませんか？", 0
  gosub @log_close
  select_init file:CHOICE, 0xFFFFFF, 0xFFC080, 0xFFFFFF
  select 1                        ; the message window stays, the question on it
  select_item "並木道を歩く", @walk, 360, 40, 3, 0  ; above her head
  select_item "ベンチで休む", @rest, 360, 110, 3, 0
  end_select

walk:
  sp_cls 45
  sp_set_pos_move 10, -260, 0, 0
  run 1, 400, 1
  text file:VO_MINA_03, "ミナ", "では、あの木のところまで行きましょう。", 0
  jmp @finale
rest:
  sp_cls 45
  sp_create 10, file:MINA_SIT, 875, 232, 200, 300  ; she sits down on the bench to the right
  run 1, 400, 1
  text file:VO_MINA_04, "ミナ", "ひと休みしましょう。風が気持ちいいですね。", 0
finale:
  gosub @log_close
  bgm_stop 0, 1500
  text none, none, "―― デモはここまでです。クリックでタイトルに戻ります。", 0
  text_uninit
  btn_release 1, -1
  sp_cls -1
  run 1, 400, 1
  jmp @title

continue:
  load 1
  jmp @title                      ; the save could not be read
quit:
  end

b_start:
  mov r20, #1
  ret
b_continue:
  mov r20, #2
  ret
b_quit:
  mov r20, #3
  ret
relabel:
  mov r23, #0x02100000
  gosub @label_save
  add r23, #1
  gosub @label_log
  ret
label_start:                      ; r23: the button's image number
  sp_text r23, "はじめる", 80, 12, 0
  sp_text r23, "はじめる", 80, 68, 0
  sp_text r23, "はじめる", 80, 124, 0
  ret
label_continue:
  sp_text r23, "つづきから", 65, 12, 0
  sp_text r23, "つづきから", 65, 68, 0
  sp_text r23, "つづきから", 65, 124, 0
  ret
label_quit:
  sp_text r23, "おわる", 95, 12, 0
  sp_text r23, "おわる", 95, 68, 0
  sp_text r23, "おわる", 95, 124, 0
  ret
label_save:
  sp_text r23, "セーブ", 95, 12, 0
  sp_text r23, "セーブ", 95, 68, 0
  sp_text r23, "セーブ", 95, 124, 0
  ret
label_log:
  sp_text r23, "ログ", 110, 12, 0
  sp_text r23, "ログ", 110, 68, 0
  sp_text r23, "ログ", 110, 124, 0
  ret
b_log:                            ; the back-log over a dimmed scene; the button again closes it
  jz @log_open, r26
log_close:
  jz @log_closed, r26
  history_end
  sp_cls 30
  text_show 0                     ; the message window (and a choice on screen) come back
  run 0, 0, 0
  mov r26, #0
log_closed:
  ret
log_open:
  text_hide 0                     ; the back-log covers the message window and any choice
  sp_create 30, file:#C0000000, 0, 0, 1280, 720
  run 0, 0, 0
  history_begin
  mov r26, #1
  ret
b_save:
  se_play_ex -1, file:DEMO_TICK, 0, 0, 0
  save 1, 1
  sp_text 45, "セーブしました", 1010, 150, 0  ; until the next choice or the end of the scene
  run 0, 0, 0
  ret

; The window-mode request (message 0, its value the mode asked for: 1 full
; screen, 0 window) switches; the other messages are taken and left.
on_message:
  get_message -> r40
  mov r41, r40
  eq r41, #-1
  jz @on_message_one, r41
  ret
on_message_one:
  mov r41, r40
  eq r41, #0
  jz @on_message, r41
  get_message_param 0 -> r42
  set_window_mode r42
  jmp @on_message
